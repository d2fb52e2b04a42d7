// The process-wide settings that the command line sets and the job
// builders read. (HoldJob, the third, lives with the job document record
// in submit/net.)
#pragma once

inline constexpr int kTmpDirSize = 256;   // 255 characters
inline constexpr int kStartTimeSize = 32;  // 31

// Folder of the job builders' temporary files: "." until "-tmp" replaces
// it (one trailing backslash removed).
extern char TmpDir[kTmpDirSize];

// The local time at program start as the C library's fixed 24-character
// time text ("Sun Nov 19 09:05:03 2000"), without its line end.
extern char StartTime[kStartTimeSize];

// Sets StartTime from the clock now.
void TakeStartTime();
