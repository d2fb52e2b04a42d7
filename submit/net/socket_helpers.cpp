#include "submit/net/socket_helpers.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/environment.h"
#include "submit/net/host_connect.h"

namespace {

// Pairs one WSAStartup with one WSACleanup: ApiConnect sets it, ApiClose clears it.
bool g_apiLibraryStarted = false;

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kNoDeadline = INT64_MAX;
thread_local std::int64_t g_deadline = kNoDeadline;  // steady clock, milliseconds
thread_local TransferEnd g_lastEnd = TransferEnd::kDone;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

int EnvInt(const char* name, int fallback, int limit = 1000000) {
    const std::string v = GetEnvOr(name, "");
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    return (!v.empty() && *end == '\0' && n > 0 && n < limit) ? static_cast<int>(n) : fallback;
}

NetWaits& Waits() {
    // Tests of the give-up paths shorten the waits from outside the process too;
    // a user on a slow line may need a longer deadline (up to a day).
    constexpr int kDay = 24 * 3600 * 1000;
    static NetWaits waits{EnvInt("VYR_NET_RETRY_MS", 1000),
                          50,
                          EnvInt("VYR_NET_POLL_MS", 5),
                          9999,
                          EnvInt("VYR_NET_CONNECT_MS", 5000, kDay),
                          EnvInt("VYR_NET_DEADLINE_MS", 50000, kDay)};
    return waits;
}

enum class Direction { kSend, kRecv };

// One call that moves bytes of the buffers: the bytes moved, 0, or SOCKET_ERROR.
int MoveOnce(SOCKET s, WSABUF* buffers, DWORD count, Direction dir) {
    // Receiving fills the first buffer alone, which suffices because RecvAll and ApiRecv pass one.
    // Sending hands over the whole array.
    if (dir == Direction::kRecv) return SocketRecv(s, buffers[0].buf, buffers[0].len);
    DWORD sent = 0;
    if (WSASend(s, buffers, count, &sent) != 0) return SOCKET_ERROR;
    return static_cast<int>(sent);
}

// Steps over n bytes that went out or came in.
void AdvanceBuffers(WSABUF*& buffers, DWORD& count, std::size_t n) {
    // Changes the caller's array in place. With buffers of 4 and 10 bytes and n = 6, the first is
    // stepped over and the second is left with 8. Empty buffers at the front are passed even when
    // n is 0, so count reaches 0 once everything has moved.
    while (count > 0 && (n > 0 || buffers->len == 0)) {
        const ULONG take = n < buffers->len ? static_cast<ULONG>(n) : buffers->len;
        buffers->buf += take;
        buffers->len -= take;
        n -= take;
        if (buffers->len == 0) ++buffers, --count;
    }
}

// timeval wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
void ApplyTimeouts(SOCKET s, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A call's wait is the socket's timeout, one step; only the last step
// before the deadline is shortened to end at it.
class StepLimit {
public:
    StepLimit(SOCKET s, int stepMs) : m_socket(s), m_step(stepMs) {}
    ~StepLimit() {
        if (m_shortened) ApplyTimeouts(m_socket, m_step);
    }
    StepLimit(const StepLimit&) = delete;
    StepLimit& operator=(const StepLimit&) = delete;
    // false once the deadline passed.
    bool Next() {
        const int left = DeadlineLeftMs();
        if (left == 0) return false;
        if (left < m_step) {
            ApplyTimeouts(m_socket, left);
            m_shortened = true;
        }
        return true;
    }

private:
    SOCKET m_socket;
    int m_step;
    bool m_shortened = false;
};

// The blocking loop of SendAll and RecvAll. A call that moves nothing is one
// wait (the socket's own timeout is the retry delay); a peer that closed the
// stream moves nothing ever again, so it ends the loop short at once.
int TransferAll(SOCKET s, WSABUF* buffers, DWORD count, std::size_t* done, Direction dir) {
    std::size_t moved = 0;
    int idle = 0;
    StepLimit step(s, Waits().retryMs);
    g_lastEnd = TransferEnd::kDone;
    while (count > 0) {
        if (!step.Next()) {
            g_lastEnd = TransferEnd::kDeadline;
            break;
        }
        const int n = MoveOnce(s, buffers, count, dir);
        if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
            std::fprintf(stderr, dir == Direction::kSend ? "WSASend error [%d]\n" : "WSArecv error [%d]\n",
                         WSAGetLastError());
            if (done) *done = moved;
            g_lastEnd = TransferEnd::kError;
            return 1;
        }
        if (n > 0) {
            moved += static_cast<std::size_t>(n);
            idle = 0;
            AdvanceBuffers(buffers, count, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 && dir == Direction::kRecv) {
            g_lastEnd = TransferEnd::kClosed;
            break;
        }
        if (dir == Direction::kRecv) {
            std::fputs("aaa", stdout);
            std::fflush(stdout);
        }
        if (++idle > Waits().maxRetries) {
            g_lastEnd = TransferEnd::kIdle;
            break;
        }
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(Waits().retryMs, DeadlineLeftMs())));
    }
    if (done) *done = moved;
    return 0;
}

