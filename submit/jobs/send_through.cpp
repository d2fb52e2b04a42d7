#include <sys/stat.h>

#include <cstdio>

#include "platform/base/file.h"
#include "submit/jobs/data_file.h"
#include "submit/jobs/direct_senders.h"
#include "submit/net/sink.h"

namespace {

int CopyThrough(const char* printer, const char* outFile, const char* name, const char* userName) {
    if ((!printer || !*printer) && (!outFile || !*outFile)) return kJobNoDestination;
    UniqueFile in = OpenDataFileOnce(name);
    if (!in) return kJobNoDestination;
    Sink sink;
    const int opened = OpenSink(printer, nullptr, outFile, name, userName, 0, &sink);
    if (opened != kJobDone) return opened;
    // As far as its entry says when it was opened (a file of /proc says 0 and may not end).
    struct stat entry {};
    const long long size = ::fstat(::fileno(in.get()), &entry) == 0 ? entry.st_size : 0;
    long long copied = 0;
    return SinkFinish(sink, CopyAtMost(sink, in.get(), size, &copied));
}

}  // namespace

int SendThrough(const char* printer, const char* outFile, const char* throughName, int deleteAfter,
                const char* userName) {
    const int result = CopyThrough(printer, outFile, throughName, userName);
    if (deleteAfter) RemoveJobFile(throughName);
    return result;
}
