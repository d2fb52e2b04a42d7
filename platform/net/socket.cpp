#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

std::atomic<int> g_startCount{0};
thread_local int g_lastError = 0;

// Call it straight after the failing call, before another library call can overwrite errno.
int FailWithErrno() {
    g_lastError = WsaErrorFromErrno(errno);
    return SOCKET_ERROR;
}


}  // namespace

int WSAStartup(WORD version, WSADATA* data) {
    // The low byte is the major version and the high byte the minor: 0x0101 (1.1) passes, 0x0001
    // (1.0) is refused. The code is only returned, not stored as the last error.
    if ((version & 0xFF) < 1 || ((version & 0xFF) == 1 && (version >> 8) < 1)) return WSAVERNOTSUPPORTED;
    if (data) {
        data->wVersion = MAKEWORD(2, 2);
        data->wHighVersion = MAKEWORD(2, 2);
    }
    ++g_startCount;
    return 0;
}

int WSACleanup() {
    int n = g_startCount.load();
    // A failed exchange reloads n, so the zero test is repeated on the fresh count; two threads
    // stopping at a count of 1 cannot take it to -1.
    while (n > 0 && !g_startCount.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) {
        g_lastError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAStartupCount() { return g_startCount.load(); }
int WSAGetLastError() { return g_lastError; }
void WSASetLastError(int code) { g_lastError = code; }

int WsaErrorFromErrno(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ, since equal case labels in one switch are an
    // error.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;  // Winsock reports a reset peer either way
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: case EHOSTDOWN: return WSAEHOSTUNREACH;
    // For example, an unlisted errno of 71 becomes 10071.
    default: return 10000 + err;
    }
}

namespace {

int WsaErrorFromEai(int rc) {
    switch (rc) {
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    default: return WSAHOST_NOT_FOUND;
    }
}

// The first address of family (AF_INET, or AF_UNSPEC for any), or the resolver's error.
int Lookup(const char* host, int family, addrinfo** found) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    return ::getaddrinfo(host, nullptr, &hints, found);
}

}  // namespace

ResolveStatus ResolveHost(const char* host, HostAddress* out, int* length) {
    in_addr dotted{};
    if (host && ::inet_pton(AF_INET, host, &dotted) == 1) {
        out->address = dotted.s_addr;
        return ResolveStatus::kOk;
    }
    const char* name = host ? host : "";
    addrinfo* found = nullptr;
    const int rc = Lookup(name, AF_INET, &found);
    if (rc == 0) {
        // The hint limited the lookup to AF_INET, so the cast fits; s_addr is already in network
        // order.
        out->address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(found);
        return ResolveStatus::kOk;
    }
    // A name with addresses, but none of them IPv4, is the resolved name of
    // the wrong length; anything else is not found.
    addrinfo* any = nullptr;
    // A temporary failure skips the second lookup and is reported as WSATRY_AGAIN. When the second
    // lookup fails too, the first one's rc is the error reported.
    if (rc != EAI_AGAIN && Lookup(name, AF_UNSPEC, &any) == 0) {
        if (length) *length = any->ai_family == AF_INET6 ? 16 : static_cast<int>(any->ai_addrlen);
        ::freeaddrinfo(any);
        return ResolveStatus::kIllegalLength;
    }
    g_lastError = WsaErrorFromEai(rc);
    return ResolveStatus::kNotFound;
}

void UniqueSocket::Reset(SOCKET s) {
    if (m_socket != INVALID_SOCKET) ::close(m_socket);
    m_socket = s;
}

namespace {

// Waits for a non-blocking connect to end: 0 connected, else the errno.
int AwaitConnect(int fd, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return errno;
        if (rc == 0) return ETIMEDOUT;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
        return err;
    }
}

}  // namespace

UniqueSocket ConnectStream(HostAddress address, unsigned short port, int timeoutMs) {
    const int nonBlocking = timeoutMs >= 0 ? SOCK_NONBLOCK : 0;
    UniqueSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | nonBlocking, 0));
    if (!s) {
        FailWithErrno();
        return s;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address.address;
    int rc;
    do {
        rc = ::connect(s.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (rc != 0 && errno == EINTR && !nonBlocking);
    int err = rc == 0 ? 0 : errno;
    if (rc != 0 && nonBlocking && (err == EINPROGRESS || err == EINTR)) err = AwaitConnect(s.Get(), timeoutMs);
    if (err != 0) {
        g_lastError = WsaErrorFromErrno(err);
        return UniqueSocket();
    }
    // The transfers block (with their own timeouts) once connected.
    if (nonBlocking) ::fcntl(s.Get(), F_SETFL, ::fcntl(s.Get(), F_GETFL) & ~O_NONBLOCK);
    // Every packet of the protocols is written whole; waiting to coalesce only adds delay.
    const int one = 1;
    ::setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// The results are ints, as Winsock's are.
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

int SocketSend(SOCKET s, const void* data, std::size_t length) {
    // Keeps the count within int: a 3 GiB request moves at most 1073741824 bytes. The result can
    // be less than length, so the caller must send the rest.
    if (length > kMaxCall) length = kMaxCall;
    ssize_t n;
    do {
        n = ::send(s, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailWithErrno();
    return static_cast<int>(n);
}

int WSASend(SOCKET s, const WSABUF* buffers, DWORD count, DWORD* sent) {
    // The gathering calls take at most IOV_MAX buffers (1024 on Linux).
    iovec iov[1024];
    // Buffers past the first 1024 are left out without an error; *sent counts only the bytes
    // taken, so the caller resumes from there.
    const DWORD n = count < 1024 ? count : 1024;
    for (DWORD i = 0; i < n; ++i) iov[i] = {buffers[i].buf, buffers[i].len};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    ssize_t rc;
    do {
        rc = ::sendmsg(s, &msg, MSG_NOSIGNAL);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return FailWithErrno();
    *sent = static_cast<DWORD>(rc);
    return 0;
}

int SocketRecv(SOCKET s, void* data, std::size_t length) {
    if (length > kMaxCall) length = kMaxCall;
    ssize_t n;
    do {
        n = ::recv(s, data, length, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailWithErrno();
    // 0 means the peer ended its stream, or length was 0.
    return static_cast<int>(n);
}

int closesocket(SOCKET s) {
    // Not retried on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one that another thread just opened.
    if (::close(s) != 0) return FailWithErrno();
    return 0;
}
