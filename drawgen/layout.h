// The content of a drawing: sheet frame, title block, tables, views, notes,
// long lines and scanner noise, laid out on a canvas from a seed.
#pragma once

#include <cstdint>

#include "drawgen/canvas.h"

namespace drawgen::detail {

void LayOutDrawing(Canvas& canvas, std::uint32_t seed);

}  // namespace drawgen::detail
