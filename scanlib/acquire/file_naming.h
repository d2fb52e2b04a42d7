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

// FindFreeName for the next page, remembered as a numbered name: the page
// that gets it claims it with ClaimNumberedName when its file is created.
std::string NextNumberedName(const std::string& baseName, const std::string& dir, const std::string& ext);

enum class NumberedClaim {
    kNotNumbered,  // path is not the name NextNumberedName gave last
    kClaimed,      // the file was created, empty; path names it
    kFailed,       // no candidate could be created; errno says why, path names the one tried
};

// When path is the name NextNumberedName gave last, creates the first free
// name of that numbering (O_CREAT | O_EXCL, never through a link): path
// itself, or the next number when path was taken meanwhile, so that a link
// flipped in and out of the folder only moves the page on. path becomes the
// name created. The claim is used up either way.
NumberedClaim ClaimNumberedName(std::string& path);

// path with the extension ".tif", or a free Data001-style name in its
// directory when that file exists (empty as FindFreeName).
std::string MakeTifName(const std::string& path);

// The next enabled batch entry's path (data.strDir + entry + data.strExt),
// advancing batchIndex past it and past disabled entries; empty when the
// list is not in use (scanRemain <= 0 or batchIndex < 0) or has no enabled
// entry left. Marks the chosen entry used and clears the others it visits.
std::string NextBatchName(CBatchFileCtrl& list, int& batchIndex, int scanRemain, const ScanSetData& data);
