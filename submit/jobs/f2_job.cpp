#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/accounts.h"
#include "platform/base/file.h"
#include "submit/jobs/data_file.h"
#include "submit/jobs/direct_senders.h"
#include "submit/jobs/file_owner.h"
#include "submit/jobs/growing_file.h"
#include "submit/jobs/setting_names.h"
#include "submit/jobs/text_lines.h"
#include "submit/net/job_document.h"
#include "submit/net/sink.h"

namespace {

constexpr char kF2Header[] = "##VyrF2 V1.0\n";
constexpr char kDataHeader[] = "\n[Data]\n";
constexpr std::size_t kPrinterLimit = kSettingNameLimit;
constexpr int kUserNameSize = 129;  // 128 characters

// The lines up to "Printer=": its value (with its line end, which the
// printer lookup does not compare) is the printer; a "Que=" line before it
// beginning "Pause" holds the job. False when the name is longer than its
// field: the first characters of a long name could be another printer's.
bool F2Printer(const char* path, const std::string& settings, std::string* printer) {
    for (std::size_t at = 0; at < settings.size();) {
        const std::size_t end = settings.find('\n', at);
        const std::size_t next = end == std::string::npos ? settings.size() : end + 1;
        const std::string_view line(settings.data() + at, next - at);
        at = next;
        if (line.substr(0, 9) == "Que=Pause") HoldJob = 1;
        if (line.substr(0, 8) != "Printer=") continue;
        // Judged without its line end (LF or CR LF), sent as before.
        std::string_view name = WithoutLineEnd(line.substr(8));
        if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
        if (!SettingNameFits(path, "Printer=", name, kPrinterLimit)) return false;
        *printer = std::string(line.substr(8, kPrinterLimit));
        return true;
    }
    return true;
}

std::string F2UserName(const char* userName, const char* dataFile) {
    char name[kUserNameSize] = "";
    if (userName && std::strcmp(userName, "-") == 0) {
        if (FileOwnerName(dataFile, name, sizeof name) != 0) return "unknown";
        return name;
    }
    if (userName && *userName) return userName;
    DWORD size = sizeof name;
    return GetUserName(name, &size) ? name : "Unknown";
}

// The settings file goes out as it was read, in pieces of 8192 bytes.
int SendF2Pack(Sink& sink, const std::string& settings, const char* dataFile, std::FILE* data, long long size) {
    if (SinkWrite(sink, kF2Header, sizeof kF2Header - 1) != 0) return kJobWriteFailed;
    for (std::size_t at = 0; at < settings.size(); at += kSinkCopyPiece)
        if (SinkWrite(sink, settings.data() + at, std::min(kSinkCopyPiece, settings.size() - at)) != 0)
            return kJobWriteFailed;
    if (SinkWrite(sink, kDataHeader, sizeof kDataHeader - 1) != 0) return kJobWriteFailed;
    return FollowGrowingFile(dataFile, data, size, sink);
}

}  // namespace

int BuildF2Job(const char* outFile, const char* settingFile, int, const char* userName, const char* jobName,
               const char*, const char* dataFile, int, int verApi) {
    if (!dataFile || !*dataFile || !settingFile || !*settingFile) return kJobNoDestination;
    std::string dataName;
    if (!DataName(jobName, BaseNameOf(dataFile, true), &dataName)) return kJobNameTooLong;
    SettingsFile settings;
    if (!LoadSettingsFile(settingFile, "settings file", settings)) return kJobNoDestination;
    std::string printer;
    if (!F2Printer(settingFile, settings.bytes, &printer)) return kJobFormat;
    UniqueFile data = OpenDataFile(dataFile);
    if (!data) return kJobNoDestination;
    struct stat st {};
    if (fstat(fileno(data.get()), &st) != 0) return kJobNoFileEntry;
    const std::string user = F2UserName(userName, dataFile);
    Sink sink;
    const int opened = OpenSink(printer.empty() ? nullptr : printer.c_str(), nullptr, outFile, dataName.c_str(),
                                user.c_str(), verApi, &sink);
    if (opened != kJobDone) return opened;
    return SinkFinish(sink, SendF2Pack(sink, settings.bytes, dataFile, data.get(), st.st_size));
}
