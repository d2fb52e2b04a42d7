#include "tools/plotsrv/connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "submit/net/socket_helpers.h"

namespace {
constexpr int kStallLimitSeconds = 600;  // a peer that never goes away does not hold the server forever
}

void LiveConnections::Add(SOCKET s) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.insert(s);
    if (m_stopping) ::shutdown(s, SHUT_RDWR);
}

void LiveConnections::Remove(SOCKET s) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.erase(s);
}

void LiveConnections::StopAll() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    for (const SOCKET s : m_sockets) ::shutdown(s, SHUT_RDWR);
}

Connection::Connection(UniqueSocket s, const std::vector<Fault>& faults, LiveConnections* live)
    : m_socket(std::move(s)), m_faults(faults), m_live(live) {
    if (m_live) m_live->Add(m_socket.Get());
}

Connection::~Connection() {
    if (m_live) m_live->Remove(m_socket.Get());
}

// Overwrites the buffer from its start, so it may be called only when nothing unread is left. One
// receive may bring fewer bytes than fit; a failure leaves the buffer empty.
bool Connection::Refill() {
    const int n = SocketRecv(m_socket.Get(), m_buffer.data(), m_buffer.size());
    if (n <= 0) return false;
    m_begin = 0;
    m_end = static_cast<std::size_t>(n);
    return true;
}

// Fills all of length or fails. After a failure the part already read is in data and cannot be
// read again.
bool Connection::Read(void* data, std::size_t length) {
    auto* out = static_cast<std::uint8_t*>(data);
    while (length > 0) {
        if (m_begin == m_end) {
            // Big reads go straight to the caller; small ones through the buffer.
            if (length >= m_buffer.size()) {
                // Reached only with an empty buffer; otherwise these newer bytes would overtake
                // the buffered ones.
                const int n = SocketRecv(m_socket.Get(), out, length);
                if (n <= 0) return false;
                out += n;
                length -= static_cast<std::size_t>(n);
                continue;
            }
            if (!Refill()) return false;
        }
        const std::size_t take = std::min(length, m_end - m_begin);
        std::memcpy(out, m_buffer.data() + m_begin, take);
        m_begin += take;
        out += take;
        length -= take;
    }
    return true;
}

bool Connection::Write(const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const int n = SocketSend(m_socket.Get(), p, length);
        if (n <= 0) return false;
        if (m_sentTap) m_sentTap(p, static_cast<std::size_t>(n));
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

const Fault* Connection::FaultAt(FaultPlace place, long index) const {
    for (const Fault& f : m_faults) {
        if (f.kind == FaultKind::kSlow || f.place != place) continue;
        // For a tray fault the argument names the roll: 2 acts on index 2 alone, while a fault or
        // a caller without a number matches any roll.
        if (place == FaultPlace::kTray && f.arg >= 0 && index >= 0 && f.arg != index) continue;
        return &f;
    }
    return nullptr;
}

void Connection::Slow(FaultPlace place) const {
    const Fault* f = FindFault(m_faults, place, true);
    if (!f) return;
    // In steps, so that a server that stops need not wait out a long delay.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(f->arg < 0 ? 1000 : f->arg);
    while (!Stopping() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), end - std::chrono::steady_clock::now()));
}

void Connection::StopReading() {
    pollfd p{m_socket.Get(), POLLRDHUP, 0};
    for (int i = 0; i < kStallLimitSeconds * 10 && !Stopping(); ++i) {
        if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
    }
}

bool Connection::ReplyPacket(FaultPlace place, std::vector<std::uint8_t> reply, long index) {
    Slow(place);
    const Fault* f = FaultAt(place, index);
    if (!f) return Write(reply.data(), reply.size());
    switch (f->kind) {
        case FaultKind::kClose:
            return false;
        case FaultKind::kStopReading:
            StopReading();
            return false;
        case FaultKind::kRefuse:
        case FaultKind::kBusy:
        case FaultKind::kError:
            reply[1] = 0x00;
            break;
        case FaultKind::kWrongCode:
            reply[0] ^= 0x01;
            break;
        case FaultKind::kTooLarge: {
            // 253 body bytes: one more than a received packet may hold.
            reply.resize(4 + 253, 0);
            reply[2] = 253;
            reply[3] = 0;
            break;
        }
        case FaultKind::kShort: {
            const std::size_t announced = 4 + (reply[2] | (reply[3] << 8));
            const std::size_t keep = f->arg >= 0 ? static_cast<std::size_t>(f->arg) : announced / 2;
            Write(reply.data(), std::min(keep, reply.size()));
            return false;
        }
        case FaultKind::kSlow:
            break;
    }
    return Write(reply.data(), reply.size());
}

Connection::Replied Connection::ReplyBlock(FaultPlace place, std::uint8_t command, std::uint8_t sub,
                                           std::uint8_t status) {
    Slow(place);
    ApiBlock block{command, sub, status, 0, 0};
    const Fault* f = FaultAt(place);
    if (f) {
        switch (f->kind) {
            case FaultKind::kClose:
                return Replied::kEnded;
            case FaultKind::kStopReading:
                StopReading();
                return Replied::kEnded;
            case FaultKind::kRefuse:
                block.status = 0xEE;
                break;
            case FaultKind::kBusy:
                block.status = 0xF3;
                break;
            case FaultKind::kError:
                block.status = place == FaultPlace::kLpstat ? 0xE0 : 0x00;
                break;
            case FaultKind::kWrongCode:
                block.status = 0x00;
                break;
            case FaultKind::kTooLarge:
                block.value = 0xFFFFFFFF;
                break;
            case FaultKind::kShort: {
                unsigned char raw[kApiBlockSize];
                EncodeApiBlock(block, raw);
                Write(raw, f->arg >= 0 && f->arg < 8 ? static_cast<std::size_t>(f->arg) : 4);
                return Replied::kEnded;
            }
            case FaultKind::kSlow:
                break;
        }
    }
    unsigned char raw[kApiBlockSize];
    EncodeApiBlock(block, raw);
    if (!Write(raw, sizeof raw)) return Replied::kEnded;
    return block.status == status ? Replied::kAsAsked : Replied::kAltered;
}