int SendWholePacket(SOCKET s, const unsigned char* packet, std::size_t size, int capacity) {
    // size was computed from the packet's own header, so it is held against the caller's buffer
    // before any byte beyond that buffer could be read.
    if (size > static_cast<std::size_t>(capacity)) {
        std::fputs("Send error! Too large packet.\n", stderr);
        return kPacketError;
    }
    std::size_t done = 0;
    if (SendAll(s, packet, size, &done) != 0) return kPacketError;
    return done < size ? kPacketShort : kPacketOk;
}

std::size_t Length16(const unsigned char* h) { return h[2] | (static_cast<std::size_t>(h[3]) << 8); }
// The long form uses bytes 1 to 3, lowest first. The header 20 FC 1F 00 gives 0x1FFC = 8188, and
// with the 4 header bytes the packet has 8192.
std::size_t Length24(const unsigned char* h) {
    return h[1] | (static_cast<std::size_t>(h[2]) << 8) | (static_cast<std::size_t>(h[3]) << 16);
}

// Each call waits at most the poll step (the socket's timeouts); a call
// that moves bytes blocks only while it makes progress, as one big send of
// the block. The idle limit is counted in time: a wait of the step lasts
// longer than the step on a busy machine.
std::size_t ApiTransfer(SOCKET s, WSABUF* buffers, DWORD count, Direction dir) {
    std::size_t moved = 0;
    const std::int64_t idleLimit = static_cast<std::int64_t>(Waits().pollMs) * Waits().maxPolls;
    std::int64_t lastProgress = NowMs();
    StepLimit step(s, Waits().pollMs);
    g_lastEnd = TransferEnd::kDone;
    while (count > 0) {
        if (!step.Next()) {
            g_lastEnd = TransferEnd::kDeadline;
            break;
        }
        const int n = MoveOnce(s, buffers, count, dir);
        if (n > 0) {
            moved += static_cast<std::size_t>(n);
            lastProgress = NowMs();
            AdvanceBuffers(buffers, count, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            g_lastEnd = dir == Direction::kRecv ? TransferEnd::kClosed : TransferEnd::kError;
            break;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            g_lastEnd = TransferEnd::kError;
            break;
        }
        if (NowMs() - lastProgress >= idleLimit) {
            g_lastEnd = TransferEnd::kIdle;
            break;
        }
    }
    return moved;
}

}  // namespace

void SetNetWaitsForTest(const NetWaits& waits) { Waits() = waits; }
const NetWaits& GetNetWaits() { return Waits(); }

NetDeadline::NetDeadline() : m_outer(g_deadline) {
    const std::int64_t end = NowMs() + Waits().deadlineMs;
    if (end < g_deadline) g_deadline = end;
}

NetDeadline::~NetDeadline() { g_deadline = m_outer; }

