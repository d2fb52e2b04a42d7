// A private CUPS scheduler for one test: its own configuration and state
// folder, listening only on its own socket there (no TCP port, so nothing
// collides with other runs or the machine's scheduler), with CUPS_SERVER
// pointing at it for this process. Raw queues are added with lpadmin;
// file: device URIs are allowed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "require_tool.h"
#include "test_fs.h"

extern char** environ;

class PrivateCupsd {
public:
    static constexpr const char* kCupsd = "/usr/sbin/cupsd";
    static constexpr const char* kLpadmin = "/usr/sbin/lpadmin";
    static bool Installed() { return ::access(kCupsd, X_OK) == 0 && ::access(kLpadmin, X_OK) == 0; }

    PrivateCupsd() {
        for (const char* d : {"cache", "spool", "tmp", "log", "ssl"}) ::mkdir(m_dir.File(d).c_str(), 0700);
        WriteText(m_dir.File("cupsd.conf"),
                  "Listen " + Socket() +
                      "\nBrowsing No\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        const std::string d = m_dir.path();
        WriteText(m_dir.File("cups-files.conf"),
                  "ServerRoot " + d + "\nStateDir " + d + "\nCacheDir " + d + "/cache\nRequestRoot " + d +
                      "/spool\nTempDir " + d + "/tmp\nErrorLog " + d + "/log/error_log\nAccessLog " + d +
                      "/log/access_log\nPageLog " + d + "/log/page_log\nServerKeychain " + d +
                      "/ssl\nSandboxing Relaxed\n"
                      // A file: queue keeps what the filters made, for a test to read.
                      "FileDevice Yes\n");
        std::vector<std::string> args = {
            kCupsd, "-f", "-c", m_dir.File("cupsd.conf"), "-s", m_dir.File("cups-files.conf")};
        m_pid = Spawn(args);
        for (int i = 0; i < 500 && m_pid > 0 && !Ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Ready()) m_env = std::make_unique<ScopedEnv>("CUPS_SERVER", Socket().c_str());
    }
    ~PrivateCupsd() {
        m_env.reset();
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    bool Ok() const { return m_env != nullptr; }
    std::string Socket() const { return m_dir.File("cups.sock"); }

    // A raw queue (no driver), enabled and accepting jobs. A scheduler that
    // is not root refuses the schemes whose backend only root may run (lpd).
    bool AddQueue(const std::string& name, const std::string& deviceUri) {
        const pid_t pid = Spawn({kLpadmin, "-p", name, "-v", deviceUri, "-E"});
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    bool Ready() const {
        struct stat st {};
        return ::stat(Socket().c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    pid_t Spawn(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The child talks to this scheduler, whatever this process has set.
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("CUPS_SERVER=", 0) != 0) envText.emplace_back(*e);
        envText.push_back("CUPS_SERVER=" + Socket());
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_dir.File("out.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_dir.File("err.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    TempDir m_dir;
    pid_t m_pid = -1;
    std::unique_ptr<ScopedEnv> m_env;
};
