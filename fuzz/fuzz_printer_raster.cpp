// The printer application's driver on a PWG raster document: the stream
// read by the app's own raster reader, each page header through the
// driver's checks, each line thresholded and coded into the job file. The
// same input read by libcups must give the same headers and lines.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/printer-app/g4_tiff_file.h"
#include "hosts/printer-app/pwg_raster_reader.h"
#include "hosts/printer-app/raster_page.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size, at;
};

ssize_t ReadInput(void* ctx, unsigned char* buffer, size_t bytes) {
    auto* in = static_cast<Input*>(ctx);
    const std::size_t n = std::min(bytes, in->size - in->at);
    if (n == 0) return 0;  // an empty input has no data pointer to copy from
    std::memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return static_cast<ssize_t>(n);
}

// Enough lines for a page, few enough to keep each run short.
constexpr std::size_t kMaxPixels = 1u << 22;

// libcups takes a line buffer of the header's bytes per line before anyone
// can look at the header (up to 4 GiB): the first page's header is read
// here first, and one page is fuzzed per input. A PWG header is big-endian,
// its bytes per line 392 bytes after the 4-byte sync word.
bool LineBufferIsSane(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kBytesPerLineAt = 4 + 392;
    if (size < kBytesPerLineAt + 4) return true;  // too short for a header: libcups refuses it
    const std::uint8_t* p = data + kBytesPerLineAt;
    const bool bigEndian = std::memcmp(data, "RaS", 3) == 0;
    const std::uint32_t value = bigEndian ? (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                                          : (std::uint32_t{p[3]} << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
    return value <= kMaxPageWidth * 4;
}

// The next bytes from both readers: the same outcome and the same bytes.
bool SameRead(PwgRasterReader& reader, cups_raster_t* ras, std::vector<unsigned char>& ours,
              std::vector<unsigned char>& theirs) {
    const bool read = reader.ReadPixels(ours.data(), ours.size());
    const auto n = static_cast<unsigned>(theirs.size());
    const bool libcupsRead = cupsRasterReadPixels(ras, theirs.data(), n) == n;
    if (read != libcupsRead || (read && ours != theirs)) __builtin_trap();
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!LineBufferIsSane(data, size)) return 0;
    Input ours{data, size, 0}, theirs{data, size, 0};
    PwgRasterReader reader(ReadInput, &ours, kMaxPageWidth);
    unsigned char sync[4];
    std::size_t got;
    if (!reader.ReadSync(sync, &got)) return 0;
    cups_raster_t* ras = cupsRasterOpenIO(ReadInput, &theirs, CUPS_RASTER_READ);
    if (!ras) __builtin_trap();  // libcups takes every "RaS2" stream
    G4TiffFile file;
    file.Open(::open("/dev/null", O_WRONLY | O_CLOEXEC), "fuzz");
    std::size_t pixels = 0;
    cups_page_header2_t h, libcupsHeader;
    const bool headerRead = reader.ReadHeader(&h);
    if (headerRead != (cupsRasterReadHeader2(ras, &libcupsHeader) != 0) ||
        (headerRead && std::memcmp(&h, &libcupsHeader, sizeof h) != 0))
        __builtin_trap();
    std::string reason;
    if (headerRead && AcceptRasterPage(h, &reason)) {
        if (file.BeginPage(static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight),
                           static_cast<int>(h.HWResolution[1]))) {
            std::vector<unsigned char> line(h.cupsBytesPerLine), libcupsLine(h.cupsBytesPerLine);
            std::vector<std::uint8_t> row((h.cupsWidth + 7) / 8);
            for (unsigned y = 0; y < h.cupsHeight && pixels < kMaxPixels; ++y, pixels += h.cupsWidth) {
                if (!SameRead(reader, ras, line, libcupsLine)) break;
                ThresholdLine(line.data(), h.cupsWidth, BlackIsHigh(h), row.data());
                file.AddRow(row.data());
            }
            file.EndPage();
        }
    } else if (headerRead && h.cupsBytesPerLine <= kMaxPageWidth) {
        // Pages the driver refuses still go through both readers, in pieces
        // that cut across lines.
        const std::size_t piece = h.cupsBytesPerLine / 3 + 1 + size % 5;
        std::vector<unsigned char> part(piece), libcupsPart(piece);
        for (std::size_t done = 0; done < kMaxPixels && SameRead(reader, ras, part, libcupsPart); done += piece) {
        }
    }
    cupsRasterClose(ras);
    file.Close();
    return 0;
}
