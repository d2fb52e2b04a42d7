// The API protocol's print connection.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/net/ports.h"
#include "submit/net/host_connect.h"
#include "submit/net/net_failure.h"
#include "submit/net/net_log.h"
#include "submit/net/print_connection.h"
#include "submit/net/socket_helpers.h"

namespace {

constexpr unsigned char kApiOpen = 0x04;
constexpr unsigned char kApiData = 0x11;
constexpr unsigned char kApiDataSub = 0xF5;
constexpr unsigned char kApiEndSub = 0xF6;
constexpr unsigned char kApiClose = 0x0F;
// These two are compared with the status byte of a reply, not with its command byte: the first
// answers the open block, the second the end of the job.
constexpr unsigned char kApiAccepted = 0xF0;
constexpr unsigned char kApiJobAccepted = 0xFA;

// The last step for a record: the pointer is dead afterwards. A socket of -1 was already closed by
// DropConnection and is not closed again.
void CloseAndRelease(PrinterRec* rec) {
    if (rec->socket != -1) ApiClose(rec->socket);
    rec->socket = -1;
    delete rec;
}

// One 11 F5 block whose data are the buffered bytes and then more of the
// caller's, sent from where they are; fill back to 0. false after a short
// send (message printed).
bool SendDataBlock(PrinterRec* rec, const unsigned char* more = nullptr, std::size_t moreLength = 0) {
    const NetDeadline deadline;
    const std::size_t buffered = static_cast<std::size_t>(rec->fill);
    const std::size_t length = buffered + moreLength;
    rec->fill = 0;
    if (rec->socket == -1 || !ApiSendBlock(rec->socket, {kApiData, kApiDataSub, 0, 0, static_cast<unsigned int>(length)})) {
        if (rec->socket != -1) NoteTransferFailure(rec->peer, "the job data");
        std::fputs("connection request write err\n", stderr);
        return false;
    }
    WSABUF pieces[2] = {{static_cast<ULONG>(buffered), reinterpret_cast<char*>(rec->sendBuffer)},
                        {static_cast<ULONG>(moreLength), reinterpret_cast<char*>(const_cast<unsigned char*>(more))}};
    if (ApiSendBuffers(rec->socket, pieces, 2) != length) {
        NoteTransferFailure(rec->peer, "the job data");
        std::fputs("write err\n", stderr);
        return false;
    }
    return true;
}

// Closes the socket but keeps the record, which still belongs to the caller and has to go through
// PrCloseEx.
void DropConnection(PrinterRec* rec) {
    if (rec->socket != -1) ApiClose(rec->socket);
    rec->socket = -1;
}

}  // namespace

PrinterRec* PrOpenEx(const char* printer, const char* dataName, const char* userName, const char* unused) {
    (void)unused;
    NetLog(kLogTrace, ">>>PrOpen: Printer[%s]\n", printer ? printer : "NULL");
    NetLog(kLogTrace, "         : server[%s]\n", "NULL");
    NetLog(kLogTrace, "         : dataname[%s]\n", dataName ? dataName : "NULL");
    NetLog(kLogTrace, "         : username[%s]\n", userName ? userName : "NULL");
    NetResetLogStream();
    PrinterRec* rec = NewPrinterRec(dataName, userName, 1);
    if (!rec) return nullptr;
    // A server name given with -s does not take part.
    const UniqueHost host = ServerHostOf(printer, nullptr);
    if (!host) {
        NetLog(kLogError, "PrOpen: GetPrinterServer failed.\n");
        delete rec;
        return nullptr;
    }
    CopyText(rec->peer, PeerText(host.get(), PortApi()).c_str(), sizeof rec->peer);
    const NetDeadline deadline;
    rec->socket = ApiConnect(host.get(), PortApi());
    if (rec->socket == -1) {
        delete rec;
        return nullptr;
    }
    ApiBlock reply;
    if (!ApiSendBlock(rec->socket, {kApiOpen, 0, 0, 0, 0})) {
        NoteTransferFailure(rec->peer, "the open request");
        std::fputs("connection request write err\n", stderr);
    } else if (!ApiRecvBlock(rec->socket, &reply)) {
        NoteTransferFailure(rec->peer, "the open request");
        std::fputs("read err\n", stderr);
    } else if (reply.status != kApiAccepted) {
        NoteNetFailure("%s %s the open request (status %02X)", rec->peer,
                       reply.status == 0xF3 ? "was busy for" : "refused", reply.status);
        std::fputs("request  err\n", stderr);
    } else {
        NetLog(kLogTrace, "<<<PrOpen: Printer[%s]\n", printer ? printer : "NULL");
        return rec;
    }
    CloseAndRelease(rec);
    return nullptr;
}

int PrWriteEx(PrinterRec* rec, const void* data, std::size_t length) {
    NetLog(kLogTrace, ">>>PrWrite( )\n");
    if (rec->socket == -1) return 1;
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const std::size_t room = kSendBufferSize - static_cast<std::size_t>(rec->fill);
        // Strictly less: a write that exactly fills the buffer goes out at once, so fill stays
        // below kSendBufferSize between calls and room is at least 1. With an empty buffer,
        // 1048586 bytes become one block sent from the caller's memory and 10 buffered bytes.
        if (length < room) {
            std::memcpy(rec->sendBuffer + rec->fill, p, length);
            rec->fill += static_cast<int>(length);
            break;
        }
        // A whole block: what is buffered and the caller's data after it, uncopied.
        const bool sent = SendDataBlock(rec, p, room);
        p += room;
        length -= room;
        if (!sent) {
            // A block cut short leaves the server waiting for the rest of the announced length, so
            // nothing else can follow on this socket.
            DropConnection(rec);
            return 1;
        }
    }
    NetLog(kLogTrace, "<<<PrWrite( )\n");
    return 0;
}

int PrFlushEx(PrinterRec* rec) {
    if (rec->socket == -1) return 1;
    if (rec->fill <= 0) return 0;
    return SendDataBlock(rec) ? 0 : 1;
}

int PrCloseEx(PrinterRec* rec) {
    if (!rec) return 1;
    const NetDeadline deadline;
    if (rec->fill > 0 && !SendDataBlock(rec)) {
        CloseAndRelease(rec);
        return 1;
    }
    int result = 1;
    ApiBlock reply;
    if (rec->socket == -1 || !ApiSendBlock(rec->socket, {kApiData, kApiEndSub, 0, 0, 0}) ||
        !ApiRecvBlock(rec->socket, &reply)) {
        if (rec->socket != -1) NoteTransferFailure(rec->peer, "the end of the job");
        std::fputs("write err\n", stderr);
    } else if (reply.status == kApiJobAccepted) {
        if (ApiSendBlock(rec->socket, {kApiClose, 0, 0, 0, 0})) {
            result = 0;
        } else {
            NoteTransferFailure(rec->peer, "the close");
            std::fputs("write err\n", stderr);
        }
    } else {
        NoteNetFailure("%s did not accept the end of the job (status %02X)", rec->peer, reply.status);
    }
    CloseAndRelease(rec);
    return result;
}
