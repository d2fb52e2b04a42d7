#include "submit/net/print_connection.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/base/accounts.h"
#include "platform/net/ports.h"
#include "submit/net/host_connect.h"
#include "submit/net/job_document.h"
#include "submit/net/net_failure.h"
#include "submit/net/net_log.h"
#include "submit/net/socket_helpers.h"

namespace {

constexpr int kPacketHeader = 4;
constexpr std::size_t kPacketDataBytes = kPacketDataFill - kPacketHeader;  // 8188
constexpr unsigned char kOpenRequest[] = {0x10, 0x00, 0x03, 0x00, 0x00, 0x20, 0x00};
constexpr unsigned char kEndOfJob[] = {0x11, 0x00, 0x00, 0x00};
constexpr unsigned char kJobDocHeader[] = {0x30, 0xA0, 0x03, 0x00};

void ReleaseRecord(PrinterRec* rec) { delete rec; }

const char* OrNull(const char* s) { return s ? s : "NULL"; }

void TraceOpen(const char* printer, const char* server, const char* dataName, const char* userName) {
    NetLog(kLogTrace, ">>>PrOpen: Printer[%s]\n", OrNull(printer));
    NetLog(kLogTrace, "         : server[%s]\n", OrNull(server));
    NetLog(kLogTrace, "         : dataname[%s]\n", OrNull(dataName));
    NetLog(kLogTrace, "         : username[%s]\n", OrNull(userName));
    NetResetLogStream();
}

}  // namespace

PrinterRec* NewPrinterRec(const char* dataName, const char* userName, int apiFlag) {
    auto* rec = new (std::nothrow) PrinterRec;
    if (!rec) {
        NetLog(kLogError, "PrOpen: PrinterP malloc error.\n");
        return nullptr;
    }
    // Clears only what lies in front of sendBuffer; the buffer itself needs no clearing, because
    // fill tells how much of it counts.
    std::memset(rec, 0, offsetof(PrinterRec, sendBuffer));
    rec->socket = -1;
    rec->apiFlag = apiFlag;
    // In packet mode the first four bytes are kept for the header, so a fill of 4 means nothing is
    // buffered.
    rec->fill = apiFlag ? 0 : kPacketHeader;
    CopyText(rec->datainfo.FileName, dataName, kDataInfoTextSize);
    CopyText(rec->datainfo.UserName, userName, kDataInfoTextSize);
    if (rec->datainfo.UserName[0] == '\0') {
        DWORD size = kDataInfoTextSize;
        if (!GetUserName(rec->datainfo.UserName, &size)) {
            NetLog(kLogError, "GetUserName");
            ReleaseRecord(rec);
            return nullptr;
        }
    }
    const PrinterDataInfo& d = rec->datainfo;
    NetLog(kLogTrace, "datainfo.JobName  [%s]\n", d.JobName);
    NetLog(kLogTrace, "datainfo.UserName [%s]\n", d.UserName);
    NetLog(kLogTrace, "datainfo.Title    [%s]\n", d.Title);
    NetLog(kLogTrace, "datainfo.SrcFile  [%s]\n", d.SrcFile);
    NetLog(kLogTrace, "datainfo.FileName [%s]\n", d.FileName);
    return rec;
}

