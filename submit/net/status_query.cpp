// The printer status query of both protocols.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/net/ports.h"
#include "submit/net/console_text.h"
#include "submit/net/host_connect.h"
#include "submit/net/net_failure.h"
#include "submit/net/net_log.h"
#include "submit/net/printer_query.h"
#include "submit/net/reply_parsers.h"
#include "submit/net/socket_helpers.h"

namespace {

// Header only, with a body length of zero; it ends the dialogue on the status channel.
constexpr unsigned char kStatusBye[] = {0x41, 0x00, 0x00, 0x00};

// The attribute lets the compiler check the arguments from the fourth on against the format in the
// third. It sits on a separate declaration because GCC does not accept it in this place on a
// definition.
void SetText(DeviceStatusInfo* info, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SetText(DeviceStatusInfo* info, int code, const char* format, ...) {
    info->nErrorCode = code;
    va_list args;
    va_start(args, format);
    // Bounded by the size of the field: a longer message is cut and still ends with a null.
    std::vsnprintf(info->szMessage, sizeof info->szMessage, format, args);
    va_end(args);
}

// One request of the status channel and its reply, read into a cleared
// body area. 1 send failed, 2 receive failed, else 0.
int Exchange(SOCKET s, const unsigned char* request, unsigned char* reply) {
    if (SendStatusPacket(s, request, kRequestCapacity) != kPacketOk) return 1;
    // Bytes that a short reply does not fill read as zero in the parsers.
    std::memset(reply, 0, kMaxRecvPacket);
    return RecvPacket(s, reply) == kPacketOk ? 0 : 2;
}

// Index 0 asks for the number of rolls, 1 and up for the texts of that roll. Only the low byte of
// the index is sent, so it must stay below 256.
int AskTray(SOCKET s, std::uint32_t index, unsigned char* reply) {
    const unsigned char request[] = {0x1A, 0x00, 0x04, 0x00, static_cast<unsigned char>(index), 0, 0, 0};
    return Exchange(s, request, reply);
}

bool Good(const unsigned char* reply, unsigned char code) { return reply[0] == code && reply[1] == 0x10; }

constexpr const char* kPhase = "the status query";

// Steps after the connection; the code stays 0 when all went well.
int AskStatusChannel(SOCKET s, const std::string& peer, DeviceStatusInfo* info) {
    unsigned char reply[kMaxRecvPacket];
    if (const int rc = AskTray(s, 0, reply); rc != 0) {
        NoteTransferFailure(peer, kPhase);
        SetText(info, rc == 1 ? 6 : 7, "Communication error. (GetDeviceTray traycount %s)", rc == 1 ? "send" : "recv");
        return 1;
    }
    const std::uint32_t count = Good(reply, 0x9A) ? TrayCountOf(reply + 4) : 0;
    const int shown = count < kMaxShownRolls ? static_cast<int>(count) : kMaxShownRolls;
    for (int i = 1; i <= shown; ++i) {
        if (const int rc = AskTray(s, static_cast<std::uint32_t>(i), reply); rc != 0) {
            // The rolls read so far are shown with the failure.
            NoteTransferFailure(peer, kPhase);
            info->nRollCount = i - 1;
            SetText(info, rc == 1 ? 8 : 9, "Communication error. (GetDeviceTray [%d] %s)", i, rc == 1 ? "send" : "recv");
            return 0;
        }
        std::string text1, text2;
        if (Good(reply, 0x9A)) TrayTextsOf(reply + 4, &text1, &text2);
        else text1 = QueryFormat(QueryText::kUnknownRoll);
        CopyText(info->szRollText1[i - 1], text1.c_str(), kRollTextSize);
        CopyText(info->szRollText2[i - 1], text2.c_str(), kRollTextSize);
    }
    info->nRollCount = static_cast<int>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
    const unsigned char statusRequest[] = {0x19, 0x00, 0x00, 0x00};
    if (const int rc = Exchange(s, statusRequest, reply); rc != 0) {
        NoteTransferFailure(peer, kPhase);
        SetText(info, rc == 1 ? 10 : 11, "Communication error. (GetDeviceStatus %s)", rc == 1 ? "send" : "recv");
        return 0;
    }
    if (Good(reply, 0x99)) CopyText(info->szMessage, StatusTextOf(reply + 4).c_str(), kDeviceTextSize);
    else SetText(info, 12, "%s", QueryFormat(QueryText::kStatusNotGot));
    Exchange(s, kStatusBye, reply);
    return 0;
}

}  // namespace

int QueryDeviceStatus(const char* host, DeviceStatusInfo* info) {
    const NetDeadline deadline;
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        SetText(info, 1, "Socket Error.  WSAStartup failed.");
        return 1;
    }
    HostAddress address;
    std::string failure;
    int code = 0;
    int result = 1;
    if (!ResolveServer(host, &address, &failure, &code)) {
        SetText(info, code, "%s", failure.c_str());
    } else if (UniqueSocket s = ConnectServer(host, address, PortStatus()); !s) {
        SetText(info, 5, QueryFormat(QueryText::kNotResponding), WSAGetLastError(), PortStatus());
    } else {
        ApplyPacketTimeouts(s.Get());
        result = AskStatusChannel(s.Get(), PeerText(host, PortStatus()), info);
    }
    WSACleanup();
    return result;
}

