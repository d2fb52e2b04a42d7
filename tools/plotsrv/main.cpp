// plotsrv: a print server emulator for tests and demos. See README.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/ports.h"
#include "tools/plotsrv/connection.h"
#include "tools/plotsrv/inspect.h"
#include "tools/plotsrv/sessions.h"
#include "vyr_version.h"

namespace {

struct Options {
    std::string settingsFile;
    std::string spool = "plotsrv-spool";
    std::string bind = "127.0.0.1";
    std::string portsFile;
    // The order status, print, api holds for each array of three here: the option index, the serve
    // table, the listeners and the ports file.
    int ports[3] = {PortStatus(), PortPrint(), PortApi()};
    bool discard = false;
    bool wire = false;
    std::vector<Fault> faults;
    std::string inspect;
};

constexpr const char* kUsage =
    "Usage: plotsrv [OPTION]...\n"
    "  or:  plotsrv --inspect JOB\n"
    "  or:  plotsrv --help | --version\n"
    "\n"
    "Serves the print server's packet protocol (status and print channels) and its API\n"
    "protocol, stores each job received with its document record, and answers status\n"
    "and specification requests; --inspect lists what a stored job holds.\n"
    "\n"
    "  --settings FILE      the status and specification answered (default: built in)\n"
    "  --spool DIR          where the jobs are stored (made if missing; default plotsrv-spool)\n"
    "  --discard            store nothing; only the line per job on standard output\n"
    "  --wire               also store every byte received (job-NNNN.wire) and sent (.sent)\n"
    "  --status-port N      the status channel's port (default 7235; 0: a free one)\n"
    "  --print-port N       the print channel's port (default 7236; 0: a free one)\n"
    "  --api-port N         the API protocol's port (default 8000; 0: a free one)\n"
    "  --bind ADDR          the address listened on (default 127.0.0.1)\n"
    "  --ports-file FILE    after listening, write status=P, print=P, api=P into FILE\n"
    "  --fault KIND@WHERE[:N]  a fault to inject (see tools/plotsrv/README.md)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "SIGINT and SIGTERM stop it; jobs still open are recorded incomplete.\n"
    "Exit status: 0 stopped by a signal, or the job listed; 1 the job could not be\n"
    "read; 2 a bad command line or settings file, or a port or spool folder not taken.\n"
    "\n"
    "Environment: VYR_PORT_STATUS, VYR_PORT_PRINT, VYR_PORT_API the default ports.\n";

bool ParsePort(const char* text, int* port) {
    if (*text == '\0') return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 0 || v > 65535) return false;
    *port = static_cast<int>(v);
    return true;
}

bool TakesValue(const std::string& a) {
    for (const char* name : {"--settings", "--spool", "--bind", "--ports-file", "--inspect", "--fault", "--status-port",
                             "--print-port", "--api-port"})
        if (a == name) return true;
    return false;
}

// 0 go on, else the exit code.
int ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--discard")
            o->discard = true;
        else if (a == "--wire")
            o->wire = true;
        else if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 1;
        } else if (!TakesValue(a)) {
            std::fprintf(stderr, "plotsrv: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "plotsrv: %s needs a value\n%s", a.c_str(), kUsage);
            return 2;
        } else {
            const char* value = argv[++i];
            if (a == "--settings")
                o->settingsFile = value;
            else if (a == "--spool")
                o->spool = value;
            else if (a == "--bind")
                o->bind = value;
            else if (a == "--ports-file")
                o->portsFile = value;
            else if (a == "--inspect")
                o->inspect = value;
            else if (a == "--fault") {
                const auto f = ParseFault(value);
                if (!f) {
                    std::fprintf(stderr, "plotsrv: bad fault \"%s\" (KIND@WHERE[:N], or slow[:MS]; see README.md)\n",
                                 value);
                    return 2;
                }
                o->faults.push_back(*f);
            } else {
                const int which = a == "--status-port" ? 0 : a == "--print-port" ? 1 : 2;
                if (!ParsePort(value, &o->ports[which])) {
                    std::fprintf(stderr, "plotsrv: bad port \"%s\" for %s (0 to 65535)\n", value, a.c_str());
                    return 2;
                }
            }
        }
    }
    return 0;
}

// A listening socket, or an invalid one with *error saying why.
UniqueSocket Listen(const std::string& bind, int port, int* actual, std::string* error) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<unsigned short>(port));
    if (::inet_pton(AF_INET, bind.c_str(), &at.sin_addr) != 1) {
        *error = "not an IPv4 address";
        return UniqueSocket();
    }
    UniqueSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) {
        *error = std::strerror(errno);
        return s;
    }
    const int one = 1;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(s.Get(), 64) != 0) {
        *error = std::strerror(errno);  // before the close can change it
        return UniqueSocket();
    }
    socklen_t len = sizeof at;
    ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&at), &len);
    *actual = ntohs(at.sin_port);
    return s;
}