namespace {

// A reply whose first two bytes are good; otherwise the reason is noted.
bool ReplyIs(const PrinterRec& rec, SOCKET s, unsigned char code, unsigned char sub, const char* phase) {
    unsigned char reply[kMaxRecvPacket];
    const int rc = RecvPacket(s, reply);
    if (rc == kPacketOk && reply[0] == code && reply[1] == sub) return true;
    if (rc == kPacketOk)
        NoteNetFailure("%s refused %s (reply %02X %02X, expected %02X %02X)", rec.peer, phase, reply[0], reply[1], code,
                       sub);
    else if (rc == kPacketError && LastTransferEnd() == TransferEnd::kDone)
        NoteNetFailure("%s answered %s with a packet longer than 256 bytes", rec.peer, phase);
    else
        NoteTransferFailure(rec.peer, phase);
    return false;
}

bool SendRequest(const PrinterRec& rec, SOCKET s, const unsigned char* packet, int capacity, const char* phase) {
    if (RipSockSend1Packet(s, packet, capacity) == kPacketOk) return true;
    NoteTransferFailure(rec.peer, phase);
    return false;
}

// Steps of the open after the connection: the open request and the job document.
bool AnnounceJob(SOCKET s, const PrinterRec& rec, const char* hostName, bool hold) {
    if (!SendRequest(rec, s, kOpenRequest, kRequestCapacity, "the open request")) return false;
    if (!ReplyIs(rec, s, 0x90, 0x10, "the open request")) return false;
    unsigned char packet[sizeof kJobDocHeader + kJobDocSize];
    std::memcpy(packet, kJobDocHeader, sizeof kJobDocHeader);
    BuildJobDocument(packet + sizeof kJobDocHeader, rec.datainfo.FileName, rec.datainfo.UserName, hostName, hold);
    if (!SendRequest(rec, s, packet, kJobDocCapacity, "the job document")) return false;
    return ReplyIs(rec, s, 0xB0, 0x10, "the job document");
}

// Closes the socket and balances the WSAStartup of PrOpen. The -1 makes a second call do nothing,
// so WSACleanup runs once per connection.
void CloseConnection(PrinterRec* rec) {
    if (rec->socket != -1) {
        closesocket(rec->socket);
        rec->socket = -1;
        WSACleanup();
    }
}

// The length takes 24 bits, low byte first: 8188 (0x1FFC) gives 20 FC 1F 00.
void PutDataHeader(unsigned char* at, std::size_t length) {
    at[0] = 0x20;
    at[1] = static_cast<unsigned char>(length & 0xFF);
    at[2] = static_cast<unsigned char>((length >> 8) & 0xFF);
    at[3] = static_cast<unsigned char>((length >> 16) & 0xFF);
}

// With nothing buffered, the full packets of the caller's data go out
// straight from it, headers between them, in one gathering call per 128
// packets: the same bytes as packet by packet, without copying. The bytes
// of the data sent, 0 after a failure.
std::size_t SendFullPacketsFrom(PrinterRec* rec, const unsigned char* data, std::size_t length) {
    constexpr std::size_t kBatch = 128;
    static constexpr unsigned char kHeader[4] = {0x20, kPacketDataBytes & 0xFF, (kPacketDataBytes >> 8) & 0xFF, 0};
    // At most 128 packets, which is 1048064 bytes of data; PrWrite calls again for the rest.
    const std::size_t packets = std::min(length / kPacketDataBytes, kBatch);
    WSABUF pieces[2 * kBatch];
    for (std::size_t i = 0; i < packets; ++i) {
        // One header serves every packet, since all of them are full. The casts are there because
        // WSABUF takes a pointer to non-const data.
        pieces[2 * i] = {4, reinterpret_cast<char*>(const_cast<unsigned char*>(kHeader))};
        pieces[2 * i + 1] = {static_cast<ULONG>(kPacketDataBytes),
                             reinterpret_cast<char*>(const_cast<unsigned char*>(data + i * kPacketDataBytes))};
    }
    std::size_t done = 0;
    const std::size_t total = packets * kPacketDataFill;
    // total includes the headers, while the result counts only the caller's bytes, by which
    // PrWrite moves on.
    if (SendAllBuffers(rec->socket, pieces, static_cast<DWORD>(2 * packets), &done) != 0 || done < total) return 0;
    return packets * kPacketDataBytes;
}

int FailWrite(PrinterRec* rec) {
    NoteTransferFailure(rec->peer, "the job data");
    NetLog(kLogError, "PrWrite: RipSockSend1Packet() failed. [%d/%d Bytes is written.", 0, kPacketDataFill);
    CloseConnection(rec);
    return 1;
}

// Sends the buffered data as one 0x20 packet; fill back to 4.
int SendDataPacket(PrinterRec* rec) {
    const NetDeadline deadline;
    PutDataHeader(rec->sendBuffer, static_cast<std::size_t>(rec->fill - kPacketHeader));
    const int rc = rec->socket == -1 ? kPacketError : RipSockSend1Packet(rec->socket, rec->sendBuffer, kPacketDataFill);
    rec->fill = kPacketHeader;
    return rc;
}

}  // namespace

void CopyText(char* dst, const char* src, int size) {
    if (size <= 0) return;
    if (!src) src = "";
    // strncpy writes no zero when src fills the space, so the last byte is set separately: size 4
    // turns "plot" into "plo".
    std::strncpy(dst, src, static_cast<std::size_t>(size - 1));
    dst[size - 1] = '\0';
}

