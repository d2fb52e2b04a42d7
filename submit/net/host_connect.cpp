#include "submit/net/host_connect.h"

#include <cstdio>
#include <cstring>

#include "submit/net/net_failure.h"
#include "submit/net/net_log.h"
#include "submit/net/socket_helpers.h"

UniqueHost ServerHostOf(const char* printer, const char* server) {
    UniqueHost host(server && *server ? strdup(server) : NetGetPrinterServer(printer));
    if (!host) {
        // A vyrf2 settings file's printer name keeps its line end.
        if (printer) NoteNetFailure("no print server is known for the printer %.*s", static_cast<int>(std::strcspn(printer, "\r\n")), printer);
        else NoteNetFailure("no printer was named to find the print server by");
    }
    return host;
}

bool ResolveServer(const char* host, HostAddress* out, std::string* failure, int* code) {
    const char* name = (host && *host) ? host : "127.0.0.1";
    int length = 0;
    char text[512];
    switch (ResolveHost(name, out, &length)) {
    case ResolveStatus::kOk: return true;
    case ResolveStatus::kNotFound:
        std::snprintf(text, sizeof text, "Unable to resolve hostname[%s].\nError Code:[%d]", name, WSAGetLastError());
        if (code) *code = kResolveFailedCode;
        break;
    case ResolveStatus::kIllegalLength:
        std::snprintf(text, sizeof text, "Host[%s] Resolve Error.( Illegal length[%d] )", name, length);
        if (code) *code = kResolveIllegalLengthCode;
        break;
    }
    // Both failure and code may be null; on success neither is written.
    if (failure) *failure = text;
    return false;
}

UniqueSocket ConnectToHost(const char* host, unsigned short port, ResolveMessage message) {
    HostAddress address;
    std::string failure;
    if (!ResolveServer(host, &address, &failure, nullptr)) {
        if (message == ResolveMessage::kPrintWithLineEnd) std::printf("%s\n", failure.c_str());
        if (message == ResolveMessage::kPrintWithoutLineEnd) std::printf("%s", failure.c_str());
        return UniqueSocket();
    }
    return ConnectServer(host, address, port);
}

UniqueSocket ConnectServer(const char* host, HostAddress address, unsigned short port) {
    const int timeoutMs = ConnectTimeoutMs();
    UniqueSocket s = ConnectStream(address, port, timeoutMs);
    if (!s) {
        const int error = WSAGetLastError();
        NoteConnectFailure(PeerText(host, port), error, timeoutMs);
        WSASetLastError(error);
    }
    return s;
}
