// One glyph's native outline as an encrypted Type 1 charstring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "submit/t1font/font_context.h"

// Converts the outline (polygons of lines and quadratic splines in 16.16
// font units) into the charstring "/G%02X" (the code's low byte) and
// appends it to the encrypted part of FontBuffer. -1 for a record of
// another type (cubic splines), a record or polygon that does not fit the
// buffer, or no memory; only the comment before the charstring is written
// then.
int TTTO_PutT1CharDown(const FontContext& context, const Type1Font& font, unsigned code, const GLYPHMETRICS& metrics,
                       const std::uint8_t* outline, std::size_t size);
