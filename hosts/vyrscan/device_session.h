// vyrscan's own short session with a SANE source, before the library's:
// the manager opens the source, the bridge's own triplet gives it the
// run's settings, so that one it cannot take is refused with the reason
// before any sheet is pulled, or lists the device's options; then the
// source is closed again.
#pragma once

#include <string>

struct SaneAnswer {
    int exitCode = 0;  // 0, 2 for settings the device refuses, else as a scan would end
    std::string text;  // the listing, or the reason
};

// settings: as SaneRunSettings writes them (may be empty); list: take the
// listing of the device's options after they are applied.
SaneAnswer AskSaneSource(const std::string& productName, const std::string& settings, bool list);
