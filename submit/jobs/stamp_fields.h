// Stamp text fields: "<%Name%>" in a stamp text. The fields only the
// workstation knows (file name, date, time, number, user and computer) are
// filled before the text goes to the print server; the server's own fields
// (date, time, page number, distribution) stay. The second mode collects
// every character a stamp can print, for the stamp font.
#pragma once

#include <sys/stat.h>

#include <cstddef>

struct StampFieldSource {
    const char* FileName = nullptr;      // the data file's name after its last separator
    const char* UserName = nullptr;
    const char* ComputerName = nullptr;
    const char* Distribution = nullptr;  // the last "JobFlagSheet_Distribution=" value, with its line end
    const struct stat* FileInfo = nullptr;  // the data file's directory entry
    int FileNumber = 0;
};

inline constexpr int kStampForServer = 0;  // mode 0: the text for the server
inline constexpr int kStampCharacters = 1;  // mode 1: the characters it can print

// Appends the expansion of text to the zero-terminated destination, which
// holds capacity bytes: the number of characters added + 1, or 0 when the
// destination already holds capacity characters or more. A field that
// does not fit ends the walk before it.
unsigned ExpandStampText(char* destination, const char* text, unsigned capacity, const StampFieldSource& fields,
                         int mode);
