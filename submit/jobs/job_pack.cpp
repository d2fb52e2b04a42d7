#include "submit/jobs/job_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/accounts.h"
#include "platform/base/file.h"
#include "platform/nls/nls.h"
#include "submit/jobs/data_file.h"
#include "submit/jobs/file_settings.h"
#include "submit/jobs/process_settings.h"
#include "submit/jobs/setting_names.h"
#include "submit/net/sink.h"
#include "submit/t1font/t1font.h"

namespace {

constexpr std::size_t kNameSize = 129;  // 128 characters
constexpr int kModePellp = 2;           // any other mode: VYRP1

// Adds the slash only where it is missing: "." gives "./name", and an empty TmpDir gives the bare
// name.
std::string TmpPath(const std::string& name) {
    std::string dir = TmpDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + name;
}

// The thread number keeps jobs built at the same time apart, the section number the files of one
// job: in thread 4711, "vyrfile" gives "vyrfile4711_2.tmp" for section 2 and "vyrfile4711.tmp"
// without one.
std::string ThreadTmpName(const char* stem, int section = 0) {
    char name[64];
    if (section > 0)
        std::snprintf(name, sizeof name, "%s%d_%d.tmp", stem, static_cast<int>(::gettid()), section);
    else
        std::snprintf(name, sizeof name, "%s%d.tmp", stem, static_cast<int>(::gettid()));
    return TmpPath(name);
}

// A temporary file of the job: created exclusively, never opened over a
// name that someone else has planted. One that an earlier failed job of
// this user left under the same name (the thread number comes round again)
// is a plain file of ours and is replaced.
UniqueFile CreateTemporary(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat old {};
    if (fd < 0 && errno == EEXIST && ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        old.st_uid == ::geteuid() && ::unlink(path.c_str()) == 0)
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return UniqueFile();
    std::FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) ::close(fd);
    return UniqueFile(f);
}

// Closes a temporary file that was written; false when its bytes did not all reach it.
bool Finish(UniqueFile& file) {
    // The error mark must be read before fclose ends the stream. fclose stands first in the && so
    // that it runs even after a write error, and release() keeps UniqueFile from closing a second
    // time.
    const bool ok = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && ok;
}

// The job name of a "[Job=" line: after "=" up to "]" or the line end, double-byte characters stepped over whole.
std::string JobNameOf(const std::string& line) {
    std::string name;
    // 5 is the length of "[Job=", which the caller has already checked.
    for (std::size_t i = 5; i < line.size() && line[i] != ']' && line[i] != '\n';) {
        // The second byte of a double-byte character can have the value of "]", as in Shift_JIS,
        // and would end the name too early if looked at alone. A lead byte at the very end of the
        // line counts as one.
        const std::size_t n = IsDBCSLeadByte(static_cast<BYTE>(line[i])) && i + 1 < line.size() ? 2 : 1;
        name.append(line, i, n);
        i += n;
    }
    return name;
}

// A name given by the caller wins; null and empty both mean the account's name, and "Unknown"
// stands in when that cannot be had.
std::string UserNameOf(const char* userName) {
    if (userName != nullptr && *userName != '\0') return userName;
    char name[kNameSize] = "";
    DWORD size = sizeof name;
    return GetUserName(name, &size) ? name : "Unknown";
}

std::string HostNameOf() {
    char name[kNameSize] = "";
    DWORD size = sizeof name;
    return GetComputerName(name, &size) ? name : "Unknown";
}

bool Send(Sink& sink, const std::string& text) { return SinkWrite(sink, text.data(), text.size()) == 0; }

// A temporary file's bytes to the sink, then the file removed.
int SendTemporary(Sink& sink, const std::string& path) {
    UniqueFile file = OpenFile(path.c_str(), "rb");
    if (!file) return kJobNoDestination;
    const int result = SinkCopyStream(sink, file.get(), nullptr);
    file.reset();
    // Removed only after a complete copy; after a failure the file stays and CreateTemporary
    // replaces it when the same name comes round.
    if (result == kJobDone) std::remove(path.c_str());
    return result;
}

// Exactly size bytes of in to the sink: a file that became shorter since
// its size was announced fails with 16 rather than send a block of another
// length; one that grew sends what was announced.
int CopyExactly(Sink& sink, std::FILE* in, long long size) {
    long long copied = 0;
    const int result = CopyAtMost(sink, in, size, &copied);
    return result == kJobDone && copied < size ? kJobReadFailed : result;
}

