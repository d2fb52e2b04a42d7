#include "viewer/io/tiff_group4_strips.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/base/parallel.h"
#include "viewer/codec/mmr_codec.h"
#include "viewer/io/pdf_cals_rtl_input.h"

namespace {

// Below this many rows a page is decoded by one thread.
constexpr std::uint32_t kMinParallelRows = 512;
// Strips are handed to the threads in groups of at least this many rows.
constexpr std::uint32_t kRowsPerTask = 64;

void ReportNoMemory() { std::fputs("HVB: Unable to allocate memory.\n", stderr); }

// How a strip's decoding ended.
enum class StripEnd : std::uint8_t { NotRun, Whole, Short, DecodeError, NoMemory };

struct StripResult {
    StripEnd end = StripEnd::NotRun;
    std::int32_t errorLine = -1;
    std::uint32_t rowsDone = 0;  // the strip's rows that came whole
};

struct Layout {
    std::uint32_t rowsPerStrip;
    std::uint32_t strips;  // those that hold rows of the page
    bool lsbFirst;
};

Layout LayoutOf(const Group4Strips& page) {
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(page.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > page.length) rowsPerStrip = page.length;
    const std::uint32_t need = (page.length - 1) / rowsPerStrip + 1;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(page.tif, TIFFTAG_FILLORDER, &fillOrder);
    return {rowsPerStrip, std::min(TIFFNumberOfStrips(page.tif), need), fillOrder == FILLORDER_LSB2MSB};
}

struct StripRows {
    std::uint32_t first;
    std::uint32_t count;
};

StripRows RowsOf(const Group4Strips& page, const Layout& layout, std::uint32_t strip) {
    const std::uint32_t first = strip * layout.rowsPerStrip;
    return {first, std::min(layout.rowsPerStrip, page.length - first)};
}

std::uint8_t* RowAt(std::uint8_t* rows, std::size_t stride, std::uint32_t row) {
    return rows != nullptr ? rows + static_cast<std::size_t>(row) * stride : nullptr;
}

// A strip's coded size, or 0 when it has none to read: a byte count from
// the file is not trusted past the file's own size.
// No more is read than the strip's rows can need in Group 4: bytes past that
// are never decoded (a byte count that says gigabytes of a sparse file).
std::uint64_t CodedSize(const Group4Strips& page, const Layout& layout, std::uint32_t strip) {
    const std::uint64_t coded = TIFFRawStripSize64(page.tif, strip);
    if (coded == static_cast<std::uint64_t>(-1) || coded > page.fileSize) return 0;
    const StripRows r = RowsOf(page, layout, strip);
    return std::min(
        coded, viewer_io::MaxCodedBytes(static_cast<std::int32_t>(page.width), static_cast<std::int32_t>(r.count)));
}

// One strip's coded bytes into rows (null: dropped) by decoder.
StripResult DecodeStrip(MmrDecoder& decoder, const Group4Strips& page, const std::uint8_t* data, std::size_t size,
                        std::uint32_t count, std::uint8_t* rows, std::size_t stride, int workers) {
    if (!decoder.Start(data, static_cast<std::int32_t>(page.width), static_cast<std::int32_t>(count), size))
        return {StripEnd::NoMemory};
    // Group 4 codes black as 1: min-is-white rows are the page's as they are.
    const MmrRowFormat format{stride, page.minIsWhite ? MmrPolarity::BlackIsOne : MmrPolarity::WhiteIsOne,
                              MmrRowStart::Zeroed};
    const auto n = static_cast<std::int32_t>(count);
    const std::int32_t done =
        rows != nullptr ? decoder.DecodeRowsShared(rows, n, format, workers) : decoder.SkipRows(n);
    decoder.End();
    if (done < 0) {
        const std::int32_t line = decoder.ErrorLine();
        return {StripEnd::DecodeError, line, line > 0 ? static_cast<std::uint32_t>(line) : 0};
    }
    return {done == n ? StripEnd::Whole : StripEnd::Short, -1, static_cast<std::uint32_t>(done)};
}

// What ends the page at a strip that did not decode whole.
bool Finish(const StripResult& r) {
    if (r.end == StripEnd::NoMemory) {
        ReportNoMemory();
        return false;
    }
    if (r.end == StripEnd::DecodeError) MmrReportDecodeError(r.errorLine);
    return true;
}

// The rows of the page before strip that came whole.
std::uint32_t RowsBefore(const Group4Strips& page, const Layout& layout, std::uint32_t strip) {
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(strip) * layout.rowsPerStrip, page.length);
}

