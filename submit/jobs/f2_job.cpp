/*
 * Sends a settings file and a data file to a printer or output file as one pack. BuildF2Job first
 * reads the settings file for the printer and the hold flag, then opens the data and takes its
 * size, settles the user name and opens the sink. SendF2Pack writes the parts in order, and its
 * result goes through SinkFinish. The settings file is thus read twice: once for its keys and once
 * to be sent as it is.
 */
#include <sys/stat.h>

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
#include "submit/net/job_document.h"
#include "submit/net/sink.h"

namespace {

constexpr char kF2Header[] = "##VyrF2 V1.0\n";
constexpr char kDataHeader[] = "\n[Data]\n";
constexpr std::size_t kPrinterLimit = 255;
constexpr int kUserNameSize = 129;  // 128 characters

struct LineDeleter {
    void operator()(char* p) const { std::free(p); }
};

// Reads the lines up to "Printer=": its value (with its line end) is the
// printer; a "Que=" line before it beginning "Pause" holds the job.
bool ReadF2Settings(const char* path, std::string* printer) {
    UniqueFile f = OpenFile(path, "rb");
    if (!f) return false;
    char* raw = nullptr;
    std::size_t capacity = 0;
    ssize_t n;
    while ((n = getline(&raw, &capacity, f.get())) > 0) {
        const std::string line(raw, static_cast<std::size_t>(n));
        // HoldJob outlives this call: it is set here, not cleared, and is in place before
        // BuildF2Job opens the sink.
        if (line.compare(0, 4, "Que=") == 0 && line.compare(4, 5, "Pause") == 0) HoldJob = 1;
        if (line.compare(0, 8, "Printer=") == 0) {
            *printer = line.substr(8, kPrinterLimit);
            break;
        }
    }
    // getline allocates and regrows this buffer with malloc, so it is freed by hand after the
    // loop, also when the loop ends at "Printer=".
    std::free(raw);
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

int SendFile(Sink& sink, const char* path) {
    UniqueFile f = OpenFile(path, "rb");
    if (!f) return kJobNoDestination;
    return SinkCopyStream(sink, f.get(), nullptr);
}

int SendF2Pack(Sink& sink, const char* settingFile, const char* dataFile, std::FILE* data, long long size) {
    // The size less 1 leaves out the literal's closing zero, which must not enter the pack.
    if (SinkWrite(sink, kF2Header, sizeof kF2Header - 1) != 0) return kJobWriteFailed;
    const int settings = SendFile(sink, settingFile);
    if (settings != kJobDone) return settings;
    if (SinkWrite(sink, kDataHeader, sizeof kDataHeader - 1) != 0) return kJobWriteFailed;
    return FollowGrowingFile(dataFile, data, size, sink);
}

}  // namespace

int BuildF2Job(const char* outFile, const char* settingFile, int, const char* userName, const char* jobName,
               const char*, const char* dataFile, int, int verApi) {
    if (!dataFile || !*dataFile || !settingFile || !*settingFile) return kJobNoDestination;
    const std::string dataName = DataName(jobName, BaseNameOf(dataFile, true));
    std::string printer;
    if (!ReadF2Settings(settingFile, &printer)) return kJobNoDestination;
    UniqueFile data = OpenDataFile(dataFile);
    if (!data) return kJobNoDestination;
    struct stat st {};
    if (fstat(fileno(data.get()), &st) != 0) return kJobNoFileEntry;
    const std::string user = F2UserName(userName, dataFile);
    Sink sink;
    // An empty printer string becomes null, which leaves outFile as the destination.
    const int opened = OpenSink(printer.empty() ? nullptr : printer.c_str(), nullptr, outFile, dataName.c_str(),
                                user.c_str(), verApi, &sink);
    if (opened != kJobDone) return opened;
    // SinkFinish runs after a failed send too; an open that failed returns before it.
    return SinkFinish(sink, SendF2Pack(sink, settingFile, dataFile, data.get(), st.st_size));
}
