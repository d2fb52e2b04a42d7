// The Group 4 strips of a TIFF page through our MMR decoder: the raw strips
// read through libtiff, each decoded on its own as Group 4 requires, straight
// into the page with the file's polarity undone. A strip that cannot be read
// or decoded whole ends the page there; the rows after it stay white.
#pragma once

#include <cstddef>
#include <cstdint>

struct tiff;

struct Group4Strips {
    tiff* tif = nullptr;
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    bool minIsWhite = false;
    std::uint64_t fileSize = 0;  // no strip is read past it
};

// With rows null every row is decoded and dropped. Many strips are decoded
// on several threads at once, a long one with its painting shared out; the
// rows, messages and result are those of decoding one strip after another.
// False when no memory was left ("HVB: Unable to allocate memory.").
bool DecodeGroup4Strips(const Group4Strips& page, std::uint8_t* rows, std::size_t stride);
// The same, with rowsWhole set to the rows of the page, from the top, that
// came (the page's length when all did).
bool DecodeGroup4Strips(const Group4Strips& page, std::uint8_t* rows, std::size_t stride, std::uint32_t& rowsWhole);
