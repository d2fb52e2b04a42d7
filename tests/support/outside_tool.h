// Tests that need something from outside the project: a program, a
// locale, a kernel feature. What is missing fails the test when CI is set
// (an install step is missing and CI must show it) and skips it on a
// developer's machine.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace outside_tool {

inline bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::string_view(ci) != "0" && std::string_view(ci) != "false";
}

// An executable of that name in a folder of PATH.
inline bool OnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos) return false;
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// The first of the programs that is not on PATH, or "".
inline std::string FirstMissing(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (!OnPath(name)) return std::string(name);
    return "";
}

}  // namespace outside_tool

// Fails (CI) or skips (elsewhere) the current test unless what is described
// is present; returns from the function like GTEST_SKIP.
#define VYR_REQUIRE_SETUP(present, what)                                                             \
    do {                                                                                             \
        if (!(present)) {                                                                            \
            if (outside_tool::UnderCi()) GTEST_FAIL() << (what) << " is missing (scripts/install-deps.sh)"; \
            GTEST_SKIP() << (what) << " is missing: run scripts/install-deps.sh";                   \
        }                                                                                            \
    } while (0)

// What the machine does not allow (a capability a chroot or a container
// withholds): no package brings it, so the test is skipped, with the reason.
#define VYR_REQUIRE_CAPABILITY(allowed, what)                                  \
    do {                                                                       \
        if (!(allowed)) GTEST_SKIP() << "this machine does not allow it: " << (what); \
    } while (0)

// The same for programs run by the test, by name.
#define VYR_REQUIRE_TOOLS(...)                                                                  \
    do {                                                                                        \
        const std::string missingTool = outside_tool::FirstMissing({__VA_ARGS__});              \
        VYR_REQUIRE_SETUP(missingTool.empty(), "the program " + missingTool);                   \
    } while (0)
