// The printer -spec query of both protocols.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/net/ports.h"
#include "platform/nls/nls.h"
#include "submit/net/console_text.h"
#include "submit/net/host_connect.h"
#include "submit/net/net_failure.h"
#include "submit/net/net_log.h"
#include "submit/net/printer_query.h"
#include "submit/net/reply_parsers.h"
#include "submit/net/socket_helpers.h"

namespace {

// A packet of four header bytes: its body length is zero, so nothing follows them.
constexpr unsigned char kStatusBye[] = {0x41, 0x00, 0x00, 0x00};

// GetDeviceSpec / GetDeviceSpec2: 1 send failed, 2 receive failed, else 0.
int AskSpecPage(SOCKET s, unsigned page, unsigned char* reply) {
    const LANGID lang = GetSystemDefaultLangID();
    // The body length is 4, and the page and language go low byte first: page 258 (0x0102) is sent
    // as 02 01.
    const unsigned char request[] = {0x30, 0x00, 0x04, 0x00, static_cast<unsigned char>(page & 0xFF),
                                     static_cast<unsigned char>(page >> 8), static_cast<unsigned char>(lang & 0xFF),
                                     static_cast<unsigned char>(lang >> 8)};
    if (SendStatusPacket(s, request, kRequestCapacity) != kPacketOk) return 1;
    // RecvPacket reports no length to the caller, so the buffer is cleared first and whatever a
    // short body leaves out reads as zero.
    std::memset(reply, 0, kMaxRecvPacket);
    return RecvPacket(s, reply) == kPacketOk ? 0 : 2;
}

// A reply counts when its command byte is the expected code and its sub-code is 0x10; the first
// page answers with 0xB0, later pages with 0xB1.
bool Good(const unsigned char* reply, unsigned char code) { return reply[0] == code && reply[1] == 0x10; }

constexpr const char* kPhase = "the -spec query";

// Prints the pages; 1 after a failure of a later page's exchange.
int PrintSpecPages(SOCKET s, const std::string& peer, const unsigned char* first) {
    const SpecPage page0 = SpecPageOf(first + 4, true);
    ConsolePrintf("model: %s\n", page0.model.c_str());
    ConsolePrintf("roll count: %d\n", page0.rollCount);
    ConsolePrintf("manual feed: %s\n", (page0.flags & kSpecManualFeed) ? "y" : "n");
    const bool folder = (page0.flags & kSpecFolderText) != 0;
    if (folder) ConsolePrintf("%s", FolderLines(page0.folderText).c_str());
    bool more = page0.more;
    unsigned char reply[kMaxRecvPacket];
    // The page number is 16 bits wide: a server that always has more ends there.
    for (unsigned page = 1; more && page <= 0xFFFF; ++page) {
        if (const int rc = AskSpecPage(s, page, reply); rc != 0) {
            NoteTransferFailure(peer, kPhase);
            ConsolePrintf("Communication error. (GetDeviceSpec2 traycount %s)", rc == 1 ? "send" : "recv");
            return 1;
        }
        if (!Good(reply, 0xB1)) break;
        const SpecPage next = SpecPageOf(reply + 4, false);
        if (folder) ConsolePrintf("%s", FolderLines(next.folderText).c_str());
        more = next.more;
    }
    return 0;
}

int SpecOverStatusChannel(SOCKET s, const std::string& peer) {
    unsigned char reply[kMaxRecvPacket];
    if (const int rc = AskSpecPage(s, 0, reply); rc != 0) {
        NoteTransferFailure(peer, kPhase);
        ConsolePrintf("Communication error. (GetDeviceSpec traycount %s)", rc == 1 ? "send" : "recv");
        return 1;
    }
    if (Good(reply, 0xB0)) {
        if (PrintSpecPages(s, peer, reply) != 0) return 1;
    } else {
        ConsolePrintf("%s", QueryFormat(QueryText::kSpecNotGot));
    }
    SendStatusPacket(s, kStatusBye, kRequestCapacity);
    std::memset(reply, 0, sizeof reply);
    RecvPacket(s, reply);
    return 0;
}

}  // namespace

int ShowPrinterSpec(const char* printer, const char* server) {
    const auto host = ServerHostOf(printer, server);
    if (!host) return -1;
    const NetDeadline deadline;
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        ConsolePrintf("Socket Error.  WSAStartup failed.");
        return 1;
    }
    HostAddress address;
    std::string failure;
    int result = 1;
    if (!ResolveServer(host.get(), &address, &failure, nullptr)) {
        ConsolePrintf("%s", failure.c_str());
    } else if (UniqueSocket s = ConnectServer(host.get(), address, PortStatus()); !s) {
        ConsolePrintf(QueryFormat(QueryText::kNotResponding), WSAGetLastError(), PortStatus());
    } else {
        ApplyPacketTimeouts(s.Get());
        result = SpecOverStatusChannel(s.Get(), PeerText(host.get(), PortStatus()));
    }
    WSACleanup();
    return result;
}

int ShowPrinterSpecEx(const char* printer, const char* server) {
    const auto host = ServerHostOf(printer, server);
    if (!host) return -1;
    const NetDeadline deadline;
    const SOCKET s = ApiConnect(host.get(), PortApi());
    const std::string peer = PeerText(host.get(), PortApi());
    // moved: the transfer went whole, so the answer refused.
    auto fail = [&](bool moved = false) {
        if (moved)
            NoteNetFailure("%s refused the -spec query", peer.c_str());
        else if (s != INVALID_SOCKET)
            NoteTransferFailure(peer, kPhase);
        ConsolePrintf("Communication error.\n");
        ApiClose(s);
        return 1;
    };
    if (s == INVALID_SOCKET) return fail();
    ApiBlock reply;
    if (!ApiSendBlock(s, {0x04, 0x00, 0, 0, 0}) || !ApiRecvBlock(s, &reply)) return fail();
    if (reply.status != 0xF0) return fail(true);
    if (!ApiSendBlock(s, {0x19, 0x00, 0, 0, 0}) || !ApiRecvBlock(s, &reply)) return fail();
    if (reply.status == 0xF3 || reply.status == 0xE0) return fail(true);
    auto record = std::make_unique<std::uint8_t[]>(kLpstatRecordSize);
    if (ApiRecv(s, record.get(), kLpstatRecordSize) != kLpstatRecordSize) return fail();
    if (!ApiRecvBlock(s, &reply)) return fail();
    if (reply.status != 0xFA) return fail(true);
    ApiSendBlock(s, {0x0F, 0x00, 0, 0, 0});
    ApiClose(s);
    ConsolePrintf("%s", SpecTextEx(LpstatOf(record.get())).c_str());
    return 0;
}