// "##<kind>Start=n", "BinSize=", "===", the file's bytes, "##<kind>End=n".
int SendFileBlock(Sink& sink, const char* kind, int n, const std::string& path) {
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) return kJobNoFileEntry;
    UniqueFile file =
        OpenDataFileOnce(path.c_str(), std::strcmp(kind, "StampImage") == 0 ? "stamp image" : "data file");
    if (!file) return kJobNoDestination;
    struct stat now {};
    const long long size = ::fstat(::fileno(file.get()), &now) == 0 ? now.st_size : entry.st_size;
    char head[96];
    std::snprintf(head, sizeof head, "##%sStart=%d\nBinSize=%lld\n===", kind, n, size);
    if (!Send(sink, head)) return kJobWriteFailed;
    const int copied = CopyExactly(sink, file.get(), size);
    if (copied != kJobDone) return copied;
    std::snprintf(head, sizeof head, "##%sEnd=%d\n", kind, n);
    return Send(sink, head) ? kJobDone : kJobWriteFailed;
}

// One stamp font block per font entry "face;style;characters"; a font that
// cannot be converted is left out.
int SendFontBlocks(Sink& sink, const PackJob& job) {
    for (int i = 1; i <= job.fonts.Count(); ++i) {
        const std::string entry(job.fonts.At(i));
        const std::size_t a = entry.find(';');
        const std::size_t b = a == std::string::npos ? std::string::npos : entry.find(';', a + 1);
        if (b == std::string::npos) continue;
        const std::string face = entry.substr(0, a);
        const int style = std::atoi(entry.c_str() + a + 1);
        Type1FontName font;
        if (ConvertStampFont(std::string_view(entry).substr(b + 1), face.c_str(), style, font) != 0) continue;
        const std::string_view program = FontBufferText();
        char head[160];
        std::snprintf(
            head, sizeof head,
            "##StampFontStart=%d\nStamp_FontT1name=%s\nStamp_FontFlags=%d\nStamp_CharSet=%d\nBinSize=%zu\n===", i,
            font.name, font.composite ? 1 : 0, font.charSet, program.size());
        if (!Send(sink, head)) return kJobWriteFailed;
        for (std::size_t at = 0; at < program.size(); at += kSinkCopyPiece) {
            const std::size_t n = std::min(kSinkCopyPiece, program.size() - at);
            if (SinkWrite(sink, program.data() + at, n) != 0) return kJobWriteFailed;
        }
        std::snprintf(head, sizeof head, "##StampFontEnd=%d\n", i);
        if (!Send(sink, head)) return kJobWriteFailed;
    }
    ReleaseFontBuffer();
    return kJobDone;
}

// The pack's first lines: its header, the priority and the request time.
std::string PackHead(const PackJob& job) {
    // The vyrp1 mode shares the "##JobPack2" header with the default mode; only pellp has its own.
    std::string head = job.mode == PackMode::kPellp ? "##JobPack for Pell V1.0\n" : "##JobPack2\n";
    char line[512];
    const RequestKeys& r = job.request;
    // Priority 0 means that no priority was asked for, and the line is left out.
    if (r.priority != 0) {
        std::snprintf(line, sizeof line, "*Priority=%d,%s,%s\n", r.priority, r.priorityUser.c_str(),
                      r.priorityPassword.c_str());
        head += line;
    }
    if (r.third != 0) {
        // The small integer fields are promoted to int, so they print as numbers, not characters.
        // Nothing is padded: hour 9 and minute 7 give "9:7".
        std::snprintf(line, sizeof line, "*RequestTime=%d.%d.%d %d:%d\n", r.third, r.month, r.first, r.hour, r.minute);
        head += line;
    }
    return head;
}

// What one pack sends after its settings have been read.
struct PackPlan {
    std::string jobFile;
    std::vector<std::string> blockFiles;  // the file settings blocks, in order
    // Entry i belongs to blockFiles[i]; FinishJobBlock relies on the two lists running side by
    // side.
    std::vector<DataFileRef> data;
};

// The pack's order is fixed here: head, job block, file blocks, stamp images, stamp fonts, file
// bodies. The first failure ends the sending, and temporary files not yet sent stay behind.
int SendPack(const PackJob& job, const PackPlan& plan, Sink& sink) {
    if (!Send(sink, PackHead(job))) return kJobWriteFailed;
    if (const int r = SendTemporary(sink, plan.jobFile); r != kJobDone) return r;
    for (const std::string& block : plan.blockFiles)
        if (const int r = SendTemporary(sink, block); r != kJobDone) return r;
    for (int i = 1; i <= job.images.Count(); ++i)
        if (const int r = SendFileBlock(sink, "StampImage", i, std::string(job.images.At(i))); r != kJobDone) return r;
    if (const int r = SendFontBlocks(sink, job); r != kJobDone) return r;
    for (const DataFileRef& file : plan.data)
        if (const int r = SendFileBlock(sink, "FileBody", file.number, file.path); r != kJobDone) return r;
    return kJobDone;
}

