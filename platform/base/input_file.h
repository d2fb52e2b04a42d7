// Opening and reading a file of outside input under the limit of its format.
//
// A reader of outside input reads a regular file: a FIFO, a device, a
// socket or a folder is refused before anything is read (and the open does
// not wait for a FIFO's writer), so /dev/zero or a pipe that never closes
// cannot make a reader grow without bound. ReadInputFile also stops at the
// format's limit, so a regular file that grows while it is read cannot
// either. A refusal says why in a line that names the file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/file.h"

enum class InputFault {
    kNone,
    kOpen,        // the open failed; errno says why
    kNotRegular,  // a FIFO, device, socket or folder
    kTooLarge,    // more bytes than the format's limit
    kRead,        // a read failed
};

struct InputStatus {
    InputFault fault = InputFault::kNone;
    int errnoValue = 0;
    explicit operator bool() const { return fault == InputFault::kNone; }
};

// "PATH: a WHAT must be a regular file", "PATH: a WHAT is at most 16 MiB",
// "PATH: strerror"; empty without a fault.
std::string InputFileMessage(const char* path, const char* what, const InputStatus& status, std::size_t limit);

// path opened for reading (binary) when it is a regular file; else null.
// errno is left as the failed open left it (EWOULDBLOCK: a lease holder
// has the file, as a locked file would on Windows).
UniqueFile OpenInputFile(const char* path, InputStatus* status);

// The whole of a regular file of at most limit bytes.
InputStatus ReadInputFile(const char* path, std::size_t limit, std::string* out);
