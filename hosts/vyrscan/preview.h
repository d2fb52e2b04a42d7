// --preview: the previewer started on the last page written, as the
// system's host application does once a scan has ended.
#pragma once

#include <string>

// Starts Pelorin (the program VYR_PELORIN names, else the Pelorin beside
// vyrscan) with "-d appDir path" and does not wait for it. Returns an error
// text, empty when it started.
std::string StartPreviewer(const std::string& appDir, const std::string& path);
