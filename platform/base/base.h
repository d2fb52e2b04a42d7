// platform/base: the kernel facilities of the Windows design on Linux —
// paths and the well-known directories, files, private-profile settings,
// the user and computer names, memory (status, movable blocks, committed virtual memory), local time,
// the environment, module loading, threads and critical sections, and the
// platform's version and disk space. Calls only the C++ and POSIX libraries.
#pragma once

#include "platform/base/accounts.h"
#include "platform/base/environment.h"
#include "platform/base/file.h"
#include "platform/base/local_time.h"
#include "platform/base/memory.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/profile.h"
#include "platform/base/system_info.h"
#include "platform/base/thread.h"
#include "platform/base/win_types.h"
