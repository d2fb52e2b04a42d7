// The socket helpers of both protocols.
//
// Packet protocol framing: byte 0 command, byte 1 sub-code, bytes 2-3 the
// body length (little-endian); command 0x20 (and 0x30 on the print channel
// when sending) uses bytes 1-3 as a 24-bit length. A received packet is at
// most 256 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net/socket.h"

inline constexpr int kMaxRecvPacket = 256;
inline constexpr int kRequestCapacity = 256;
inline constexpr int kJobDocCapacity = 932;
inline constexpr int kDataPacketCapacity = 8192;

// Results of the packet senders and RecvPacket.
inline constexpr int kPacketOk = 0;
inline constexpr int kPacketError = 1;
inline constexpr int kPacketShort = 2;

// Total size (header + body) of a packet as sent on the print channel,
// the status channel, and as received.
std::size_t PrintPacketSize(const unsigned char* header);
std::size_t StatusPacketSize(const unsigned char* header);
std::size_t RecvPacketBodyLength(const unsigned char* header);

// Print channel / status channel: 0 sent, 1 error or too large for capacity,
// 2 fewer bytes went out.
int RipSockSend1Packet(SOCKET s, const unsigned char* packet, int capacity);
int SendStatusPacket(SOCKET s, const unsigned char* packet, int capacity);
// Receives one packet into buffer (256 bytes): 0, 1 error or too large, 2 short.
int RecvPacket(SOCKET s, unsigned char* buffer);

// Blocking loops with 1-second retries of calls that move nothing (more than
// 50 in a row give up): 1 on a socket error, else 0 with *done bytes moved.
int SendAll(SOCKET s, const void* data, std::size_t length, std::size_t* done);
int RecvAll(SOCKET s, void* data, std::size_t length, std::size_t* done);
// SendAll of several buffers in one gathering call each time (the array is
// advanced as bytes go out).
int SendAllBuffers(SOCKET s, WSABUF* buffers, DWORD count, std::size_t* done);

// API protocol: a connected socket or -1 (messages on resolution failures).
SOCKET ApiConnect(const char* host, unsigned short port);
void ApiClose(SOCKET s);
// Loops of calls that wait at most 5 ms each (9999 without progress give up): bytes moved.
std::size_t ApiSend(SOCKET s, const void* data, std::size_t length);
std::size_t ApiRecv(SOCKET s, void* data, std::size_t length);
// ApiSend of several buffers in gathering calls (the array is advanced).
std::size_t ApiSendBuffers(SOCKET s, WSABUF* buffers, DWORD count);

// The API protocol's 8-byte command block.
struct ApiBlock {
    unsigned char command = 0;
    unsigned char subCommand = 0;
    unsigned char status = 0;
    unsigned char zero = 0;
    unsigned int value = 0;
};
inline constexpr std::size_t kApiBlockSize = 8;
void EncodeApiBlock(const ApiBlock& block, unsigned char* out);
ApiBlock DecodeApiBlock(const unsigned char* in);
// Sends / receives one block whole: true when all 8 bytes moved.
bool ApiSendBlock(SOCKET s, const ApiBlock& block);
bool ApiRecvBlock(SOCKET s, ApiBlock* block);

// Winsock use counters of the two protocols: the packet protocol starts and
// stops per operation; the API protocol starts once per process.
bool ApiLibraryStarted();

// Wait steps and limits (milliseconds). VYR_NET_RETRY_MS, VYR_NET_POLL_MS,
// VYR_NET_CONNECT_MS and VYR_NET_DEADLINE_MS set them from outside.
struct NetWaits {
    int retryMs = 1000;    // SendAll/RecvAll after a call that moved nothing
    int maxRetries = 50;
    int pollMs = 5;        // ApiSend/ApiRecv: the longest wait of one call
    int maxPolls = 9999;   // ApiSend/ApiRecv give up after pollMs * maxPolls without progress
    int connectMs = 5000;  // a host that does not answer the connection request
    // One query, or one step of a job (the open, up to 1 MiB of data, the
    // close), however often the peer moves a byte: no longer than a peer
    // that moves nothing at all is waited for.
    int deadlineMs = 50000;
};
void SetNetWaitsForTest(const NetWaits& waits);
const NetWaits& GetNetWaits();

// The deadline of one query or job step on this thread, from its making to
// its end; an inner one never ends later than the outer.
class NetDeadline {
public:
    NetDeadline();
    ~NetDeadline();
    NetDeadline(const NetDeadline&) = delete;
    NetDeadline& operator=(const NetDeadline&) = delete;

private:
    std::int64_t m_outer;
};
// Milliseconds left of this thread's deadline (INT_MAX without one), 0 once it passed.
int DeadlineLeftMs();
// The connect timeout, bounded by what is left of the deadline.
int ConnectTimeoutMs();

// How this thread's last transfer loop ended.
enum class TransferEnd {
    kDone,      // all bytes moved
    kError,     // a socket error (WSAGetLastError)
    kClosed,    // the peer closed the stream
    kIdle,      // nothing moved for the idle limit
    kDeadline,  // the deadline passed
};
TransferEnd LastTransferEnd();
