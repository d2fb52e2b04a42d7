#include "scanlib/output/tiff_to_jpeg.h"

#include <tiffio.h>

#include "codecs/tiff/tiff_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "codecs/jpeg/jpeg_writer.h"
#include "platform/win/message_box.h"
#include "scanlib/output/tiff_writer.h"

namespace {

constexpr std::size_t kBoxTextSize = 512;
constexpr int kMaxResolution = 65535;  // the JFIF density field

// Shown on the writer thread, with no window to own it.
void ShowError(const char* text) { MessageBox(nullptr, text, "Error", MB_OK); }

// NaN and values beyond an int must not reach the conversion to int.
int WholeDotsPerInch(float resolution) {
    if (!(resolution > 0)) return 0;
    if (resolution >= static_cast<float>(kMaxResolution)) return kMaxResolution;
    return static_cast<int>(resolution);
}

}  // namespace

int TiffToJpeg(const char* jpegName, const char* tiffName, int width, int rows, float resolution, int /*quality*/) {
    UniqueTiff tiff = OpenTiff(tiffName, "r");
    if (!tiff) {
        char text[kBoxTextSize];
        std::snprintf(text, sizeof text, "input file can't open %s", tiffName != nullptr ? tiffName : "");
        ShowError(text);
        return 0;
    }

    // Room for a whole TIFF row too, whatever width the file itself gives.
    const tmsize_t scanline = TIFFScanlineSize(tiff.get());
    const std::size_t size = std::max<std::size_t>(
        {1, static_cast<std::size_t>(std::max(width, 0)), static_cast<std::size_t>(std::max<tmsize_t>(scanline, 0))});
    std::vector<std::uint8_t> row;
    try {
        row.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }

    JpegWriter writer;
    if (writer.Open(jpegName, width, rows, WholeDotsPerInch(resolution)) != 0) {
        ShowError("JPEG file open error");
        return 0;
    }
    for (int r = 0; r < rows; ++r) {
        // A row the TIFF doesn't have would leave a wrong page behind.
        if (TIFFReadScanline(tiff.get(), row.data(), static_cast<std::uint32_t>(r), 0) < 0) {
            writer.Close();
            std::remove(jpegName);
            return 0;
        }
        writer.WriteRow(row.data());
    }
    tiff.reset();
    writer.Close();
    // A JPEG cut short by a full disk is no page: the caller keeps the TIFF.
    if (writer.WriteFailed()) {
        std::remove(jpegName);
        return 0;
    }
    return 1;
}
