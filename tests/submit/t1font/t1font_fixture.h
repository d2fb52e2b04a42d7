// What the stamp font tests share: a conversion with its output captured,
// outside tools run on a program, and the font set-up of font_env.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "font_env.h"
#include "submit/t1font/t1font.h"
#include "test_fs.h"

struct Conversion {
    int result = 0;
    Type1FontName name;
    std::string program;
    std::string out;  // standard output: the enumeration's dump
    std::string err;  // standard error: the downloading's trace
};

inline Conversion Convert(const std::string& characters, const char* face, int style) {
    Conversion c;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.result = ConvertStampFont(characters, face, style, c.name);
    std::fflush(stdout);
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    c.program = std::string(FontBufferText());
    return c;
}

// Whether a tool is on PATH; under CI its absence fails the test.
#define VYR_REQUIRE_TOOL(tool)                                                              \
    do {                                                                                    \
        if (std::system("command -v " tool " >/dev/null 2>&1") != 0) {                      \
            if (std::getenv("CI") != nullptr) FAIL() << tool " is missing (install-deps.sh)"; \
            GTEST_SKIP() << tool " is missing";                                             \
        }                                                                                   \
    } while (0)

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}
