/*
 * Wraps the C library's environment calls; GetEnv and GetEnvOr return copies, which later changes
 * to the environment don't affect.
 */
#include "platform/base/environment.h"

#include <cstdlib>
#include <cstring>

std::optional<std::string> GetEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string GetEnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

DWORD GetEnvironmentVariable(const char* name, char* buffer, DWORD size) {
    const char* v = std::getenv(name);
    if (v == nullptr) return 0;
    const std::size_t len = std::strlen(v);
    // The result tells the cases apart: "abc" returns 3 when it fits and 4 when the buffer holds 3
    // or fewer. An empty value that fits returns 0, just like an unset variable.
    if (buffer == nullptr || len + 1 > size) return static_cast<DWORD>(len + 1);
    std::memcpy(buffer, v, len + 1);
    return static_cast<DWORD>(len);
}

BOOL SetEnvironmentVariable(const char* name, const char* value) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) return 0;
    // The 1 makes setenv replace an existing value.
    const int rc = value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    return rc == 0 ? 1 : 0;
}
