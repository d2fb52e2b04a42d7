// An outside tool a test needs.
#pragma once

#include <cstdlib>

// Missing: the test fails under CI (an install step is missing) and is
// skipped on a developer's machine.
#define VYR_REQUIRE_TOOL(present, what)                                           \
    do {                                                                          \
        if (!(present)) {                                                         \
            if (std::getenv("CI")) FAIL() << what << " is missing (install-deps)"; \
            GTEST_SKIP() << what << " is not installed";                          \
        }                                                                         \
    } while (0)