int OpenAndSend(const PackJob& job, const PackPlan& plan, const char* printer, const char* server, const char* outFile,
                const std::string& dataName, const char* userName) {
    Sink sink;
    const int opened = OpenSink(printer, server, outFile, dataName.c_str(), userName, job.verApi, &sink);
    if (opened != kJobDone) return opened;
    const int result = SendPack(job, plan, sink);
    return SinkFinish(sink, result);
}

bool HasDestination(const char* printer, const char* server, const char* outFile) {
    const auto given = [](const char* s) { return s != nullptr && *s != '\0'; };
    return given(printer) || given(server) || given(outFile);
}

// "PrintFile=" of each data file, from its block read back, and the end of the job block.
int FinishJobBlock(PackJob& job, PackPlan& plan, std::FILE* jobOut) {
    int count = 0;
    for (std::size_t i = 0; i < plan.data.size(); ++i) {
        int font = 0, image = 0;
        const int scanned = ScanFileSettings(job, plan.blockFiles[i].c_str(), plan.data[i], &font, &image);
        if (scanned < 0) return kJobNoDestination;
        if (scanned != 0) return scanned;
        ++count;
        const int number = job.mode == PackMode::kJobPack2 ? plan.data[i].number : 1;
        std::fprintf(jobOut, "PrintFile=%d,%d,%d,%d\n", number, font, image,
                     job.mode == PackMode::kJobPack2 ? count : 1);
    }
    std::fputs("##JobSettingEnd\n", jobOut);
    return kJobDone;
}

// Reads the sections of a default-mode settings file into the job block
// and one file block each.
int ReadJobSections(PackJob& job, TextLines& in, std::FILE* jobOut, PackPlan& plan) {
    std::string line;
    while (in.Next(line) && !StartsWith(line, "[")) {
        job.request.Take(line);
        TakeDistribution(job, line);
        std::fputs(line.c_str(), jobOut);
    }
    SectionEnd end;
    for (int n = 1; StartsWith(line, "[") && !end.settingsEnded; ++n) {
        DataFileRef file;
        if (!StartsWith(line, "[File") || !FileHeaderPath(line, file.path)) return kJobFormat;
        file.number = n;
        file.name = BaseNameOf(file.path.c_str(), false);
        if (::stat(file.path.c_str(), &file.entry) != 0) return kJobNoFileEntry;
        if (!IsRegularDataFile(file.path.c_str(), file.entry)) return kJobNoDestination;
        const std::string blockPath = ThreadTmpName("vyrfile", n);
        UniqueFile block = CreateTemporary(blockPath);
        if (!block) return kJobNoDestination;
        plan.blockFiles.push_back(blockPath);
        if (const int r = BuildFileSettings(job, in, block.get(), file, end); r != kJobDone) return r;
        if (!Finish(block)) return kJobNoDestination;
        if (FindOrAppend(job.files, std::to_string(n) + " " + file.path) == 0) return kJobNoMemory;
        plan.data.push_back(std::move(file));
        if (!in.Next(line)) break;
    }
    return kJobDone;
}

}  // namespace

int BuildJobPack2(const char* printer, const char* server, const char* outFile, const char* settingFile,
                  int deleteAfter, const char* userName, int verApi) {
    if (!HasDestination(printer, server, outFile)) return kJobNoDestination;
    PackJob job;
    job.mode = PackMode::kJobPack2;
    job.verApi = verApi;
    job.textCapacity = 2048;
    job.userName = UserNameOf(userName);
    job.hostName = HostNameOf();
    SettingsFile settings;
    if (settingFile == nullptr || !LoadSettingsFile(settingFile, "settings file", settings)) return kJobNoDestination;
    if (!SettingNamesFit(settingFile, settings.bytes)) return kJobFormat;
    TextLines in(settings.stream.get());
    std::string line;
    if (!in.Next(line) || !StartsWith(line, "&&VyrJob-1.0")) return kJobFormat;

    int result = kJobDone;
    std::string jobName;
    PackPlan plan;
    plan.jobFile = ThreadTmpName("vyrjob");
    UniqueFile jobOut;
    if (!in.Next(line) || !StartsWith(line, "[Job=")) {
        result = kJobFormat;
    } else {
        // The job name is the data name that the connection sends.
        jobName = JobNameOf(line);
        if (!SettingNameFits(settingFile, "[Job=", jobName, kSettingNameLimit)) return kJobFormat;
        jobOut = CreateTemporary(plan.jobFile);
        if (!jobOut) return kJobNoDestination;
        std::fprintf(jobOut.get(), "##JobSettingStart\nJobName=%s\nStartTime=%s\n", jobName.c_str(), StartTime);
        result = ReadJobSections(job, in, jobOut.get(), plan);
        if (result == kJobDone) result = FinishJobBlock(job, plan, jobOut.get());
        if (result == kJobDone && !Finish(jobOut)) result = kJobNoDestination;
    }
    settings.stream.reset();
    jobOut.reset();
    if (result == kJobDone) result = OpenAndSend(job, plan, printer, server, outFile, jobName, userName);
    if (deleteAfter && !job.nameRefused) DeleteJobFiles(settingFile);
    return result;
}

