#include "viewer/io/load_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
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

void RefuseWith(LoadPageHost& host, const std::string& text, const char* caption, HWND owner) {
    host.SetTitle(kTitleNoPage);
    MessageBox(owner, text.c_str(), caption, MB_ICONERROR);
}

// What a box of a refused file says: its text, then the file's name and,
// where known, why it was not loaded.
struct Refusal {
    const char* path;
    LoadProblem problem = LoadProblem::None;
    int errnoValue = 0;
};

void RefuseFile(LoadPageHost& host, std::string text, const Refusal& why, const char* caption, HWND owner) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::string reason = LoadProblemText(why.problem, why.errnoValue);
    host.Refused(text, reason);
    if (*why.path != '\0') text += "\n\n" + std::string(why.path) + (reason.empty() ? "" : ": " + reason);
    RefuseWith(host, text, caption, owner);
}

void Refuse(LoadPageHost& host, UINT textId, const Refusal& why, const char* caption, HWND owner) {
    RefuseFile(host, ResourceText(textId), why, caption, owner);
}

// Why no reader took the file: what stops anyone from reading it comes
// first, then what the first reader that knew its signature found.
LoadProblem WhyNoReader(const char* path, const struct stat& st, LoadProblem fromReaders, int& errnoValue) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        errnoValue = errno;
        return ProblemOfErrno(errnoValue);
    }
    ::close(fd);
    if (st.st_size == 0) return LoadProblem::Empty;
    return fromReaders;
}

// The format takes exactly count integers (%d, %i or %u; %% is text), so it
// cannot read what is not there.
bool TakesIntegers(const std::string& format, int count) {
    int found = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i < format.size() && format[i] == '%') continue;
        if (i >= format.size() || (format[i] != 'd' && format[i] != 'i' && format[i] != 'u')) return false;
        ++found;
    }
    return found == count;
}

