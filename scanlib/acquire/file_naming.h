// Names of the output files: the next batch entry, the first free numbered
// name, and the ".tif" stand-in for a page that can't be a JPEG.
#pragma once

#include <string>

#include "scanlib/acquire/batch_file_ctrl.h"
#include "scanlib/acquire/scan_set_data.h"

// The first numbered name dir + prefix + number + ext that names no file;
// the number keeps as many digits as baseName's trailing digits (at most 7).
// A path that exists in any form (file, directory, dangling link) is taken.
// Empty when every number up to INT_MAX is taken.
std::string FindFreeName(const std::string& baseName, const std::string& dir, const std::string& ext);

// path with the extension ".tif", or a free Data001-style name in its
// directory when that file exists (empty as FindFreeName).
std::string MakeTifName(const std::string& path);

// The next enabled batch entry's path (data.strDir + entry + data.strExt),
// advancing batchIndex past it and past disabled entries; empty when the
// list is not in use (scanRemain <= 0 or batchIndex < 0) or has no enabled
// entry left. Marks the chosen entry used and clears the others it visits.
std::string NextBatchName(CBatchFileCtrl& list, int& batchIndex, int scanRemain, const ScanSetData& data);