int BuildOneFileJob(const char* printer, const char* server, const char* outFile, const char* settingFile,
                    int deleteAfter, const char* userName, const char* dataFile, int mode, int verApi) {
    const bool commandLineFile = dataFile != nullptr && *dataFile != '\0';
    const auto cleanUp = [&](int result) {
        if (deleteAfter) {
            // A settings file refused for a name removes nothing at all.
            if (DeleteJobFiles(settingFile) && commandLineFile) RemoveJobFile(dataFile);
        }
        return result;
    };
    if (!HasDestination(printer, server, outFile)) return cleanUp(kJobNoDestination);
    PackJob job;
    job.mode = mode == kModePellp ? PackMode::kPellp : PackMode::kVyrp1;
    job.verApi = mode == kModePellp ? 0 : verApi;
    job.textCapacity = 1024;
    job.userName = UserNameOf(userName);
    job.hostName = HostNameOf();
    SettingsFile settings;
    if (settingFile == nullptr || !LoadSettingsFile(settingFile, "settings file", settings))
        return cleanUp(kJobNoDestination);
    // A name refused ends the job before anything is written or deleted.
    if (!SettingNamesFit(settingFile, settings.bytes)) return kJobFormat;
    PackPlan plan;
    plan.jobFile = ThreadTmpName("vyrjob");
    UniqueFile jobOut = CreateTemporary(plan.jobFile);
    if (!jobOut) return cleanUp(kJobNoDestination);
    TextLines in(settings.stream.get());
    std::string line;
    if (job.mode == PackMode::kPellp && (!in.Next(line) || !StartsWith(line, "&&PellJob-1.0")))
        return cleanUp(kJobFormat);
    DataFileRef file;
    file.number = 1;
    if (commandLineFile) {
        file.path = dataFile;
        while (in.Next(line))
            if (!StartsWith(line, "[File")) {
                in.PutBack(std::move(line));
                break;
            }
    } else if (!in.Next(line) || !StartsWith(line, "[File") || !FileHeaderPath(line, file.path)) {
        return cleanUp(kJobFormat);
    }
    file.name = BaseNameOf(file.path.c_str(), false);
    if (::stat(file.path.c_str(), &file.entry) != 0) return cleanUp(kJobNoFileEntry);
    if (!IsRegularDataFile(file.path.c_str(), file.entry)) return cleanUp(kJobNoDestination);

    plan.blockFiles.push_back(ThreadTmpName("vyrfile"));
    UniqueFile block = CreateTemporary(plan.blockFiles.back());
    if (!block) return cleanUp(kJobNoDestination);
    SectionEnd end;
    int result = BuildFileSettings(job, in, block.get(), file, end);
    if (result == kJobDone && !Finish(block)) result = kJobNoDestination;
    if (result == kJobDone && FindOrAppend(job.files, "1 " + file.path) == 0) result = kJobNoMemory;
    plan.data.push_back(file);
    if (result == kJobDone) {
        std::fprintf(jobOut.get(), "##JobSettingStart\nJobName=%s\nStartTime=%s\n", file.path.c_str(), StartTime);
        result = FinishJobBlock(job, plan, jobOut.get());
        if (result == kJobDone && !Finish(jobOut)) result = kJobNoDestination;
    }
    settings.stream.reset();
    block.reset();
    jobOut.reset();
    if (result == kJobDone) {
        result = OpenAndSend(job, plan, printer, server, outFile, file.path, userName);
        if (result != kJobDone) std::fprintf(stderr, "Error:[%d]\n", result);
    }
    return job.nameRefused ? result : cleanUp(result);
}

bool DeleteJobFiles(const char* settingFile) {
    if (settingFile == nullptr) return true;
    {
        SettingsFile settings;
        if (!LoadSettingsFile(settingFile, "settings file", settings)) return true;
        // A file changed since its job was built: a name too long is
        // refused and nothing removed, never a cut name.
        if (!SettingNamesFit(settingFile, settings.bytes)) return false;
        TextLines in(settings.stream.get());
        std::string line;
        while (in.Next(line)) {
            std::string path;
            if (StartsWith(line, "[File") && FileHeaderPath(line, path)) {
                if (!path.empty()) RemoveJobFile(path.c_str());
                continue;
            }
            for (const char* key : kSettingFileNameKeys) {
                if (!StartsWith(line, key)) continue;
                path = std::string(WithoutLineEnd(std::string_view(line).substr(std::strlen(key))));
                if (!path.empty()) RemoveJobFile(path.c_str());
            }
        }
    }
    RemoveJobFile(settingFile);
    return true;
}
