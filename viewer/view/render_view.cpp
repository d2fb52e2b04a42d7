// The reduced rendering. Each display byte is 255 x (black pixels of its
// box) / (pixels of its box), integer division. The box counts come from
// prefix counts: per page row, the black pixels left of every column
// boundary of the rectangle, 64 bits at a time with a hardware population
// count where the processor has one. The difference of two neighbouring
// prefixes is the count of one reduced column, so every word of the row is
// counted once however narrow the columns are. The result is the same as
// counting 16-bit words through the BlackWeightTable.
#include <cstring>
#include <new>

#include "viewer/view/view.h"

namespace {

// Word idx (64 bits, first pixel in the top bit) of a row of stride bytes;
// bytes past the row read as 0, so a boundary at the row's end never reads
// the next row or past the buffer.
[[gnu::always_inline]] inline std::uint64_t LoadWord(const std::uint8_t* row, std::size_t stride, std::size_t idx) {
    const std::size_t at = idx * 8;
    if (at + 8 <= stride) {
        std::uint64_t v;
        std::memcpy(&v, row + at, 8);
        return __builtin_bswap64(v);
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (at + i < stride ? row[at + i] : 0);
    return v;
}

struct Band {
    const std::uint8_t* firstRow;
    std::size_t stride;
    std::int32_t rows;
    const std::int32_t* bounds;  // count increasing page columns
    std::int32_t count;
    std::int64_t* sums;  // count entries: black pixels left of each bound, summed over the rows
};

[[gnu::always_inline]] inline void AccumulateBandImpl(const Band& band) {
    const std::size_t firstWord = static_cast<std::size_t>(band.bounds[0]) >> 6;
    for (std::int32_t r = 0; r < band.rows; ++r) {
        const std::uint8_t* row = band.firstRow + static_cast<std::size_t>(r) * band.stride;
        std::size_t wi = firstWord;
        std::uint64_t word = LoadWord(row, band.stride, wi);
        std::int64_t left = 0;  // black pixels from firstWord up to word wi
        for (std::int32_t k = 0; k < band.count; ++k) {
            const std::uint32_t b = static_cast<std::uint32_t>(band.bounds[k]);
            const std::size_t t = b >> 6;
            while (wi < t) {
                left += __builtin_popcountll(word);
                word = LoadWord(row, band.stride, ++wi);
            }
            const std::uint32_t rem = b & 63;
            band.sums[k] += left + (rem != 0 ? __builtin_popcountll(word >> (64 - rem)) : 0);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) void AccumulateBandPopcnt(const Band& band) { AccumulateBandImpl(band); }
void AccumulateBandPortable(const Band& band) { AccumulateBandImpl(band); }
void AccumulateBand(const Band& band) {
    static const bool hardware = __builtin_cpu_supports("popcnt");
    if (hardware)
        AccumulateBandPopcnt(band);
    else
        AccumulateBandPortable(band);
}
#else
void AccumulateBand(const Band& band) { AccumulateBandImpl(band); }
#endif

bool TablesReady(const PageImage& page, const ViewState& view) {
    const auto sw = static_cast<std::size_t>(view.scaledWidth);
    const auto sh = static_cast<std::size_t>(view.scaledHeight);
    return page.bits != nullptr && view.scaledWidth > 0 && view.scaledHeight > 0 && view.colCount.size() == sw &&
           view.colMask.size() == sw && view.colSum.size() == sw && view.rowStart.size() == sh + 1 &&
           !view.display.empty() && view.displayStride >= view.viewWidth &&
           view.display.size() >=
               static_cast<std::size_t>(view.displayStride) * static_cast<std::size_t>(view.viewHeight);
}

// At actual size every box is one pixel.
void RenderActualSize(const PageImage& page, ViewState& view, std::int32_t x, std::int32_t y, std::int32_t w,
                      std::int32_t h) {
    for (std::int32_t i = 0; i < h; ++i) {
        const std::uint8_t* row =
            page.bits.get() + static_cast<std::size_t>(y + i) * static_cast<std::size_t>(page.stride);
        std::uint8_t* out = view.display.data() +
                            static_cast<std::size_t>(view.scrollY + view.viewHeight - 1 - (y + i)) *
                                static_cast<std::size_t>(view.displayStride) +
                            static_cast<std::size_t>(x - view.scrollX);
        for (std::int32_t j = 0; j < w; ++j) {
            const std::int32_t c = x + j;
            out[j] = static_cast<std::uint8_t>(-((row[c >> 3] >> (7 - (c & 7))) & 1));
        }
    }
}

}  // namespace

bool RenderView(const PageImage& page, ViewState& view, ViewHost& host, std::int32_t x, std::int32_t y, std::int32_t w,
                std::int32_t h) {
    if (!TablesReady(page, view)) {
        host.RaiseErrorDialog();
        return false;
    }
    const auto inside = [](std::int32_t pos, std::int32_t size, std::int32_t from, std::int32_t extent,
                           std::int32_t limit) {
        return size >= 0 && pos >= from && pos <= limit && size <= limit - pos && pos - from <= extent - size;
    };
    if (!inside(x, w, view.scrollX, view.viewWidth, view.scaledWidth) ||
        !inside(y, h, view.scrollY, view.viewHeight, view.scaledHeight))
        return false;
    if (w == 0 || h == 0) return true;

    if (view.scaledWidth == page.width && view.scaledHeight == page.height) {
        RenderActualSize(page, view, x, y, w, h);
        return true;
    }

    std::vector<std::int32_t> bounds;
    std::vector<std::int64_t> sums;
    try {
        bounds.resize(static_cast<std::size_t>(w) + 1);
        sums.resize(static_cast<std::size_t>(w) + 1);
    } catch (const std::bad_alloc&) {
        host.RaiseErrorDialog();
        return false;
    }
    // The page column where each reduced column of the rectangle begins.
    bounds[0] = static_cast<std::int32_t>(static_cast<std::int64_t>(page.width) * x / view.scaledWidth);
    for (std::int32_t j = 0; j < w; ++j) bounds[j + 1] = bounds[j] + view.colCount[static_cast<std::size_t>(x + j)];

    const auto stride = static_cast<std::size_t>(page.stride);
    for (std::int32_t i = 0; i < h; ++i) {
        const std::int32_t first = view.rowStart[static_cast<std::size_t>(y + i)];
        const std::int32_t rows = view.rowStart[static_cast<std::size_t>(y + i) + 1] - first;
        std::fill(sums.begin(), sums.end(), 0);
        AccumulateBand({page.bits.get() + static_cast<std::size_t>(first) * stride, stride, rows, bounds.data(), w + 1,
                        sums.data()});
        std::uint8_t* out = view.display.data() +
                            static_cast<std::size_t>(view.scrollY + view.viewHeight - 1 - (y + i)) *
                                static_cast<std::size_t>(view.displayStride) +
                            static_cast<std::size_t>(x - view.scrollX);
        for (std::int32_t j = 0; j < w; ++j) {
            const std::int64_t black = sums[static_cast<std::size_t>(j) + 1] - sums[static_cast<std::size_t>(j)];
            const std::int64_t area = static_cast<std::int64_t>(rows) * view.colCount[static_cast<std::size_t>(x + j)];
            out[j] = static_cast<std::uint8_t>(255 * black / area);
        }
    }
    return true;
}