// Written whole under a temporary name, so a reader never sees half of it.
// false with *error saying why.
bool WritePortsFile(const std::string& path, const int* ports, std::string* error) {
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    std::fprintf(f, "status=%d\nprint=%d\napi=%d\n", ports[0], ports[1], ports[2]);
    if (std::fclose(f) != 0) {
        *error = std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

using Serve = void (*)(UniqueSocket, const ServerContext&);

// SIGTERM and SIGINT end the accept loop through this pipe.
int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char c = 0;
    (void)!::write(g_stopPipe[1], &c, 1);
}

bool CatchStopSignals() {
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    ::sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

// The connection threads: each is joined, the finished ones as new ones
// come and the rest when the server stops, so none outlives what it serves.
class Workers {
public:
    ~Workers() { JoinAll(); }
    void Start(Serve serve, UniqueSocket peer, const ServerContext& ctx) {
        JoinFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({std::thread(
                                 [serve, &ctx, done](UniqueSocket s) {
                                     serve(std::move(s), ctx);
                                     *done = true;
                                 },
                                 std::move(peer)),
                             done});
    }
    void JoinAll() {
        for (auto& w : m_threads) w.thread.join();
        m_threads.clear();
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void JoinFinished() {
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (!*it->done) {
                ++it;
                continue;
            }
            it->thread.join();
            it = m_threads.erase(it);
        }
    }
    std::vector<Worker> m_threads;
};

int Run(const Options& o) {
    LiveConnections live;
    ServerContext ctx;
    ctx.live = &live;
    std::string error;
    if (!LoadSettings(o.settingsFile, &ctx.settings, &error)) {
        std::fprintf(stderr, "plotsrv: %s\n", error.c_str());
        return 2;
    }
    ctx.faults = o.faults;
    if (!o.discard && ::mkdir(o.spool.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "plotsrv: cannot make %s: %s\n", o.spool.c_str(), std::strerror(errno));
        return 2;
    }
    JobStore store(o.spool, o.discard, o.wire);
    ctx.store = &store;
    const Serve serve[3] = {ServeStatusChannel, ServePrintChannel, ServeApi};
    UniqueSocket listeners[3];
    int actual[3] = {};
    for (int i = 0; i < 3; ++i) {
        listeners[i] = Listen(o.bind, o.ports[i], &actual[i], &error);
        if (!listeners[i]) {
            std::fprintf(stderr, "plotsrv: cannot listen on %s:%d: %s\n", o.bind.c_str(), o.ports[i], error.c_str());
            return 2;
        }
    }
    if (!CatchStopSignals()) {
        std::fprintf(stderr, "plotsrv: cannot catch the stop signals: %s\n", std::strerror(errno));
        return 2;
    }
    if (!o.portsFile.empty() && !WritePortsFile(o.portsFile, actual, &error)) {
        std::fprintf(stderr, "plotsrv: cannot write %s: %s\n", o.portsFile.c_str(), error.c_str());
        return 2;
    }
    std::printf("plotsrv: status=%d print=%d api=%d\n", actual[0], actual[1], actual[2]);
    std::fflush(stdout);
    // Declared after everything the threads use, so they are joined before it goes.
    Workers workers;
    pollfd fds[4];
    for (int i = 0; i < 3; ++i) fds[i] = {listeners[i].Get(), POLLIN, 0};
    fds[3] = {g_stopPipe[0], POLLIN, 0};
    int result = 0;
    for (;;) {
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "plotsrv: poll: %s\n", std::strerror(errno));
            result = 2;
            break;
        }
        if (fds[3].revents & POLLIN) break;
        for (int i = 0; i < 3; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            UniqueSocket peer(::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) continue;
            if (const Fault* f = FindFault(ctx.faults, FaultPlace::kConnect); f && f->kind == FaultKind::kRefuse)
                continue;
            workers.Start(serve[i], std::move(peer), ctx);
        }
    }
    // The connections still open end as if their peers had gone; their jobs are recorded incomplete.
    live.StopAll();
    workers.JoinAll();
    return result;
}

}  // namespace

// SIGPIPE is ignored because writing to a connection that the peer has closed would otherwise end
// the whole server; the write now fails in its own session.
int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv, "plotsrv")) return 0;
    ::signal(SIGPIPE, SIG_IGN);
    Options o;
    // ParseArgs returns 1 for --help, which is a success for the caller, so it becomes exit code
    // 0.
    if (const int rc = ParseArgs(argc, argv, &o); rc != 0) return rc == 1 ? 0 : rc;
    if (!o.inspect.empty()) return InspectJob(o.inspect, stdout);
    return Run(o);
}
