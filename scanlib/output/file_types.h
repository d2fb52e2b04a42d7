// How a page of each file type travels from its slot to its file: through
// the slot's TIFF writer (TIFF, and BMP and JPEG by a temporary TIFF that is
// converted at the end), or through a writer of its own kept per slot.
#pragma once

#include <cstdint>

inline constexpr int kFileTiff = 0;
inline constexpr int kFileBmp = 1;
inline constexpr int kFileCals = 2;
inline constexpr int kFileJpeg = 3;
inline constexpr int kFileRtl = 4;
inline constexpr int kFilePdf = 5;

// Pages of this many rows or more can't be JPEG; they are kept as TIFF.
inline constexpr int kJpegMaxRows = 65500;

// A writer that keeps its own state per slot.
struct SlotRowWriter {
    const char* logName;  // "Cals", "RTL", "PDF"
    // Opens the page's file at path; outputName is the final name (the PDF
    // writer builds its file there at the end). 1 ok.
    int (*Open)(int slot, const char* path, const char* outputName, int width, float resolution);
    // 1 ok.
    int (*WriteRow)(int slot, const std::uint8_t* row, int bytesPerRow);
    // Finishes the file; 1 ok, and 1 when it is not open.
    int (*Close)(int slot);
    // Lets go of the file of a page that got no row, without coding: the
    // encoder may be busy with another slot's page meanwhile.
    void (*Discard)(int slot);
};

// Turns the finished temporary TIFF into the output file; 1 ok.
using TiffConversion = int (*)(const char* outputName, const char* tiffName, int width, int rows, float resolution,
                               int quality);

struct FileTypeRoute {
    int nFileType;
    const SlotRowWriter* rowWriter;  // CALS, RTL, PDF; null: rows go to a TIFF
    TiffConversion convert;          // BMP, JPEG: the conversion of the TIFF
};

// The route of a file type, or null for a code that names none.
const FileTypeRoute* FindFileType(int fileType);
