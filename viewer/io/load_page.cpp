#include "viewer/io/load_page.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/resource/resource.h"
#include "platform/win/message_box.h"

namespace {

std::string ResourceText(UINT id) {
    char text[1024] = "";
    LoadString(GetCurrentResourceModule(), id, text, static_cast<int>(sizeof text));
    return text;
}

void Refuse(LoadPageHost& host, UINT textId, const char* caption, HWND owner) {
    host.SetTitle(kTitleNoPage);
    MessageBox(owner, ResourceText(textId).c_str(), caption, MB_ICONERROR);
}

void Invert(std::uint8_t* row, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, row + i, 8);
        v = ~v;
        std::memcpy(row + i, &v, 8);
    }
    for (; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
}

// Bits past the width are cleared, whatever the reader left there.
void ClearPastWidth(std::uint8_t* row, std::int32_t width, std::int32_t stride) {
    const auto full = static_cast<std::size_t>(width / 8);
    std::size_t from = full;
    if (width % 8 != 0) {
        row[full] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
        from = full + 1;
    }
    std::fill(row + from, row + stride, std::uint8_t{0});
}

// Samples below 128 are black.
void ThresholdRow(const std::uint8_t* samples, std::uint8_t* row, std::int32_t width, std::int32_t stride) {
    std::fill(row, row + stride, std::uint8_t{0});
    for (std::int32_t x = 0; x < width; ++x)
        if (samples[x] < 128) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
}

// The row size a reader of the format must deliver.
bool RowBytesFit(SourceFormat format, const ReaderPage& info, std::int32_t stride) {
    if (format == SourceFormat::Jpeg) return info.rowBytes >= static_cast<std::size_t>(info.width);
    return info.rowBytes >= (static_cast<std::size_t>(info.width) + 7) / 8 &&
           info.rowBytes <= static_cast<std::size_t>(stride);
}

// Reads every row into the page in the format's placement and polarity.
// Stops at the first row the reader does not deliver; complete tells whether
// all came.
bool ReadRows(PageReader& reader, SourceFormat format, const ReaderPage& info, PageImage& page, bool& complete) {
    complete = false;
    const auto stride = static_cast<std::size_t>(page.stride);
    std::vector<std::uint8_t> samples;
    if (format == SourceFormat::Jpeg) {
        try {
            samples.resize(info.rowBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    for (std::int32_t i = 0; i < page.height; ++i) {
        // BMP rows come bottom row first.
        const std::int32_t r = format == SourceFormat::Bmp ? page.height - 1 - i : i;
        std::uint8_t* row = page.bits.get() + static_cast<std::size_t>(r) * stride;
        if (format == SourceFormat::Jpeg) {
            if (!reader.ReadRow(samples.data(), info.rowBytes)) return true;
            ThresholdRow(samples.data(), row, page.width, page.stride);
            continue;
        }
        if (!reader.ReadRow(row, info.rowBytes)) return true;
        // TIFF rows come with 1 = white; BMP rows too when palette entry 0 is black.
        if (format == SourceFormat::Tiff || (format == SourceFormat::Bmp && info.paletteZeroIsBlack))
            Invert(row, info.rowBytes);
        ClearPastWidth(row, page.width, page.stride);
    }
    complete = true;
    return true;
}

}  // namespace

double InitialZoom(std::int32_t width, std::int32_t height) {
    if (width > 700 || height > 700) return 700.0 / std::max(width, height);
    return 1.0;
}

namespace {

enum class Pixels { Keep, Drop };

// LoadPageWith, or with Pixels::Drop what InspectPageWith tells of it.
bool LoadInto(std::span<const PageReaderEntry> readers, LoadPageHost& host, PageImage& page, ViewState& view,
              const char* path, Pixels pixels) {
    if (path == nullptr) path = "";
    host.DebugOutput(("LoadPage : " + std::string(path) + "\n").c_str());
    host.ClearSelection();
    host.SetModified(false);
    host.EnableMenuItem(kMenuSave, false);
    host.EnableMenuItem(kMenuSaveAs, false);
    host.EnableMenuItem(kMenuUndo, false);
    FreePage(page);
    host.FreeUndoCopy();

    std::unique_ptr<PageReader> reader;
    ReaderPage info;
    SourceFormat format = SourceFormat::Tiff;
    for (const PageReaderEntry& entry : readers) {
        std::unique_ptr<PageReader> candidate = entry.make();
        if (!candidate) continue;
        info = ReaderPage{};
        const ReaderVerdict verdict = candidate->Open(path, info);
        if (verdict == ReaderVerdict::NotMine) continue;
        if (verdict == ReaderVerdict::PageRefused) {
            candidate->Close();
            Refuse(host, kIdsVariantNotSupported, kCaptionVariantNotSupported, nullptr);
            return false;
        }
        reader = std::move(candidate);
        format = entry.format;
        break;
    }
    if (!reader) {
        Refuse(host, kIdsUnknownFormat, kCaptionUnknownFormat, host.MainWindow());
        return false;
    }

    // A page we cannot hold, or rows that do not fit it, is a variant we do
    // not take.
    const std::int32_t stride = PageStride(info.width);
    if (!PageBufferBytes(info.width, info.height) || !RowBytesFit(format, info, stride)) {
        reader->Close();
        Refuse(host, kIdsVariantNotSupported, kCaptionVariantNotSupported, nullptr);
        return false;
    }
    page.bits = AllocatePageBits(info.width, info.height);
    if (!page.bits) {
        reader->Close();
        host.SetTitle(kTitleNoPage);
        host.RaiseErrorDialog();
        return false;
    }
    page.width = info.width;
    page.height = info.height;
    page.stride = stride;
    page.resolution = info.resolution;
    page.format = format;
    page.tiffCompression = format == SourceFormat::Tiff ? info.tiffCompression : 0;
    // A reader of whole pages keeps what it decoded (TIFF only). When the
    // pixels are dropped, the page buffer is still taken, untouched, so that
    // a page the previewer could not hold fails here too.
    bool complete = true;
    bool read;
    if (!reader->ReadsWholePage())
        read = ReadRows(*reader, format, info, page, complete);
    else if (pixels == Pixels::Drop)
        read = reader->CheckPage();
    else
        read = reader->ReadPage(page.bits.get(), static_cast<std::size_t>(stride));
    reader->Close();
    if (!read) {
        FreePage(page);
        host.SetTitle(kTitleNoPage);
        host.RaiseErrorDialog();
        return false;
    }
    if (!complete && info.wholePageOnly) {
        FreePage(page);
        Refuse(host, kIdsVariantNotSupported, kCaptionVariantNotSupported, nullptr);
        return false;
    }
    page.loaded = true;
    host.SetTitle(("Preview [" + std::string(path) + "]").c_str());

    const double zoom = InitialZoom(page.width, page.height);
    SetScaledSize(page, view, zoom);
    if (BuildZoomTables(page, view, host)) view.zoom = zoom;
    if (pixels == Pixels::Drop) FreePage(page);
    return true;
}

}  // namespace

bool LoadPageWith(std::span<const PageReaderEntry> readers, LoadPageHost& host, PageImage& page, ViewState& view,
                  const char* path) {
    return LoadInto(readers, host, page, view, path, Pixels::Keep);
}

bool InspectPageWith(std::span<const PageReaderEntry> readers, LoadPageHost& host, PageImage& page, ViewState& view,
                     const char* path) {
    return LoadInto(readers, host, page, view, path, Pixels::Drop);
}
