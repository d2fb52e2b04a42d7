// The printer application's driver on a PWG raster document: each page
// header through its checks, each line thresholded and coded into the job
// file, as the framework hands them over.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/printer-app/g4_tiff_file.h"
#include "hosts/printer-app/raster_page.h"

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size, at;
};

ssize_t ReadInput(void* ctx, unsigned char* buffer, size_t bytes) {
    auto* in = static_cast<Input*>(ctx);
    const std::size_t n = std::min(bytes, in->size - in->at);
    std::memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return static_cast<ssize_t>(n);
}

// Enough lines for a few pages, few enough to keep each run short.
constexpr std::size_t kMaxPixels = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size, 0};
    cups_raster_t* ras = cupsRasterOpenIO(ReadInput, &in, CUPS_RASTER_READ);
    if (!ras) return 0;
    G4TiffFile file;
    file.Open(::open("/dev/null", O_WRONLY | O_CLOEXEC), "fuzz");
    std::size_t pixels = 0;
    cups_page_header2_t h;
    while (cupsRasterReadHeader2(ras, &h)) {
        std::string reason;
        if (!AcceptRasterPage(h, &reason)) break;
        if (!file.BeginPage(static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight),
                            static_cast<int>(h.HWResolution[1])))
            break;
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        std::vector<std::uint8_t> row((h.cupsWidth + 7) / 8);
        for (unsigned y = 0; y < h.cupsHeight && pixels < kMaxPixels; ++y, pixels += h.cupsWidth) {
            if (cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) break;
            ThresholdLine(line.data(), h.cupsWidth, BlackIsHigh(h), row.data());
            file.AddRow(row.data());
        }
        if (!file.EndPage() || pixels >= kMaxPixels) break;
    }
    cupsRasterClose(ras);
    file.Close();
    return 0;
}
