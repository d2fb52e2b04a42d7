// The options of an open SANE device as text, laid out as SANE's own
// front end lists them (scanimage -A), so that the names, constraints and
// values a user reads there are the ones the settings take.
#pragma once

#include <string>

#include "twain/sources/sane/sane_device.h"

namespace vyrsane {

// Every option by group: its name (the scan area as -l -t -x -y, x and y
// as width and height), its constraint and unit, its current value, and
// [inactive], [hardware], [read-only] or [advanced]; then its description.
// deviceName is SANE's name of the device ("test:0").
std::string OptionListing(const Device& device, const std::string& deviceName);

}  // namespace vyrsane
