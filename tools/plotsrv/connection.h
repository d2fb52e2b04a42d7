// One accepted connection of plotsrv: buffered reads, whole writes, and the
// faults that act on a reply.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/net/socket.h"
#include "tools/plotsrv/faults.h"

// The connections being served, so that a server that stops can end them
// (their reads see the end of the stream, their waits end) and wait for them.
class LiveConnections {
public:
    void Add(SOCKET s);
    void Remove(SOCKET s);
    void StopAll();
    bool Stopping() const { return m_stopping; }

private:
    std::mutex m_mutex;
    std::set<SOCKET> m_sockets;
    std::atomic<bool> m_stopping{false};
};

class Connection {
public:
    Connection(UniqueSocket s, const std::vector<Fault>& faults, LiveConnections* live = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Every byte sent goes to tap too (the wire log).
    void SetSentTap(std::function<void(const std::uint8_t*, std::size_t)> tap) { m_sentTap = std::move(tap); }

    // false at the end of the stream or on an error.
    bool Read(void* data, std::size_t length);
    bool Write(const void* data, std::size_t length);
    // Hands the next length bytes to take in the pieces they arrive in,
    // without copying them; false when the stream ends first.
    template <typename Take>
    bool Consume(std::size_t length, Take take) {
        while (length > 0) {
            if (m_begin == m_end && !Refill()) return false;
            const std::size_t n = std::min(length, m_end - m_begin);
            take(m_buffer.data() + m_begin, n);
            m_begin += n;
            length -= n;
        }
        return true;
    }

    // Sends reply, or what a fault at place makes of it. false when the
    // connection must end (closed, stalled, cut short).
    bool ReplyPacket(FaultPlace place, std::vector<std::uint8_t> reply, long index = -1);
    // The API protocol's reply block, as asked or altered by a fault at place.
    enum class Replied { kAsAsked, kAltered, kEnded };
    Replied ReplyBlock(FaultPlace place, std::uint8_t command, std::uint8_t sub, std::uint8_t status);

    const Fault* FaultAt(FaultPlace place, long index = -1) const;
    void Slow(FaultPlace place) const;
    // Holds the connection without reading until the peer goes away.
    void StopReading();

private:
    bool Refill();

    bool Stopping() const { return m_live && m_live->Stopping(); }

    UniqueSocket m_socket;
    const std::vector<Fault>& m_faults;
    LiveConnections* m_live;
    std::function<void(const std::uint8_t*, std::size_t)> m_sentTap;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(1 << 20);
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};