int DeadlineLeftMs() {
    if (g_deadline == kNoDeadline) return INT_MAX;
    const std::int64_t left = g_deadline - NowMs();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

int ConnectTimeoutMs() { return std::min(Waits().connectMs, DeadlineLeftMs()); }

TransferEnd LastTransferEnd() { return g_lastEnd; }

void ApplyPacketTimeouts(SOCKET s) { ApplyTimeouts(s, Waits().retryMs); }

// 0x30 has the 24-bit length here but the 16-bit one in StatusPacketSize and RecvPacketBodyLength,
// so the three cannot stand in for each other.
std::size_t PrintPacketSize(const unsigned char* h) {
    return (h[0] == 0x20 || h[0] == 0x30 ? Length24(h) : Length16(h)) + 4;
}
std::size_t StatusPacketSize(const unsigned char* h) { return (h[0] == 0x20 ? Length24(h) : Length16(h)) + 4; }
std::size_t RecvPacketBodyLength(const unsigned char* h) { return h[0] == 0x20 ? Length24(h) : Length16(h); }

int RipSockSend1Packet(SOCKET s, const unsigned char* packet, int capacity) {
    return SendWholePacket(s, packet, PrintPacketSize(packet), capacity);
}

int SendStatusPacket(SOCKET s, const unsigned char* packet, int capacity) {
    return SendWholePacket(s, packet, StatusPacketSize(packet), capacity);
}

// buffer needs room for kMaxRecvPacket bytes. The header is read first because it alone tells how
// much follows; a body of length 0 is a complete packet.
int RecvPacket(SOCKET s, unsigned char* buffer) {
    std::size_t done = 0;
    if (RecvAll(s, buffer, 4, &done) != 0) return kPacketError;
    if (done < 4) return kPacketShort;
    const std::size_t length = RecvPacketBodyLength(buffer);
    // The length comes from the peer and must be checked before the body is read into the buffer.
    if (length + 4 > static_cast<std::size_t>(kMaxRecvPacket)) {
        std::fputs("Receive error! Too large packet.\n", stderr);
        return kPacketError;
    }
    if (RecvAll(s, buffer + 4, length, &done) != 0) return kPacketError;
    return done < length ? kPacketShort : kPacketOk;
}

int SendAll(SOCKET s, const void* data, std::size_t length, std::size_t* done) {
    // The length is narrowed to ULONG, so one call must stay within that range. For length 0 the
    // count is 0 and the loop does not start.
    WSABUF piece{static_cast<ULONG>(length), static_cast<char*>(const_cast<void*>(data))};
    return SendAllBuffers(s, &piece, length ? 1 : 0, done);
}

int SendAllBuffers(SOCKET s, WSABUF* buffers, DWORD count, std::size_t* done) {
    return TransferAll(s, buffers, count, done, Direction::kSend);
}

int RecvAll(SOCKET s, void* data, std::size_t length, std::size_t* done) {
    WSABUF piece{static_cast<ULONG>(length), static_cast<char*>(data)};
    return TransferAll(s, &piece, length ? 1 : 0, done, Direction::kRecv);
}

SOCKET ApiConnect(const char* host, unsigned short port) {
    if (!g_apiLibraryStarted) {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return INVALID_SOCKET;
        g_apiLibraryStarted = true;
    }
    UniqueSocket s = ConnectToHost(host, port, ResolveMessage::kPrintWithLineEnd);
    if (!s) {
        // There is no socket to close; the call is made to undo the WSAStartup, so a failed
        // connect leaves the library stopped.
        ApiClose(INVALID_SOCKET);
        return INVALID_SOCKET;
    }
    // The short poll timeout makes ApiTransfer's idle count a measure of time.
    ApplyTimeouts(s.Get(), Waits().pollMs);
    // Ownership passes to the caller, who ends it with ApiClose.
    return s.Release();
}

// The socket is closed before the library is shut down. INVALID_SOCKET is accepted and leaves just
// the library part.
void ApiClose(SOCKET s) {
    if (s != INVALID_SOCKET) closesocket(s);
    if (g_apiLibraryStarted) {
        WSACleanup();
        g_apiLibraryStarted = false;
    }
}

bool ApiLibraryStarted() { return g_apiLibraryStarted; }

std::size_t ApiSend(SOCKET s, const void* data, std::size_t length) {
    WSABUF piece{static_cast<ULONG>(length), static_cast<char*>(const_cast<void*>(data))};
    return ApiTransfer(s, &piece, length ? 1 : 0, Direction::kSend);
}

std::size_t ApiSendBuffers(SOCKET s, WSABUF* buffers, DWORD count) {
    return ApiTransfer(s, buffers, count, Direction::kSend);
}

std::size_t ApiRecv(SOCKET s, void* data, std::size_t length) {
    WSABUF piece{static_cast<ULONG>(length), static_cast<char*>(data)};
    return ApiTransfer(s, &piece, length ? 1 : 0, Direction::kRecv);
}

void EncodeApiBlock(const ApiBlock& b, unsigned char* out) {
    out[0] = b.command;
    out[1] = b.subCommand;
    out[2] = b.status;
    out[3] = b.zero;
    // value goes out lowest byte first: 0x100000, a block of 1 MiB, becomes 00 00 10 00.
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(b.value >> (8 * i));
}

ApiBlock DecodeApiBlock(const unsigned char* in) {
    ApiBlock b;
    b.command = in[0];
    b.subCommand = in[1];
    b.status = in[2];
    b.zero = in[3];
    b.value = in[4] | (in[5] << 8) | (in[6] << 16) | (static_cast<unsigned int>(in[7]) << 24);
    return b;
}

bool ApiSendBlock(SOCKET s, const ApiBlock& block) {
    unsigned char raw[kApiBlockSize];
    EncodeApiBlock(block, raw);
    return ApiSend(s, raw, sizeof raw) == sizeof raw;
}

bool ApiRecvBlock(SOCKET s, ApiBlock* block) {
    unsigned char raw[kApiBlockSize];
    // On a short read *block keeps its old content, so callers may look at it only after true.
    if (ApiRecv(s, raw, sizeof raw) != sizeof raw) return false;
    *block = DecodeApiBlock(raw);
    return true;
}
