// The JPEG conversion of a finished page: the temporary bilevel TIFF is read
// row by row and coded by the shared JpegWriter.
#pragma once

// Writes the first rows rows of the bilevel TIFF tiffName, width pixels
// wide, as the JPEG file jpegName at resolution dots per inch (truncated; 0
// or less gives 400). quality is accepted and has no effect: the encoder's
// table is fixed. 1 ok; 0 when either file can't be opened (told in a
// message box) or a TIFF row can't be read (the JPEG file is removed).
int TiffToJpeg(const char* jpegName, const char* tiffName, int width, int rows, float resolution, int quality);