int QueryDeviceStatusEx(const char* host, DeviceStatusInfo* info) {
    const NetDeadline deadline;
    const SOCKET s = ApiConnect(host, PortApi());
    if (s == INVALID_SOCKET) {
        SetText(info, 1, "Server is not responding. (connect failed. Error Code:[%d]) %u", WSAGetLastError(), PortApi());
        return info->nErrorCode;
    }
    const std::string peer = PeerText(host, PortApi());
    ApiBlock reply;
    // A transfer that failed, or an answer that refused.
    auto fail = [&](int code, const char* text) {
        NoteTransferFailure(peer, kPhase);
        SetText(info, code, "%s", text);
        ApiClose(s);
        return code;
    };
    auto refused = [&](int code, const char* text) {
        NoteNetFailure("%s refused the status query (status %02X)", peer.c_str(), reply.status);
        SetText(info, code, "%s", text);
        ApiClose(s);
        return code;
    };
    if (!ApiSendBlock(s, {0x04, 0x00, 0, 0, 0})) return fail(9, "Communication error. ");
    if (!ApiRecvBlock(s, &reply)) return fail(10, "Communication error. ");
    if (reply.status == 0xF3) return refused(11, "Communication error. SERVER_BUSY");
    if (reply.status != 0xF0) return refused(13, "Communication error. ");
    if (!ApiSendBlock(s, {0x19, 0x00, 0, 0, 0})) return fail(2, "Communication error. (GANT_LPSTAT_REQUEST packet send)");
    if (!ApiRecvBlock(s, &reply)) return fail(3, "Communication error. (GANT_LPSTAT_REQUEST packet recv)");
    if (reply.status == 0xF3) return refused(4, "Communication error. (GANT_LPSTAT_REQUEST packet SERVER_BUSY)");
    if (reply.status == 0xE0) return refused(5, "Communication error. (GANT_LPSTAT_REQUEST packet SERVER_ERR)");
    auto record = std::make_unique<std::uint8_t[]>(kLpstatRecordSize);
    if (ApiRecv(s, record.get(), kLpstatRecordSize) != kLpstatRecordSize)
        return fail(6, "Communication error. (GANT_LPSTAT_REQUEST gantstat recv)");
    if (!ApiRecvBlock(s, &reply)) return fail(7, "Communication error. (GANT_LPSTAT_REQUEST packet recv 2)");
    if (reply.status != 0xFA) return refused(8, "Communication error. (GANT_LPSTAT_REQUEST packet REQUEST_NG)");
    ApiSendBlock(s, {0x0F, 0x00, 0, 0, 0});
    ApiClose(s);
    const LpstatInfo lp = LpstatOf(record.get());
    info->nRollCount = lp.rollCount;
    for (int i = 0; i < lp.rollCount && i < kMaxShownRolls; ++i) {
        CopyText(info->szRollText1[i], lp.rollText1[i].c_str(), kRollTextSize);
        CopyText(info->szRollText2[i], lp.rollText2[i].c_str(), kRollTextSize);
    }
    CopyText(info->szMessage, lp.statusText.c_str(), kDeviceTextSize);
    return 0;
}

int ShowPrinterStatus(const char* printer, const char* server, int verApi) {
    const auto host = ServerHostOf(printer, server);
    if (!host) return -1;
    DeviceStatusInfo info{};
    const int rc = verApi ? QueryDeviceStatusEx(host.get(), &info) : QueryDeviceStatus(host.get(), &info);
    if (rc != 0) {
        ConsolePrintf("%s\n", info.szMessage);
        return -1;
    }
    char lines[kMaxShownRolls][128] = {};
    const int shown = info.nRollCount < kMaxShownRolls ? info.nRollCount : kMaxShownRolls;
    for (int i = 0; i < shown; ++i)
        std::snprintf(lines[i], sizeof lines[i], QueryFormat(QueryText::kRollLine), i + 1, info.szRollText1[i],
                      info.szRollText2[i]);
    if (info.nRollCount > 0)
        ConsolePrintf(QueryFormat(QueryText::kRollInformation), lines[0], lines[2], lines[1], lines[3]);
    if (info.nErrorCode == 0) ConsolePrintf(QueryFormat(QueryText::kPlotterInformation), info.szMessage);
    else ConsolePrintf("%s\n", info.szMessage);
    return 0;
}
