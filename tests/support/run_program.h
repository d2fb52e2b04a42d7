// Runs a program of the build with this process's environment and returns
// its exit status and standard output (standard error kept apart).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_fs.h"

extern char** environ;

struct ProgramResult {
    int status = -1;  // the exit status, or -1 when it did not exit normally
    std::string out, err;
    bool timedOut = false;  // killed after the time it was given
};

// argv[0] is the program's path (a link of the build names a mode). With
// seconds > 0 a program still running after that long is killed (a hang
// guard: timedOut is then set).
inline ProgramResult RunProgram(std::vector<std::string> args, const std::string& workDir = {}, int seconds = 0) {
    TempDir io;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, io.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    ProgramResult r;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; seconds > 0 && (done = ::waitpid(pid, &status, WNOHANG)) == 0; waited += 10) {
        if (waited >= seconds * 1000) {
            ::kill(pid, SIGKILL);
            r.timedOut = true;
            break;
        }
        ::usleep(10 * 1000);
    }
    if (done != pid) done = ::waitpid(pid, &status, 0);
    if (done == pid && !r.timedOut && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = ReadText(io.File("out"));
    r.err = ReadText(io.File("err"));
    return r;
}

inline std::string BuildProgram(const char* name) { return std::string(VYR_BINARY_DIR "/bin/") + name; }