// The threads that decode a strip's lines and paint them in turn: one. With
// a painter beside the decoder, a one-strip 14400 x 10800 or 14400 x 40000
// drawing loaded slower in every run on a shared machine (handing the lines
// over costs about what painting them does), and a page must not load
// slower for having threads.
constexpr int kLineWorkers = 1;

// One strip after another, each read when its turn comes.
bool DecodeInTurn(const Group4Strips& page, const Layout& layout, std::uint8_t* rows, std::size_t stride,
                  std::uint32_t& rowsWhole) {
    MmrDecoder decoder;
    // Not cleared: each strip is read over it, and only what was read is decoded.
    std::unique_ptr<std::uint8_t[]> raw;
    std::uint64_t rawSize = 0;
    for (std::uint32_t strip = 0; strip < layout.strips; ++strip) {
        const StripRows r = RowsOf(page, layout, strip);
        rowsWhole = r.first;
        const std::uint64_t coded = CodedSize(page, layout, strip);
        if (coded == 0) return true;
        if (coded > rawSize) {
            raw.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(coded)]);
            rawSize = raw ? coded : 0;
            if (!raw) {
                ReportNoMemory();
                return false;
            }
        }
        const tmsize_t got = TIFFReadRawStrip(page.tif, strip, raw.get(), static_cast<tmsize_t>(coded));
        if (got <= 0) return true;
        if (layout.lsbFirst) TIFFReverseBits(raw.get(), got);
        const StripResult result = DecodeStrip(decoder, page, raw.get(), static_cast<std::size_t>(got), r.count,
                                               RowAt(rows, stride, r.first), stride, kLineWorkers);
        if (result.end != StripEnd::Whole) {
            rowsWhole = r.first + result.rowsDone;
            return Finish(result);
        }
    }
    rowsWhole = RowsBefore(page, layout, layout.strips);
    return true;
}

// Every strip's coded bytes at once, for decoding on several threads: one
// libtiff handle is not shared between threads.
class HeldStrips {
public:
    // False when they cannot be held at once: their sizes add up past the
    // file's. Throws std::bad_alloc.
    bool Read(const Group4Strips& page, const Layout& layout) {
        // A strip with none to read ends the page.
        std::uint64_t total = 0;
        m_begin.reserve(layout.strips + std::size_t{1});
        for (std::uint32_t s = 0; s < layout.strips; ++s) {
            const std::uint64_t coded = CodedSize(page, layout, s);
            if (coded == 0) break;
            m_begin.push_back(total);
            total += coded;
            if (total > page.fileSize) return false;
        }
        m_begin.push_back(total);
        m_raw.reset(new std::uint8_t[std::max<std::uint64_t>(total, 1)]);
        m_size.resize(m_begin.size() - 1);
        for (m_count = 0; m_count < m_size.size(); ++m_count) {
            const tmsize_t got = TIFFReadRawStrip(page.tif, m_count, Data(m_count),
                                                  static_cast<tmsize_t>(m_begin[m_count + 1] - m_begin[m_count]));
            if (got <= 0) break;
            m_size[m_count] = static_cast<std::size_t>(got);
        }
        return true;
    }
    // The strips read; the page ends after them.
    std::uint32_t Count() const { return m_count; }
    std::uint8_t* Data(std::uint32_t s) { return m_raw.get() + m_begin[s]; }
    std::size_t Size(std::uint32_t s) const { return m_size[s]; }

private:
    std::unique_ptr<std::uint8_t[]> m_raw;
    std::vector<std::uint64_t> m_begin;  // where each strip's bytes begin, and the end
    std::vector<std::size_t> m_size;
    std::uint32_t m_count = 0;
};

