// Hostile print servers for the deadline tests, seen from the server's side.
//
// DripServer accepts on a free loopback port. On each connection it sends
// its prefix at once, then its drip text one byte per interval (the last
// byte again and again once the text is used up; an empty text sends
// nothing more), and reads at most readChunk bytes per interval (0: reads
// nothing). Every byte it sends resets a client's idle wait, so only an
// overall deadline ends the client's wait. A connection ends when the
// client goes or after the lifetime.
//
// FullBacklog listens with a backlog that one connection fills and never
// accepts: the kernel drops every later connection request, as a host that
// drops SYNs does.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A listening loopback socket on a free port, closed at the end.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof m_address;
        auto* a = reinterpret_cast<sockaddr*>(&m_address);
        if (m_listener >= 0 && ::bind(m_listener, a, sizeof m_address) == 0 && ::listen(m_listener, backlog) == 0 &&
            ::getsockname(m_listener, a, &len) == 0)
            m_port = ntohs(m_address.sin_port);
    }
    ~LoopbackListener() {
        if (m_listener >= 0) ::close(m_listener);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool Ok() const { return m_port > 0; }
    int Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }

protected:
    int m_listener = -1;
    sockaddr_in m_address{};
    int m_port = 0;
};

class DripServer : public LoopbackListener {
public:
    struct Script {
        std::string prefix;
        std::string drip;
        int intervalMs = 100;
        std::size_t readChunk = 1 << 20;
        int lifetimeMs = 5000;
    };

    explicit DripServer(Script script) : LoopbackListener(8), m_script(std::move(script)) {
        if (Ok()) m_thread = std::thread([this] { Loop(); });
    }
    ~DripServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Peer {
        int fd;
        Clock::time_point start;
        Clock::time_point next;
        std::size_t at = 0;  // drip bytes sent
    };

    void Accept(std::vector<Peer>& peers) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (!m_script.prefix.empty()) (void)!::send(fd, m_script.prefix.data(), m_script.prefix.size(), MSG_NOSIGNAL);
        const auto now = Clock::now();
        peers.push_back({fd, now, now + std::chrono::milliseconds(m_script.intervalMs)});
    }

    // One interval of a peer: false when it is to be closed.
    bool Tick(Peer& p) {
        if (Clock::now() - p.start > std::chrono::milliseconds(m_script.lifetimeMs)) return false;
        if (m_script.readChunk > 0) {
            std::vector<char> sink(m_script.readChunk);
            const ssize_t n = ::recv(p.fd, sink.data(), sink.size(), 0);
            if (n == 0) return false;
        } else {
            char probe;
            if (::recv(p.fd, &probe, 1, MSG_PEEK) == 0) return false;
        }
        if (!m_script.drip.empty()) {
            const std::size_t i = p.at < m_script.drip.size() ? p.at : m_script.drip.size() - 1;
            if (::send(p.fd, &m_script.drip[i], 1, MSG_NOSIGNAL) == 1) ++p.at;
        }
        p.next += std::chrono::milliseconds(m_script.intervalMs);
        return true;
    }

    void Loop() {
        std::vector<Peer> peers;
        while (!m_stop) {
            pollfd l{m_listener, POLLIN, 0};
            if (::poll(&l, 1, 5) > 0) Accept(peers);
            const auto now = Clock::now();
            for (std::size_t i = 0; i < peers.size();) {
                if (now >= peers[i].next && !Tick(peers[i])) {
                    ::close(peers[i].fd);
                    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                ++i;
            }
        }
        for (const Peer& p : peers) ::close(p.fd);
    }

    Script m_script;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class FullBacklog : public LoopbackListener {
public:
    FullBacklog() : LoopbackListener(0) {
        // The one connection the backlog holds; once it is queued, the queue is full.
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!Ok() || m_filler < 0 ||
            ::connect(m_filler, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) != 0)
            m_port = 0;
    }
    ~FullBacklog() {
        if (m_filler >= 0) ::close(m_filler);
    }

private:
    int m_filler = -1;
};
