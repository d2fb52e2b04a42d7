// Conversion of a finished bilevel TIFF (1 = black) into a 1-bit Windows
// bitmap: bottom row first, palette black then white, so every bit is
// inverted on the way. The TIFF is read top row first and the bitmap filled
// from its end upwards.
#pragma once

// The first rows rows of tiffName, width pixels each, become bmpName
// (replaced when it exists). Bits past width in a bitmap row are 0. 1 ok;
// 0 on any failure, each logged in the debug log; a bitmap left behind by a
// failure is incomplete.
int TiffToBmp(const char* bmpName, const char* tiffName, int width, int rows, float resolution);
