// plotsrv: a print server emulator for tests and demos. See README.md.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/ports.h"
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
    "usage: plotsrv [--settings FILE] [--spool DIR] [--discard] [--wire]\n"
    "               [--status-port N] [--print-port N] [--api-port N] [--bind ADDR]\n"
    "               [--ports-file FILE] [--fault KIND@WHERE[:N]]...\n"
    "       plotsrv --inspect JOB\n"
    "       plotsrv --version\n";

// The whole text must be a number: "80x" leaves end at the "x" and fails. A number too big for
// long is clamped by strtol and fails the range test. 0 is allowed and lets the system choose a
// port, which Listen then reports.
bool ParsePort(const char* text, int* port) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 0 || v > 65535) return false;
    *port = static_cast<int>(v);
    return true;
}

// 0 go on, else the exit code.
int ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Tested after the options without a value and before those with one, so value() cannot
        // step past the end of argv.
        const bool hasValue = i + 1 < argc;
        // Moves i on to the value, so it may be called just once per option.
        auto value = [&]() { return argv[++i]; };
        if (a == "--discard") o->discard = true;
        else if (a == "--wire") o->wire = true;
        else if (a == "--help") { std::fputs(kUsage, stdout); return 1; }
        else if (!hasValue) { std::fprintf(stderr, "plotsrv: %s needs a value\n%s", a.c_str(), kUsage); return 2; }
        else if (a == "--settings") o->settingsFile = value();
        else if (a == "--spool") o->spool = value();
        else if (a == "--bind") o->bind = value();
        else if (a == "--ports-file") o->portsFile = value();
        else if (a == "--inspect") o->inspect = value();
        else if (a == "--fault") {
            // Kept in a variable because the error message needs the text again, and a second
            // value() would take the next argument.
            const char* text = value();
            const auto f = ParseFault(text);
            if (!f) { std::fprintf(stderr, "plotsrv: bad fault \"%s\"\n", text); return 2; }
            o->faults.push_back(*f);
        } else if (a == "--status-port" || a == "--print-port" || a == "--api-port") {
            // Index into ports: 0 status, 1 print, 2 api.
            const int which = a == "--status-port" ? 0 : a == "--print-port" ? 1 : 2;
            if (!ParsePort(value(), &o->ports[which])) { std::fprintf(stderr, "plotsrv: bad port\n"); return 2; }
        } else {
            std::fprintf(stderr, "plotsrv: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    return 0;
}

// Returns an empty socket on failure. On success *actual is the port really bound, which differs
// from port when that is 0.
UniqueSocket Listen(const std::string& bind, int port, int* actual) {
    UniqueSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return s;
    // Lets a restarted server bind its port again while old connections are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<unsigned short>(port));
    // Takes a dotted IPv4 address; a host name such as "localhost" is turned down.
    if (::inet_pton(AF_INET, bind.c_str(), &at.sin_addr) != 1) return UniqueSocket();
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(s.Get(), 64) != 0)
        return UniqueSocket();
    // Asks the system for the bound address, since at still holds the requested port, perhaps 0.
    socklen_t len = sizeof at;
    ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&at), &len);
    *actual = ntohs(at.sin_port);
    return s;
}

// Written whole under a temporary name, so a reader never sees half of it.
bool WritePortsFile(const std::string& path, const int* ports) {
    // Lies beside the target, because rename replaces a file in one step only within one file
    // system.
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "status=%d\nprint=%d\napi=%d\n", ports[0], ports[1], ports[2]);
    // Buffered text may reach the disk only at fclose, so a full disk can show up here. The file
    // is then not renamed into place.
    if (std::fclose(f) != 0) return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

using Serve = void (*)(UniqueSocket, const ServerContext&);

// Sets everything up before it accepts a connection, then loops in poll and starts a thread per
// peer. A setup failure returns 2.
int Run(const Options& o) {
    ServerContext ctx;
    std::string error;
    if (!LoadSettings(o.settingsFile, &ctx.settings, &error)) {
        std::fprintf(stderr, "plotsrv: %s\n", error.c_str());
        return 2;
    }
    ctx.faults = o.faults;
    // An existing folder is fine. Nothing is written when discarding, so no folder is needed then.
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
        listeners[i] = Listen(o.bind, o.ports[i], &actual[i]);
        if (!listeners[i]) {
            std::fprintf(stderr, "plotsrv: cannot listen on %s:%d: %s\n", o.bind.c_str(), o.ports[i], std::strerror(errno));
            return 2;
        }
    }
    // Comes after all three ports listen: a test that waits for this file can connect at once, as
    // the system queues connections until the loop accepts them.
    if (!o.portsFile.empty() && !WritePortsFile(o.portsFile, actual)) {
        std::fprintf(stderr, "plotsrv: cannot write %s\n", o.portsFile.c_str());
        return 2;
    }
    std::printf("plotsrv: status=%d print=%d api=%d\n", actual[0], actual[1], actual[2]);
    // Output to a pipe is buffered in blocks; without the flush a parent process waiting for the
    // port line would not see it.
    std::fflush(stdout);
    pollfd fds[3];
    for (int i = 0; i < 3; ++i) fds[i] = {listeners[i].Get(), POLLIN, 0};
    for (;;) {
        if (::poll(fds, 3, -1) < 0) {
            // A signal that interrupts poll is no reason to stop.
            if (errno == EINTR) continue;
            return 2;
        }
        for (int i = 0; i < 3; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            UniqueSocket peer(::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) continue;
            // The client's connect has already succeeded. Leaving the scope destroys peer, so the
            // client sees its connection close without a reply.
            if (const Fault* f = FindFault(ctx.faults, FaultPlace::kConnect); f && f->kind == FaultKind::kRefuse) continue;
            // The thread owns the socket but shares ctx by reference with the other sessions, so
            // ctx is not changed once this loop runs.
            std::thread(serve[i], std::move(peer), std::cref(ctx)).detach();
        }
    }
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
