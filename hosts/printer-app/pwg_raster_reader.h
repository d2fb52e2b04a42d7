// A reader of PWG raster streams ("RaS2": big-endian headers, run-length
// coded lines) that gives the same headers and bytes as libcups' reader at
// a fraction of its cost: runs are filled with memset, literals and
// repeated lines copied whole.
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class PwgRasterReader {
public:
    // Lines longer than this are refused by ReadPixels, before any buffer
    // is taken for them.
    explicit PwgRasterReader(cups_raster_iocb_t read, void* ctx, std::size_t maxLineBytes);

    // The stream's first four bytes (fewer at its end), read unbuffered so
    // that another reader can be handed them; true if they are "RaS2".
    bool ReadSync(unsigned char sync[4], std::size_t* got);

    // The next page's header; false (and a zeroed header) at the end of the
    // stream or on a header libcups would refuse too.
    bool ReadHeader(cups_page_header2_t* header);
    // len bytes of the page's lines; false on a short or damaged stream, a
    // line too long, or when the page has no lines left. After a failed
    // read every later call fails.
    bool ReadPixels(unsigned char* out, std::size_t len);

private:
    bool Fill();
    bool Read(unsigned char* out, std::size_t n);
    bool ReadByte(unsigned char* b);
    bool DecodeLine(unsigned char* line);
    bool ReadLines(unsigned char* out, std::size_t len);

    cups_raster_iocb_t m_read;
    void* m_ctx;
    std::size_t m_maxLine;
    std::vector<unsigned char> m_in;  // what the callback gave and is not used yet
    std::size_t m_at = 0, m_end = 0;
    cups_page_header2_t m_header{};
    unsigned m_bpp = 1;     // bytes a run counts in
    bool m_swap16 = false;  // 16-bit samples into host order
    bool m_failed = false;
    std::uint64_t m_lines = 0;          // lines of the page not yet given out
    unsigned m_repeats = 0;             // times the kept line is still to be given
    std::size_t m_lineAt = 0;           // bytes of the kept line already given
    std::vector<unsigned char> m_line;  // the line being repeated or read in parts
};