// Which rows did not come, 1-based and inclusive, in page order.
struct MissingRows {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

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
bool ReadRows(PageReader& reader, SourceFormat format, const ReaderPage& info, PageImage& page, bool& complete,
              std::int32_t& rowsRead) {
    complete = false;
    rowsRead = 0;
    const auto stride = static_cast<std::size_t>(page.stride);
    std::vector<std::uint8_t> samples;
    if (format == SourceFormat::Jpeg) {
        try {
            samples.resize(info.rowBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    for (std::int32_t i = 0; i < page.height; rowsRead = ++i) {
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

// The rows a reader did not deliver (rowsRead of them came, in its order),
// or those it handed out white; none when the page is whole.
std::optional<MissingRows> RowsMissing(const PageReader& reader, SourceFormat format, std::int32_t height,
                                       bool complete, std::int32_t rowsRead) {
    if (!complete) {
        // BMP rows come bottom first: the missing ones are at the top.
        if (format == SourceFormat::Bmp) return MissingRows{1, height - rowsRead};
        return MissingRows{rowsRead + 1, height};
    }
    const std::int32_t white = reader.RowsMissingFrom();
    if (white >= 0 && white < height) return MissingRows{white + 1, height};
    return std::nullopt;
}

void WarnRowsMissing(LoadPageHost& host, const MissingRows& rows) {
    const std::string text =
        FormatResourceText(kIdsRowsMissing, "Rows %d to %d of the page are missing.", rows.first, rows.last);
    MessageBox(host.MainWindow(), text.c_str(), kCaptionRowsMissing, MB_ICONWARNING);
}

void RecordSource(PageImage& page, const char* path, const struct stat& st, std::int32_t pageCount) {
    page.source.path = path;
    page.source.pageCount = pageCount < 1 ? 1 : pageCount;
    page.source.pageIndex = 0;
    page.source.device = static_cast<std::uint64_t>(st.st_dev);
    page.source.inode = static_cast<std::uint64_t>(st.st_ino);
    page.source.size = static_cast<std::int64_t>(st.st_size);
    page.source.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::string FormatResourceText(UINT id, const char* fallback, int a, int b) {
    std::string format = ResourceText(id);
    while (!format.empty() && (format.back() == '\n' || format.back() == '\r')) format.pop_back();
    if (!TakesIntegers(format, 2)) format = fallback;
    char text[1024] = "";
    std::snprintf(text, sizeof text, format.c_str(), a, b);
    return text;
}

double InitialZoom(std::int32_t width, std::int32_t height, double deviceScale) {
    const double side = 700.0 * (deviceScale > 0 ? deviceScale : 1.0);
    if (width > side || height > side) return side / std::max(width, height);
    return 1.0;
}

namespace {

enum class Pixels { Keep, Drop };

// LoadPageWith, or with Pixels::Drop what InspectPageWith tells of it.
bool LoadInto(std::span<const PageReaderEntry> readers, LoadPageHost& host, PageImage& page, ViewState& view,
              const char* path, Pixels pixels, std::int32_t pageIndex = 0) {
    if (path == nullptr) path = "";
    host.DebugOutput(("LoadPage : " + std::string(path) + "\n").c_str());
    host.ClearSelection();
    host.SetModified(false);
    host.EnableMenuItem(kMenuSave, false);
    host.EnableMenuItem(kMenuSaveAs, false);
    host.EnableMenuItem(kMenuUndo, false);
    FreePage(page);
    page.source = PageSource{};
    host.FreeUndoCopy();

    // Without a name that stats, the readers fail as for any unreadable file.
    struct stat st {};
    const bool named = ::stat(path, &st) == 0;
    Refusal why{path};
    if (!named) {
        why.errnoValue = errno;
        why.problem = ProblemOfErrno(why.errnoValue);
    }
    if (named && !S_ISREG(st.st_mode)) {
        why.problem = ProblemOfKind(st.st_mode);
        Refuse(host, kIdsNotRegularFile, why, kCaptionUnknownFormat, host.MainWindow());
        return false;
    }

    std::unique_ptr<PageReader> reader;
    ReaderPage info;
    SourceFormat format = SourceFormat::Tiff;
    LoadProblem fromReaders = LoadProblem::None;
    for (const PageReaderEntry& entry : readers) {
        std::unique_ptr<PageReader> candidate = entry.make();
        if (!candidate) continue;
        info = ReaderPage{};
        info.pageIndex = pageIndex;
        ReaderVerdict verdict = candidate->Open(path, info);
        if (verdict == ReaderVerdict::NotMine) {
            if (fromReaders == LoadProblem::None) fromReaders = info.problem;
            continue;
        }
        // A reader of one page took no index.
        if (verdict == ReaderVerdict::Accepted && pageIndex >= info.pageCount) verdict = ReaderVerdict::PageRefused;
        if (verdict == ReaderVerdict::PageRefused) {
            candidate->Close();
            Refuse(host, kIdsVariantNotSupported, why, kCaptionVariantNotSupported, nullptr);
            return false;
        }
        reader = std::move(candidate);
        format = entry.format;
        break;
    }
    if (!reader) {
        if (named) why.problem = WhyNoReader(path, st, fromReaders, why.errnoValue);
        Refuse(host, kIdsUnknownFormat, why, kCaptionUnknownFormat, host.MainWindow());
        return false;
    }

    // A page we cannot hold is refused as such; rows that do not fit it are
    // a variant we do not take.
    const std::int32_t stride = PageStride(info.width);
    if (!PageBufferBytes(info.width, info.height)) {
        reader->Close();
        RefuseFile(host,
                   FormatResourceText(kIdsPageTooLarge, "The page is too large for the previewer (%d x %d pixels).",
                                      info.width, info.height),
                   why, kCaptionVariantNotSupported, nullptr);
        return false;
    }
    if (!RowBytesFit(format, info, stride)) {
        reader->Close();
        Refuse(host, kIdsVariantNotSupported, why, kCaptionVariantNotSupported, nullptr);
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
    std::int32_t rowsRead = 0;
    bool read;
    if (!reader->ReadsWholePage())
        read = ReadRows(*reader, format, info, page, complete, rowsRead);
    else if (pixels == Pixels::Drop)
        read = reader->CheckPage();
    else
        read = reader->ReadPage(page.bits.get(), static_cast<std::size_t>(stride));
    const std::optional<MissingRows> missing = RowsMissing(*reader, format, page.height, complete, rowsRead);
    reader->Close();
    if (!read) {
        FreePage(page);
        host.SetTitle(kTitleNoPage);
        host.RaiseErrorDialog();
        return false;
    }
    if (!complete && info.wholePageOnly) {
        FreePage(page);
        why.problem = LoadProblem::Damaged;
        Refuse(host, kIdsVariantNotSupported, why, kCaptionVariantNotSupported, nullptr);
        return false;
    }
    page.loaded = true;
    if (named) RecordSource(page, path, st, info.pageCount);
    page.source.pageIndex = pageIndex;
    host.SetTitle(("Preview [" + std::string(path) + "]").c_str());
    if (missing) WarnRowsMissing(host, *missing);

    const double zoom = InitialZoom(page.width, page.height, host.DeviceScale());
    SetScaledSize(page, view, zoom);
    if (BuildZoomTables(page, view, host)) view.zoom = zoom;
    if (pixels == Pixels::Drop) FreePage(page);
    return true;
}

}  // namespace

bool LoadPageWith(std::span<const PageReaderEntry> readers, LoadPageHost& host, PageImage& page, ViewState& view,
                  const char* path, std::int32_t pageIndex) {
    return LoadInto(readers, host, page, view, path, Pixels::Keep, pageIndex);
}

bool InspectPageWith(std::span<const PageReaderEntry> readers, LoadPageHost& host, PageImage& page, ViewState& view,
                     const char* path) {
    return LoadInto(readers, host, page, view, path, Pixels::Drop);
}
