// What vyrscan asks of a SANE device for one run: its own options
// (--device-option), the scan area by scanimage's names (-l -t -x -y), and
// vyrscan's --resolution, --threshold and --size, written as the SANE
// bridge's settings file holds them, so that the bridge parses and checks
// them as it does the file's.
#pragma once

#include <string>

#include "hosts/vyrscan/options.h"

// The settings of o for a SANE source ([Device] options, then [Source]
// keys); empty when o asks for none.
std::string SaneRunSettings(const ScanOptions& o);

// Empty, or why o asks a SANE source for something it has no way to take.
std::string SaneSettingsProblem(const ScanOptions& o);

// o sets what only a SANE source has (--device-option, -l -t -x -y).
bool AsksSaneOnly(const ScanOptions& o);

// --threshold's step, 1 (light) .. 17 (dark), as the bridge's level 0..255
// below which a pixel is black: 9, the middle, is 128.
int SaneThresholdLevel(int step);
