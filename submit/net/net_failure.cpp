#include "submit/net/net_failure.h"

#include <cstdarg>
#include <cstdio>

#include "submit/net/socket_helpers.h"

namespace {

thread_local std::string g_reason;
thread_local bool g_unreached = false;

std::string Seconds(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

void NoteNetFailure(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_reason = text;
    g_unreached = false;
}

std::string LastNetFailure() { return g_reason; }
void ClearNetFailure() {
    g_reason.clear();
    g_unreached = false;
}
bool LastNetFailureUnreached() { return g_unreached; }

std::string PeerText(const char* host, unsigned short port) {
    return std::string(host && *host ? host : "127.0.0.1") + ":" + std::to_string(port);
}

void NoteTransferFailure(const std::string& peer, const char* phase) {
    const NetWaits& w = GetNetWaits();
    const char* p = peer.c_str();
    switch (LastTransferEnd()) {
        case TransferEnd::kDeadline:
            NoteNetFailure("%s did not finish %s within %s", p, phase, Seconds(w.deadlineMs).c_str());
            break;
        case TransferEnd::kIdle:
            NoteNetFailure("%s stopped answering during %s", p, phase);
            break;
        case TransferEnd::kError:
            if (WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAECONNABORTED)
                NoteNetFailure("%s reset the connection during %s", p, phase);
            else
                NoteNetFailure("%s: the connection failed during %s (error %d)", p, phase, WSAGetLastError());
            break;
        case TransferEnd::kClosed:
        case TransferEnd::kDone:  // a reply cut short: the peer closed
            NoteNetFailure("%s closed the connection during %s", p, phase);
            break;
    }
}

void NoteConnectFailure(const std::string& peer, int error, int timeoutMs) {
    if (error == WSAETIMEDOUT)
        NoteNetFailure("%s did not answer the connection request within %s", peer.c_str(), Seconds(timeoutMs).c_str());
    else if (error == WSAECONNREFUSED)
        NoteNetFailure("%s refused the connection", peer.c_str());
    else
        NoteNetFailure("%s: the connection failed (error %d)", peer.c_str(), error);
    g_unreached = true;
}
