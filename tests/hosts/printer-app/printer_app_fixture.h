// A private vyr-printer-app for one test: its own state and spool folders,
// the port it chose read from its port file, plotsrv's ports handed down
// through VYR_PORT_* (start the Plotsrv first), stopped afterwards. IPP
// requests go through ipptool with a test file written here.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "test_fs.h"

extern char** environ;

inline constexpr const char* kIpptool = "/usr/bin/ipptool";

class PrinterApp {
public:
    // options: more server options (NAME=VALUE).
    explicit PrinterApp(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {VYR_BINARY_DIR "/bin/vyr-printer-app", "server"};
        for (const std::string& o : {"state-directory=" + m_dir.File("state"), "port-file=" + m_dir.File("port"),
                                     "log-file=" + m_dir.File("app.log"), std::string("log-level=info")})
            args.insert(args.end(), {"-o", o});
        for (const std::string& o : options) args.insert(args.end(), {"-o", o});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_dir.File("app.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_dir.File("app.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 1000 && m_pid > 0 && m_port == 0; ++i) {
            m_port = std::atoi(ReadText(m_dir.File("port")).c_str());
            if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PrinterApp() { Stop(); }
    PrinterApp(const PrinterApp&) = delete;
    PrinterApp& operator=(const PrinterApp&) = delete;

    // SIGTERM, SIGKILL after 20 s (the framework waits for active jobs).
    void Stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 2000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::kill(m_pid, 0) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        // A sanitizer build's findings in the server would go unseen otherwise.
        const std::string err = ReadText(m_dir.File("app.err"));
        if (err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos)
            ADD_FAILURE() << "vyr-printer-app: " << err;
    }

    bool Ok() const { return m_port > 0; }
    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    int Port() const { return m_port; }
    std::string Dir() const { return m_dir.path(); }
    std::string Log() const { return ReadText(m_dir.File("app.log")); }
    std::string PrinterUri(const std::string& name) const {
        return "ipp://localhost:" + std::to_string(m_port) + "/ipp/print/" + name;
    }

    // The standard add sub-command, against this server only.
    ProgramResult AddPrinter(const std::string& name, const std::string& deviceUri) const {
        return RunProgram({VYR_BINARY_DIR "/bin/vyr-printer-app", "add", "-u",
                           "ipp://localhost:" + std::to_string(m_port) + "/ipp/system", "-d", name, "-m", "vyr_plotter",
                           "-v", deviceUri},
                          {}, 30);
    }

    // One ipptool request; body is the test's operation and attributes.
    ProgramResult Ipp(const std::string& printer, const std::string& body, const std::string& file = {}) const {
        // A file of its own: requests may run side by side.
        const std::string test = m_dir.File("request-" + std::to_string(++m_requests) + ".test");
        WriteText(test, "{\n" + body + "\n}\n");
        std::vector<std::string> args = {kIpptool, "-tv", "-T", "10"};
        if (!file.empty()) args.insert(args.end(), {"-f", file});
        args.insert(args.end(), {PrinterUri(printer), test});
        return RunProgram(args, {}, 40);
    }

    // Print-Job of file; extra: more attribute lines.
    ProgramResult PrintJob(const std::string& printer, const std::string& file, const std::string& format,
                           const std::string& extra = {}) const {
        return Ipp(printer,
                   "OPERATION Print-Job\nGROUP operation-attributes-tag\n" + Head() +
                       "ATTR name requesting-user-name alice\nATTR name job-name drawing-42\n"
                       "ATTR mimeMediaType document-format " +
                       format + "\n" + extra + "FILE $filename\n",
                   file);
    }

    // The job's attributes now.
    std::map<std::string, std::string> Job(const std::string& printer, int jobId) const {
        return Attributes(JobOperation(printer, "Get-Job-Attributes", jobId).out);
    }

    // The job's state once it ended (or after 20 s): "completed", "aborted", …
    std::map<std::string, std::string> FinalJob(const std::string& printer, int jobId) const {
        std::map<std::string, std::string> attrs;
        for (int i = 0; i < 200; ++i) {
            attrs = Job(printer, jobId);
            const std::string& state = attrs["job-state"];
            if (state == "completed" || state == "aborted" || state == "canceled") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return attrs;
    }

    // An operation on one job (Get-Job-Attributes, Cancel-Job, …) as alice.
    ProgramResult JobOperation(const std::string& printer, const std::string& operation, int jobId) const {
        return Ipp(printer, "OPERATION " + operation + "\nGROUP operation-attributes-tag\n" + Head() +
                                "ATTR integer job-id " + std::to_string(jobId) +
                                "\nATTR name requesting-user-name alice\n");
    }

    std::map<std::string, std::string> PrinterAttributes(const std::string& printer) const {
        return Attributes(
            Ipp(printer, "OPERATION Get-Printer-Attributes\nGROUP operation-attributes-tag\n" + Head()).out);
    }

    // "name (type) = value" lines of ipptool -tv; the first of each name.
    static std::map<std::string, std::string> Attributes(const std::string& out) {
        std::map<std::string, std::string> attrs;
        std::size_t at = 0;
        while (at < out.size()) {
            std::size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            at = end + 1;
            const std::size_t open = line.find(" ("), eq = line.find(") = ");
            if (open == std::string::npos || eq == std::string::npos || eq < open) continue;
            std::size_t name = line.find_first_not_of(' ');
            attrs.emplace(line.substr(name, open - name), line.substr(eq + 4));
        }
        return attrs;
    }

private:
    static std::string Head() {
        return "ATTR charset attributes-charset utf-8\nATTR naturalLanguage attributes-natural-language en\n"
               "ATTR uri printer-uri $uri\n";
    }

    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    mutable std::atomic<int> m_requests{0};
};
