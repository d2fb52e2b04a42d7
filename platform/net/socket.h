// Sockets in the shape of Windows Sockets 2.
//
// WSAStartup/WSACleanup only count: nothing needs starting on Linux, but the
// callers' pairing is kept observable (WSAStartupCount) so that tests can
// see every path stop what it started. WSAGetLastError gives the error of
// the calling thread's last failed call in Winsock numbering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/base/win_types.h"

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// Winsock error numbers (the published values).
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

inline constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};

inline constexpr int WSAVERNOTSUPPORTED = 10092;

// Counts one start and reports version 2.2 (0); a version below 1.1 gives
// WSAVERNOTSUPPORTED and counts nothing.
int WSAStartup(WORD version, WSADATA* data);
// Counts one stop; SOCKET_ERROR with WSANOTINITIALISED when none is left.
int WSACleanup();
int WSAStartupCount();  // starts not yet stopped, process-wide

int WSAGetLastError();
void WSASetLastError(int code);
// Winsock number for an errno value (unknown ones keep 10000 + errno).
int WsaErrorFromErrno(int err);

// An IPv4 address in network byte order.
struct HostAddress {
    std::uint32_t address = 0;
};

enum class ResolveStatus {
    kOk,
    kNotFound,       // WSAGetLastError holds the reason (WSAHOST_NOT_FOUND, WSATRY_AGAIN, …)
    kIllegalLength,  // the name resolved, but not to a 4-byte address; *length says what it was
};

// Dotted IPv4 text first, then the resolver (IPv4 only).
ResolveStatus ResolveHost(const char* host, HostAddress* out, int* length);

// Owns one socket descriptor.
class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET s) : m_socket(s) {}
    UniqueSocket(UniqueSocket&& other) noexcept : m_socket(std::exchange(other.m_socket, INVALID_SOCKET)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_socket, INVALID_SOCKET));
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    ~UniqueSocket() { Reset(); }

    SOCKET Get() const { return m_socket; }
    explicit operator bool() const { return m_socket != INVALID_SOCKET; }
    SOCKET Release() { return std::exchange(m_socket, INVALID_SOCKET); }
    void Reset(SOCKET s = INVALID_SOCKET);

private:
    SOCKET m_socket = INVALID_SOCKET;
};

// A blocking IPv4 stream socket connected to address:port, or an invalid
// one with WSAGetLastError set. With timeoutMs >= 0 a peer that does not
// answer within that time fails with WSAETIMEDOUT (a host that drops the
// connection request would otherwise hold the caller for minutes).
UniqueSocket ConnectStream(HostAddress address, unsigned short port, int timeoutMs = -1);

// send/recv of one call. Never raises SIGPIPE; SOCKET_ERROR with
// WSAGetLastError set on failure (WSAEWOULDBLOCK when a socket timeout ran
// out before anything moved).
int SocketSend(SOCKET s, const void* data, std::size_t length);
int SocketRecv(SOCKET s, void* data, std::size_t length);

// One gathering send of several buffers (as WSASend without overlapping):
// 0 with *sent bytes, or SOCKET_ERROR.
struct WSABUF {
    ULONG len;
    char* buf;
};
int WSASend(SOCKET s, const WSABUF* buffers, DWORD count, DWORD* sent);

int closesocket(SOCKET s);
