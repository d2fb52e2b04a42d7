#include "submit/net/sink.h"

#include <cerrno>
#include <vector>

#include "platform/base/write_target.h"

int SinkWrite(PrinterRec* rec, std::FILE* file, const void* data, std::size_t length, int apiFlag) {
    if (rec) return apiFlag ? PrWriteEx(rec, data, length) : PrWrite(rec, data, length);
    if (!file) return 1;
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const std::size_t n = std::fwrite(p, 1, length, file);
        if (n == 0) return 1;
        p += n;
        length -= n;
    }
    return 0;
}

int SinkClose(PrinterRec* rec, std::FILE* file, int apiFlag) {
    int result = 0;
    if (rec) result = (apiFlag ? PrCloseEx(rec) : PrClose(rec)) != 0 ? 1 : 0;
    // fclose writes out what stdio still holds, so a full disk may show up only here.
    if (file && std::fclose(file) != 0) result = 1;
    return result;
}

int OpenSink(const char* printer, const char* server, const char* outFile, const char* dataName,
             const char* userName, int verApi, Sink* out) {
    *out = Sink{};
    const bool toServer = (printer && *printer) || (server && *server);
    if (toServer) {
        out->apiFlag = verApi ? 1 : 0;
        out->rec = verApi ? PrOpenEx(printer, dataName, userName, nullptr) : PrOpen(printer, server, dataName, userName);
        return out->rec ? kJobDone : kJobOpenFailed;
    }
    if (!outFile || !*outFile) return kJobNoDestination;
    WriteTargetStatus status;
    out->file = OpenWriteStream(outFile, WriteOpen::kCreateOrTruncate, &status).release();
    if (!out->file) {
        std::fprintf(stderr, "%s\n", WriteTargetMessage(status).c_str());
        return kJobOpenFailed;
    }
    return kJobDone;
}

int SinkWrite(Sink& sink, const void* data, std::size_t length) {
    return SinkWrite(sink.rec, sink.file, data, length, sink.apiFlag);
}

int SinkFlush(Sink& sink) {
    if (!sink.rec) return 0;
    return sink.apiFlag ? PrFlushEx(sink.rec) : PrFlush(sink.rec);
}

int SinkClose(Sink& sink) {
    const int result = SinkClose(sink.rec, sink.file, sink.apiFlag);
    // Clearing the sink drops the released pointers, so closing it again does nothing and returns
    // 0.
    sink = Sink{};
    return result;
}

int SinkFinish(Sink& sink, int result) {
    const int closed = SinkClose(sink);
    // An earlier failure keeps its own code; a failed close replaces kJobDone alone.
    return result == kJobDone && closed != 0 ? kJobWriteFailed : result;
}

int SinkCopyStream(Sink& sink, std::FILE* in, unsigned long long* copied) {
    // 128 pieces per read: the connection then sends what one read brought
    // in one socket call; the bytes on the wire are the same.
    std::vector<unsigned char> piece(kSinkCopyPiece * 128);
    for (;;) {
        const std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
        if (n > 0) {
            if (SinkWrite(sink, piece.data(), n) != 0) return kJobWriteFailed;
            if (copied) *copied += n;
        }
        // fread returns less than asked only at the end or on an error, and feof tells the two
        // apart. The bytes of that last short read have already been written.
        if (n < piece.size()) return std::feof(in) ? kJobDone : kJobReadFailed;
    }
}
