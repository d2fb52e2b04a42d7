// Environment variables.
#pragma once

#include <optional>
#include <string>

#include "platform/base/win_types.h"

// The value, or nothing when the variable is not set.
std::optional<std::string> GetEnv(const char* name);

// The value when it is set and not empty, else fallback.
std::string GetEnvOr(const char* name, const std::string& fallback);

// Win32 shape: copies the value with its terminator when it fits and returns
// its length; returns the size needed (with the terminator) when it does not
// fit, and 0 when the variable is not set.
DWORD GetEnvironmentVariable(const char* name, char* buffer, DWORD size);

// value null removes the variable.
BOOL SetEnvironmentVariable(const char* name, const char* value);
