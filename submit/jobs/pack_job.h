// What one job pack collects while its settings file is read: the request
// keys, the distribution text, the user and host names of the file blocks,
// and the lists of data files, stamp images and stamp fonts.
#pragma once

#include <cstdint>
#include <string>

#include "submit/jobs/string_list.h"

enum class PackMode { kJobPack2, kVyrp1, kPellp };

// Priority and request time, from the "Priority…=" and "Request…=" keys.
struct RequestKeys {
    int priority = 0;
    std::string priorityUser;      // 128 characters
    std::string priorityPassword;  // 128 characters
    std::int8_t hour = 0;
    std::int8_t minute = 0;
    std::int8_t first = 0;   // RequestDate's first field
    std::int8_t month = 0;   // its second field, a number or Jan … Dec
    std::int32_t third = 0;  // its third field; 0: no request line

    // Acts on the line when it is one of the keys.
    void Take(const std::string& line);
};

struct PackJob {
    PackMode mode = PackMode::kJobPack2;
    int verApi = 0;
    unsigned textCapacity = 2048;  // of an expanded stamp text line
    RequestKeys request;
    std::string distribution;  // the last "JobFlagSheet_Distribution=" value, with its line end
    std::string userName;      // of the file settings blocks
    std::string hostName;
    StringList files;          // "%d %s": file number and path
    StringList images;         // stamp image paths
    StringList fonts;          // "%s;%d;%s": face, style bits, characters
    bool nameRefused = false;  // a name longer than its field: "-del" removes nothing
};
