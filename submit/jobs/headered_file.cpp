#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/file.h"
#include "submit/jobs/data_file.h"
#include "submit/jobs/direct_senders.h"
#include "submit/jobs/growing_file.h"
#include "submit/net/sink.h"

namespace {

constexpr std::size_t kImageHeaderSize = 32;
constexpr std::size_t kFormatOffset = 16;
constexpr std::size_t kFormatSize = 12;
constexpr int kHeaderMode = 3;

// Layout: bytes 0 to 11 the text, 16 to 27 the format name, 31 the value 1. The rest stays zero
// from the memset, which must therefore come first.
void BuildImageHeader(unsigned char* h, const char* formatName) {
    std::memset(h, 0, kImageHeaderSize);
    std::memcpy(h, "IMAGE-HEADER", 12);
    const char* format = formatName && *formatName ? formatName : "UNKNOWN";
    // Pads a short name with zeros and cuts a long one at 12 bytes, then without a closing zero;
    // the field's width ends it.
    std::strncpy(reinterpret_cast<char*>(h + kFormatOffset), format, kFormatSize);
    h[31] = 1;
}

// Header, option string with its zero, file record (name, zero, size MSB first).
int SendHvbHeader(Sink& sink, const char* dataFile, const char* optionString, const char* formatName,
                  unsigned long long size) {
    unsigned char header[kImageHeaderSize];
    BuildImageHeader(header, formatName);
    const char* option = optionString ? optionString : "";
    const std::string name = BaseNameOf(dataFile, false);
    // The low 32 bits, high byte first: 70000 is sent as 00 01 11 70.
    const unsigned char sizeBytes[4] = {static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                                        static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
    // The || chain keeps the writes in order and stops at the first failure. A missing option
    // still sends its single zero byte.
    if (SinkWrite(sink, header, sizeof header) != 0 || SinkWrite(sink, option, std::strlen(option) + 1) != 0 ||
        SinkWrite(sink, name.c_str(), name.size() + 1) != 0 || SinkWrite(sink, sizeBytes, sizeof sizeBytes) != 0)
        return kJobWriteFailed;
    return kJobDone;
}

}  // namespace

int SendHeaderedFile(const char* printer, const char* server, const char* outFile, const char* dataFile,
                     const char* optionString, const char* formatName, const char* userName, const char* jobName,
                     const char*, int mode) {
    const bool destination = (printer && *printer) || (server && *server) || (outFile && *outFile);
    if (!destination || !dataFile) return kJobNoDestination;
    std::string dataName;
    if (!DataName(jobName, BaseNameOf(dataFile, false), &dataName)) return kJobNameTooLong;
    struct stat st {};
    if (::stat(dataFile, &st) != 0) return kJobNoFileEntry;
    UniqueFile data = OpenDataFile(dataFile);
    if (!data) return kJobNoDestination;
    Sink sink;
    const int opened = OpenSink(printer, server, outFile, dataName.c_str(), userName, 0, &sink);
    if (opened != kJobDone) return opened;
    int result = kJobDone;
    if (mode == kHeaderMode)
        result = SendHvbHeader(sink, dataFile, optionString, formatName, static_cast<unsigned long long>(st.st_size));
    if (result == kJobDone) result = FollowGrowingFile(dataFile, data.get(), st.st_size, sink);
    return SinkFinish(sink, result);
}