// The held strips decoded by whichever thread is free, groups of strips at a
// time, with a decoder per thread; result[s] tells how strip s ended. Returns
// the first strip that ends the page (Count() when none does): the strips
// after it are not worth decoding, and are passed over once it is known.
std::uint32_t DecodeHeld(HeldStrips& held, const Group4Strips& page, const Layout& layout, std::uint8_t* rows,
                         std::size_t stride, std::vector<MmrDecoder>& decoders, std::vector<StripResult>& result) {
    const std::uint32_t count = held.Count();
    std::atomic<std::uint32_t> firstEnd{count};
    const std::uint32_t perTask = std::max<std::uint32_t>(1, kRowsPerTask / layout.rowsPerStrip);
    const auto decodeTask = [&](std::size_t task, int worker) {
        const auto from = static_cast<std::uint32_t>(task) * perTask;
        for (std::uint32_t s = from; s < std::min(count, from + perTask); ++s) {
            if (s >= firstEnd.load(std::memory_order_relaxed)) return;
            if (layout.lsbFirst) TIFFReverseBits(held.Data(s), static_cast<tmsize_t>(held.Size(s)));
            const StripRows r = RowsOf(page, layout, s);
            result[s] = DecodeStrip(decoders[static_cast<std::size_t>(worker)], page, held.Data(s), held.Size(s),
                                    r.count, RowAt(rows, stride, r.first), stride, 1);
            if (result[s].end == StripEnd::Whole) continue;
            std::uint32_t seen = firstEnd.load(std::memory_order_relaxed);
            while (s < seen && !firstEnd.compare_exchange_weak(seen, s, std::memory_order_relaxed)) {
            }
            return;
        }
    };
    ParallelFor((count + perTask - 1) / perTask, static_cast<int>(decoders.size()), decodeTask);
    return firstEnd.load();
}

// Many strips on several threads at once. nullopt: the strips cannot be
// held at once, and are left to DecodeInTurn.
std::optional<bool> DecodeAtOnce(const Group4Strips& page, const Layout& layout, std::uint8_t* rows, std::size_t stride,
                                 int workers, std::uint32_t& rowsWhole) {
    HeldStrips held;
    std::vector<MmrDecoder> decoders;
    std::vector<StripResult> result;
    try {
        if (!held.Read(page, layout)) return std::nullopt;
        decoders.resize(static_cast<std::size_t>(workers));
        result.resize(held.Count());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const std::uint32_t end = DecodeHeld(held, page, layout, rows, stride, decoders, result);
    if (end == held.Count()) {
        rowsWhole = RowsBefore(page, layout, end);
        return true;
    }
    rowsWhole = RowsBefore(page, layout, end) + result[end].rowsDone;
    // Strips after the one that ended the page may have been decoded
    // meanwhile: their rows go back to white.
    for (std::uint32_t s = end + 1; s < held.Count() && rows != nullptr; ++s) {
        if (result[s].end == StripEnd::NotRun) continue;
        const StripRows r = RowsOf(page, layout, s);
        std::memset(RowAt(rows, stride, r.first), 0, static_cast<std::size_t>(r.count) * stride);
    }
    return Finish(result[end]);
}

}  // namespace

bool DecodeGroup4Strips(const Group4Strips& page, std::uint8_t* rows, std::size_t stride) {
    std::uint32_t rowsWhole = 0;
    return DecodeGroup4Strips(page, rows, stride, rowsWhole);
}

bool DecodeGroup4Strips(const Group4Strips& page, std::uint8_t* rows, std::size_t stride, std::uint32_t& rowsWhole) {
    rowsWhole = page.length;
    if (page.tif == nullptr || page.length == 0) return true;
    const Layout layout = LayoutOf(page);
    const int workers = ParallelWorkers();
    if (workers > 1 && layout.strips >= 2 * static_cast<std::uint32_t>(workers) && page.length >= kMinParallelRows)
        if (const std::optional<bool> done = DecodeAtOnce(page, layout, rows, stride, workers, rowsWhole)) return *done;
    return DecodeInTurn(page, layout, rows, stride, rowsWhole);
}
