// A private plotsrv for one test: free ports, its own spool folder, the
// ports handed to this process through VYR_PORT_*, stopped afterwards.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_fs.h"

extern char** environ;

class Plotsrv {
public:
    // extra: more plotsrv options ("--fault", "close@data:10", "--settings", path …).
    explicit Plotsrv(std::vector<std::string> extra = {}, bool discard = false) {
        std::vector<std::string> args = {VYR_BINARY_DIR "/bin/plotsrv", "--status-port", "0", "--print-port", "0",
                                         "--api-port", "0", "--ports-file", m_dir.File("ports"),
                                         "--spool", Spool(), "--wire"};
        if (discard) args.push_back("--discard");
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_dir.File("plotsrv.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_dir.File("plotsrv.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 500 && m_pid > 0 && !ReadPorts(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Ok()) {
            m_env.push_back(std::make_unique<ScopedEnv>("VYR_PORT_STATUS", std::to_string(m_status).c_str()));
            m_env.push_back(std::make_unique<ScopedEnv>("VYR_PORT_PRINT", std::to_string(m_print).c_str()));
            m_env.push_back(std::make_unique<ScopedEnv>("VYR_PORT_API", std::to_string(m_api).c_str()));
        }
    }
    ~Plotsrv() { Stop(); }
    // SIGTERM, then the wait status of its end (-1 when it was not running).
    int Stop() {
        if (m_pid <= 0) return -1;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }
    Plotsrv(const Plotsrv&) = delete;
    Plotsrv& operator=(const Plotsrv&) = delete;

    bool Ok() const { return m_status > 0; }
    int StatusPort() const { return m_status; }
    int PrintPort() const { return m_print; }
    int ApiPort() const { return m_api; }
    std::string Spool() const { return m_dir.File("spool"); }
    std::string JobFile(int id, const char* ext) const {
        char name[32];
        // The id is padded to four digits: 7 with "ini" gives "/job-0007.ini".
        std::snprintf(name, sizeof name, "/job-%04d.%s", id, ext);
        return Spool() + name;
    }
    std::string Dir() const { return m_dir.path(); }
    // Waits until the server has written the job's record (it ends after the reply).
    std::string JobRecord(int id) const {
        // A missing file and an empty one both read as "", so either means another try. After
        // about 3 seconds the result is empty.
        for (int i = 0; i < 300; ++i) {
            const std::string text = ReadText(JobFile(id, "ini"));
            if (!text.empty()) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    // Takes key=value lines and skips others; "print=40001" splits at index 5 and sets m_print to
    // 40001. While the file does not exist nothing is read and the result is false, so the
    // constructor can call this repeatedly.
    bool ReadPorts() {
        std::ifstream in(m_dir.File("ports"));
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const int port = std::atoi(line.c_str() + eq + 1);
            if (line.compare(0, eq, "status") == 0) m_status = port;
            if (line.compare(0, eq, "print") == 0) m_print = port;
            if (line.compare(0, eq, "api") == 0) m_api = port;
        }
        return m_status > 0 && m_print > 0 && m_api > 0;
    }

    // Declared first so that it is destroyed last, and ready when the constructor builds its
    // paths.
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_status = 0, m_print = 0, m_api = 0;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};
