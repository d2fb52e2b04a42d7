// Runs a program of the build with this process's environment and returns
// its exit status and standard output (standard error kept apart).
#pragma once

#include <fcntl.h>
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
};

// argv[0] is the program's path (a link of the build names a mode).
inline ProgramResult RunProgram(std::vector<std::string> args, const std::string& workDir = {}) {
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
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = ReadText(io.File("out"));
    r.err = ReadText(io.File("err"));
    return r;
}

inline std::string BuildProgram(const char* name) { return std::string(VYR_BINARY_DIR "/bin/") + name; }
