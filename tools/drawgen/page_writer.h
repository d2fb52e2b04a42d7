// Page files of the drawgen tool: PBM (P4) and uncompressed bilevel TIFF,
// written band by band so that a long page never needs a second copy.
#pragma once

#include <cstdio>
#include <string>

#include "drawgen/drawgen.h"

namespace drawgen {

enum class PageFormat { Pbm, Tiff };

// Largest page a single-strip classic TIFF can hold (32-bit offsets).
bool FitsTiff(int width, int height);

// Returns false with a reason in error when the stream fails.
bool WritePage(std::FILE* file, PageFormat format, const DrawingGenerator& page, int dpi, std::string& error);

}  // namespace drawgen
