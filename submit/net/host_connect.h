// Private: finding and connecting to the print server's host.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/net/socket.h"

struct HostTextFree {
    void operator()(char* p) const { std::free(p); }
};
using UniqueHost = std::unique_ptr<char, HostTextFree>;

// The server's host: a copy of server when one is given, else the printer's
// server from the lookup; null (the reason noted) when there is none.
UniqueHost ServerHostOf(const char* printer, const char* server);

enum class ResolveMessage {
    kPrintWithLineEnd,     // the connections print the failure with its line end
    kPrintWithoutLineEnd,  // ShowPrinterSpec prints it bare
    kSilent,               // the status query keeps it as its failure text
};

// Resolution failure codes of the status query.
inline constexpr int kResolveFailedCode = 2;
inline constexpr int kResolveIllegalLengthCode = 3;

// host null or empty means this machine (127.0.0.1). On failure the text
// (without line end) goes to *failure and the status query's code to *code.
bool ResolveServer(const char* host, HostAddress* out, std::string* failure, int* code);

// Connects within the connect timeout (bounded by the deadline) and notes
// the reason of a failure; WSAGetLastError keeps the connect's error.
UniqueSocket ConnectServer(const char* host, HostAddress address, unsigned short port);

// Resolves and connects (no message for a failed connect: the callers word
// it themselves, with WSAGetLastError). An invalid socket on failure.
UniqueSocket ConnectToHost(const char* host, unsigned short port, ResolveMessage message);

// SO_SNDTIMEO and SO_RCVTIMEO at the packet protocol's retry step, so that a
// peer that stops reading or writing counts as a call that moved nothing.
void ApplyPacketTimeouts(SOCKET s);
