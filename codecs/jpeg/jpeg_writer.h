// codecs/jpeg: the baseline JPEG encoder of bilevel pages, shared by the
// scanning library's conversion and the previewer's save. Rows go in as
// 1 bit per pixel (leftmost pixel in the most significant bit, 1 = black)
// and come out as one component of 8-bit gray, black 0 and white 255,
// quantized with table K.1 of T.81 unscaled and coded with the standard
// luminance Huffman tables, one restart interval per band of 8 rows.
// The tables are in jpeg_tables.h. Calls only the C++ standard library.
#pragma once

#include <cstdint>
#include <memory>

class JpegWriter {
public:
    JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
    ~JpegWriter();  // finishes a file that is still open, as Close does

    // Creates name and writes the headers; a resolution of 0 or less is
    // written as 400 dpi. width and height must fit the frame header
    // (1..65535). 0 ok, -1 failure (no file left open; an invalid size
    // creates no file). Opening again closes the previous file first.
    int Open(const char* name, int width, int height, int resolution);
    // row holds (width + 7) / 8 bytes; bits beyond the width are not read.
    // Rows beyond the height, and rows without an open file, are ignored.
    // Always 0.
    int WriteRow(const std::uint8_t* row);
    // Codes the last band with its missing lines cleared to 0 (black), so
    // that the file holds every row its header promises, writes EOI and
    // closes the file. Always 0; WriteFailed tells whether the file holds
    // it all.
    int Close();
    // A write or the close of the last file failed (a full disk): the file
    // is incomplete.
    bool WriteFailed() const { return m_bWriteFailed; }

private:
    struct Encoder;
    std::unique_ptr<Encoder> m_encoder;
    bool m_bWriteFailed = false;
};