PrinterRec* PrOpen(const char* printer, const char* server, const char* dataName, const char* userName) {
    PrintJobOpen job;
    job.printer = printer;
    job.server = server;
    job.dataName = dataName;
    job.userName = userName;
    job.hold = HoldJob != 0;
    return PrOpenJob(job);
}

PrinterRec* PrOpenJob(const PrintJobOpen& job) {
    const char* printer = job.printer;
    TraceOpen(printer, job.server, job.dataName, job.userName);
    PrinterRec* rec = NewPrinterRec(job.dataName, job.userName, 0);
    if (!rec) return nullptr;
    const UniqueHost host = ServerHostOf(printer, job.server);
    if (!host) {
        NetLog(kLogError, "PrOpen: GetPrinterServer failed.\n");
        ReleaseRecord(rec);
        return nullptr;
    }
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        std::printf("Socket Error.  WSAStartup failed.\n");
        ReleaseRecord(rec);
        return nullptr;
    }
    std::fprintf(stderr, "Version: %x\n", wsa.wVersion);
    const unsigned short port = job.port != 0 ? job.port : PortPrint();
    CopyText(rec->peer, PeerText(host.get(), port).c_str(), sizeof rec->peer);
    const NetDeadline deadline;
    HostAddress address;
    std::string failure;
    UniqueSocket s;
    if (!ResolveServer(host.get(), &address, &failure, nullptr)) {
        std::printf("%s\n", failure.c_str());
    } else if (s = ConnectServer(host.get(), address, port); !s) {
        std::printf("Socket connection error. (connect failed. Error Code:[%d]) %u\n", WSAGetLastError(), port);
    }
    if (!s) {
        WSACleanup();
        ReleaseRecord(rec);
        return nullptr;
    }
    ApplyPacketTimeouts(s.Get());
    if (!AnnounceJob(s.Get(), *rec, job.hostName, job.hold)) {
        s.Reset();
        WSACleanup();
        ReleaseRecord(rec);
        return nullptr;
    }
    rec->socket = s.Release();
    NetLog(kLogTrace, "<<<PrOpen: Printer[%s]\n", OrNull(printer));
    return rec;
}

int PrWrite(PrinterRec* rec, const void* data, std::size_t length) {
    NetLog(kLogTrace, ">>>PrWrite( )\n");
    if (rec->socket == -1) return 1;  // a failed write closed the connection
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        if (rec->fill == kPacketHeader && length >= kPacketDataBytes) {
            const NetDeadline deadline;
            const std::size_t sent = SendFullPacketsFrom(rec, p, length);
            if (sent == 0) return FailWrite(rec);
            p += sent;
            length -= sent;
            continue;
        }
        const std::size_t room = static_cast<std::size_t>(kPacketDataFill - rec->fill);
        if (length < room) {
            std::memcpy(rec->sendBuffer + rec->fill, p, length);
            rec->fill += static_cast<int>(length);
            break;
        }
        std::memcpy(rec->sendBuffer + rec->fill, p, room);
        rec->fill = kPacketDataFill;
        p += room;
        length -= room;
        if (SendDataPacket(rec) != kPacketOk) return FailWrite(rec);
    }
    NetLog(kLogTrace, "<<<PrWrite( )\n");
    return 0;
}

int PrFlush(PrinterRec* rec) {
    if (rec->socket == -1) return 1;
    if (rec->fill <= kPacketHeader) return 0;
    if (SendDataPacket(rec) != kPacketOk) {
        NoteTransferFailure(rec->peer, "the job data");
        NetLog(kLogError, "PrClose: RipSockSend1Packet() failed. [%d/%d Bytes is written.", 0, kPacketDataFill);
        return 1;
    }
    return 0;
}

int PrClose(PrinterRec* rec) {
    if (!rec) return 1;
    const NetDeadline deadline;
    if (rec->fill > kPacketHeader && SendDataPacket(rec) != kPacketOk) {
        if (rec->socket != -1) NoteTransferFailure(rec->peer, "the job data");
        NetLog(kLogError, "PrClose: RipSockSend1Packet() failed. [%d/%d Bytes is written.", 0, kPacketDataFill);
        CloseConnection(rec);
        ReleaseRecord(rec);
        return 1;
    }
    int result = 1;
    if (rec->socket != -1 && SendRequest(*rec, rec->socket, kEndOfJob, kRequestCapacity, "the end of the job"))
        result = ReplyIs(*rec, rec->socket, 0x80, 0x10, "the end of the job") ? 0 : 1;
    CloseConnection(rec);
    ReleaseRecord(rec);
    return result;
}
