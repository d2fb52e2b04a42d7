// Paths, drives and the well-known directories of the Windows design,
// mapped onto Linux: '/' is the separator, a split path has no drive.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/file.h"

struct PathParts {
    std::string drive;  // always empty on Linux
    std::string dir;    // with its trailing separator, or empty
    std::string fname;  // name without extension
    std::string ext;    // with its leading dot, or empty
};

// Splits like the C library's _splitpath: both '/' and '\' end a directory.
PathParts SplitPath(std::string_view path);

// dir + '/' + name; no separator is doubled and an empty dir gives name.
std::string JoinPath(std::string_view dir, std::string_view name);

// The "C:\" of the design (home of the debug logs): VYR_SYSTEMDRIVE, else
// the user's home directory. No trailing separator.
std::string GetSystemDrive();

// The Windows directory (home of Twain_32.dll): VYR_WINDIR, else the lib/vyr
// folder beside the platform library, else the platform library's folder
// (a build tree keeps everything in lib/).
std::string GetWindowsDirectory();

// TEMP, else TMPDIR, else /tmp. No trailing separator.
std::string GetTempDirectory();

std::string GetCurrentDirectory();

// The working directory of the process when the platform library was
// loaded, before a host changed into its application directory; a relative
// path the user gave in the environment counts from there.
std::string StartDirectory();
std::string FromStartDirectory(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates path exclusively (O_EXCL, mode 0600): never opens a file that
// someone else planted under that name.
UniqueFd CreateExclusiveFile(const std::string& path);

// Creates a fresh file in dir whose name begins with prefix (mkstemp);
// returns the descriptor and stores the chosen path.
UniqueFd CreateTempFile(const std::string& dir, std::string_view prefix, std::string* pathOut);
