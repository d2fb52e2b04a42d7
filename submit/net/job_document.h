// The job document record that announces a job on the print channel.
//
//   0   4  "JDOC"
//   4   2  3 when the job is held, else 0
//   6  10  zero
//  16 128  document name, 64 UTF-16LE units, zero-terminated
// 144 128  user name
// 272 128  host name up to its first "."
// 400 528  zero
#pragma once

#include <cstddef>

inline constexpr std::size_t kJobDocSize = 928;
inline constexpr std::size_t kJobDocNameUnits = 64;
inline constexpr std::size_t kJobDocDocumentOffset = 16;
inline constexpr std::size_t kJobDocUserOffset = 144;
inline constexpr std::size_t kJobDocHostOffset = 272;
inline constexpr unsigned short kJobDocHoldValue = 3;

// Process-wide: "-pause", or "Que=Pause" in a vyrf2 settings file.
extern int HoldJob;

// Fills out (kJobDocSize bytes). The names are a file's name or a job
// name, a user name and a host name: on Linux their bytes are in the
// locale's character set (not the ANSI code page of the settings texts),
// which is what they are converted from. A null host name means this
// computer's (empty when it cannot be read).
void BuildJobDocument(unsigned char* out, const char* documentName, const char* userName,
                      const char* hostName, bool hold);

// One name field: the name from the locale's character set as UTF-16LE
// (the C locale's is ASCII). A name too
// long keeps what fits with a zero in the last unit; a name that does not
// convert becomes "Unknown".
void PutJobDocName(unsigned char* field, const char* name);
