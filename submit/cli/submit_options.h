// The options of one run of the submitter, as the command line and command
// files give them. A text longer than its field is refused, never cut
// (ParseOptions).
#pragma once

inline constexpr int kOptText = 256;          // 255 characters
inline constexpr int kOptOptionString = 1024;  // 1023
inline constexpr int kOptFormatName = 16;      // 15

enum SubmitMode : int {
    kModeNone = 0,
    kModeVyrp1 = 1,
    kModePellp = 2,
    kModeHvbprynto = 3,
    kModePrynto = 4,
    kModeVyrf2 = 5,
};

struct SubmitOptions {
    int debug;
    int deleteAfter;
    char settingFile[kOptText];
    int showStatus;
    int showSpec;
    int verApi;
    char printerName[kOptText];
    char serverName[kOptText];
    char outFile[kOptText];
    char userName[kOptText];
    char optionString[kOptOptionString];
    char formatName[kOptFormatName];
    int throughFlag;
    char throughName[kOptText];
    char dataFile[kOptText];
    int mode;  // SubmitMode
    char jobName[kOptText];
    char hostName[kOptText];
};
