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

// A strip's coded size, or 0 when it has none to read: a byte count from
// the file is not trusted past the file's own size.
std::uint64_t CodedSize(const Group4Strips& page, std::uint32_t strip) {
    const std::uint64_t coded = TIFFRawStripSize64(page.tif, strip);
    if (coded == static_cast<std::uint64_t>(-1) || coded > page.fileSize) return 0;
    return coded;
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
    if (done < 0) return {StripEnd::DecodeError, decoder.ErrorLine()};
    return {done == n ? StripEnd::Whole : StripEnd::Short};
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

// One strip after another, each read when its turn comes.
bool DecodeInTurn(const Group4Strips& page, const Layout& layout, std::uint8_t* rows, std::size_t stride) {
    MmrDecoder decoder;
    std::vector<std::uint8_t> raw;
    const int workers = ParallelWorkers();
    for (std::uint32_t strip = 0; strip < layout.strips; ++strip) {
        const std::uint32_t first = strip * layout.rowsPerStrip;
        const std::uint32_t count = std::min(layout.rowsPerStrip, page.length - first);
        const std::uint64_t coded = CodedSize(page, strip);
        if (coded == 0) return true;
        try {
            raw.resize(static_cast<std::size_t>(coded));
        } catch (const std::bad_alloc&) {
            ReportNoMemory();
            return false;
        }
        const tmsize_t got = TIFFReadRawStrip(page.tif, strip, raw.data(), static_cast<tmsize_t>(coded));
        if (got <= 0) return true;
        if (layout.lsbFirst) TIFFReverseBits(raw.data(), got);
        std::uint8_t* at = rows != nullptr ? rows + static_cast<std::size_t>(first) * stride : nullptr;
        const StripResult r =
            DecodeStrip(decoder, page, raw.data(), static_cast<std::size_t>(got), count, at, stride, workers);
        if (r.end != StripEnd::Whole) return Finish(r);
    }
    return true;
}

// Many strips on several threads at once: every strip is read first (one
// libtiff handle is not shared between threads), then decoded by whichever
// thread is free. nullopt: the strips cannot be held at once (their sizes
// add up past the file's, or no memory), and are left to DecodeInTurn.
std::optional<bool> DecodeAtOnce(const Group4Strips& page, const Layout& layout, std::uint8_t* rows,
                                 std::size_t stride, int workers) {
    // Where each strip's bytes begin; a strip with none to read ends the page.
    std::vector<std::uint64_t> begin;
    std::uint32_t readable = 0;
    std::uint64_t total = 0;
    try {
        begin.reserve(layout.strips + std::size_t{1});
        for (; readable < layout.strips; ++readable) {
            const std::uint64_t coded = CodedSize(page, readable);
            if (coded == 0) break;
            begin.push_back(total);
            total += coded;
            if (total > page.fileSize) return std::nullopt;
        }
        begin.push_back(total);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow) std::uint8_t[std::max<std::uint64_t>(total, 1)]);
    std::vector<std::size_t> size;
    std::vector<StripResult> result;
    try {
        size.resize(readable);
        result.resize(readable);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!raw) return std::nullopt;
    for (std::uint32_t s = 0; s < readable; ++s) {
        const tmsize_t got = TIFFReadRawStrip(page.tif, s, raw.get() + begin[s], static_cast<tmsize_t>(begin[s + 1] - begin[s]));
        if (got <= 0) {
            readable = s;
            break;
        }
        size[s] = static_cast<std::size_t>(got);
    }

    // Decoders per thread; the strips after the first that ends the page
    // are not worth decoding.
    std::vector<MmrDecoder> decoders;
    try {
        decoders.resize(static_cast<std::size_t>(workers));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::atomic<std::uint32_t> firstEnd{readable};
    const std::uint32_t perTask = std::max<std::uint32_t>(1, kRowsPerTask / layout.rowsPerStrip);
    const std::size_t tasks = (readable + perTask - 1) / perTask;
    ParallelFor(tasks, workers, [&](std::size_t task, int worker) {
        const auto from = static_cast<std::uint32_t>(task) * perTask;
        const std::uint32_t to = std::min(readable, from + perTask);
        for (std::uint32_t s = from; s < to && s < firstEnd.load(std::memory_order_relaxed); ++s) {
            std::uint8_t* data = raw.get() + begin[s];
            if (layout.lsbFirst) TIFFReverseBits(data, static_cast<tmsize_t>(size[s]));
            const std::uint32_t first = s * layout.rowsPerStrip;
            const std::uint32_t count = std::min(layout.rowsPerStrip, page.length - first);
            std::uint8_t* at = rows != nullptr ? rows + static_cast<std::size_t>(first) * stride : nullptr;
            result[s] = DecodeStrip(decoders[static_cast<std::size_t>(worker)], page, data, size[s], count, at,
                                    stride, 1);
            if (result[s].end == StripEnd::Whole) continue;
            std::uint32_t seen = firstEnd.load(std::memory_order_relaxed);
            while (s < seen && !firstEnd.compare_exchange_weak(seen, s, std::memory_order_relaxed)) {
            }
            break;
        }
    });

    const std::uint32_t end = firstEnd.load();
    if (end == readable) return true;
    // Strips after the one that ended the page may have been decoded
    // meanwhile: their rows go back to white.
    if (rows != nullptr)
        for (std::uint32_t s = end + 1; s < readable; ++s) {
            if (result[s].end == StripEnd::NotRun) continue;
            const std::uint32_t first = s * layout.rowsPerStrip;
            const std::uint32_t count = std::min(layout.rowsPerStrip, page.length - first);
            std::memset(rows + static_cast<std::size_t>(first) * stride, 0, static_cast<std::size_t>(count) * stride);
        }
    return Finish(result[end]);
}

}  // namespace

bool DecodeGroup4Strips(const Group4Strips& page, std::uint8_t* rows, std::size_t stride) {
    if (page.tif == nullptr || page.length == 0) return true;
    const Layout layout = LayoutOf(page);
    const int workers = ParallelWorkers();
    if (workers > 1 && layout.strips >= 2 * static_cast<std::uint32_t>(workers) && page.length >= kMinParallelRows)
        if (const std::optional<bool> done = DecodeAtOnce(page, layout, rows, stride, workers)) return *done;
    return DecodeInTurn(page, layout, rows, stride);
}
