#include "hosts/vyrscan/preview.h"

#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/environment.h"

extern char** environ;

namespace {

std::string PreviewerProgram() {
    if (auto named = GetEnv("VYR_PELORIN"); named && !named->empty()) return *named;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("Pelorin") : (exe.parent_path() / "Pelorin").string();
}

}  // namespace

std::string StartPreviewer(const std::string& appDir, const std::string& path) {
    const std::string program = PreviewerProgram();
    // The arguments go as they are: no shell sees the file's name.
    std::vector<std::string> args = {program, "-d", appDir, path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Nobody waits for the previewer: it is not left a zombie of ours.
    signal(SIGCHLD, SIG_IGN);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return "--preview: cannot start " + program + ": " + std::strerror(rc);
    return {};
}
