// The command line and command files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "submit/cli/submit_options.h"

// Walks args from index 1 (args[0] is what "-version" prints). 0 to go on,
// 1 to end the program with exit code 1 ("-help2", "-version", a refused
// value). A value longer than its field (255 characters; -opt 1023; -format
// 12, what the HVB-Header keeps; the -c file name 255) is refused, never
// cut: the error stream names the option and the value, and the run ends,
// also when the value stands in a command file.
int ParseOptions(const char* programName, char** args, int count, SubmitOptions* out);

// Reads the file's arguments and parses them into out as if they followed
// the program name. 0, or 1 after an error (its message printed) or a
// refused value.
int ReadCommandFile(const char* programName, const char* path, SubmitOptions* out);

// A command file's text split into arguments; false when more than
// kMaxCommandArgs would be needed. Separators are white space, LF and CR;
// a quote (" ' `) opens a section the same character closes (both removed),
// in which separators belong to the argument; a backslash stays and takes
// the quoting meaning from the character after it. The text ends at its
// first zero byte.
inline constexpr int kMaxCommandArgs = 255;
bool SplitCommandText(std::string_view text, std::vector<std::string>* args);

// Command files may name command files; deeper than this is refused, so
// that a file that names itself cannot recurse without end.
inline constexpr int kMaxCommandFileDepth = 8;
