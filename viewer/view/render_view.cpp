// The reduced rendering. Each display byte is 255 x (black pixels of its
// box) / (pixels of its box), integer division: the same bytes as counting
// 16-bit words through the BlackWeightTable. Here the page is read 64 bits
// at a time, white words are passed over, and each black word is split over
// the reduced columns it overlaps and counted with a hardware population
// count where the processor has one.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/base/byte_order.h"
#include "platform/base/parallel.h"
#include "viewer/view/view.h"

namespace {

// Boxes of fewer pixels than this are divided by a multiply.
constexpr std::int64_t kExactBelow = std::int64_t{1} << 32;

// Below this many page words under a rectangle, one thread renders it.
constexpr std::int64_t kParallelWork = std::int64_t{1} << 20;

// Word idx (64 bits, first pixel in the top bit) of a row of stride bytes;
// bytes past the row read as 0, so a boundary at the row's end never reads
// the next row or past the buffer.
[[gnu::always_inline]] inline std::uint64_t LoadWord(const std::uint8_t* row, std::size_t stride, std::size_t idx) {
    const std::size_t at = idx * 8;
    if (at + 8 <= stride) {
        return LoadBigEndian64(row + at);
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (at + i < stride ? row[at + i] : 0);
    return v;
}

// One band of page rows under the rectangle's reduced columns.
struct Band {
    const std::uint8_t* firstRow;
    std::size_t stride;
    std::int32_t rows;
    const std::int32_t* bounds;  // columns + 1 increasing page columns: where each reduced column begins
    std::int32_t columns;
    std::size_t firstWord;  // the 64-bit words of a row that the columns touch
    std::size_t words;
    const std::int32_t* colOfWord;  // per word: the first reduced column that overlaps it
    std::int64_t* black;            // per reduced column: black pixels of the band
};

// Bits [lo, hi) of a word, the first pixel in the top bit; 0 <= lo < hi <= 64.
[[gnu::always_inline]] inline std::uint64_t BitRange(std::uint32_t lo, std::uint32_t hi) {
    return (~std::uint64_t{0} >> lo) ^ (hi < 64 ? ~std::uint64_t{0} >> hi : 0);
}

[[gnu::always_inline]] inline std::uint64_t LoadFullWord(const std::uint8_t* at) { return LoadBigEndian64(at); }

// Drawings are mostly white: only the words that hold black pixels are
// split over the columns they overlap.
[[gnu::always_inline]] inline void AccumulateBandImpl(const Band& band) {
    const std::int32_t* __restrict bounds = band.bounds;
    const std::int32_t* __restrict colOfWord = band.colOfWord;
    std::int64_t* __restrict black = band.black;
    const std::size_t stride = band.stride;
    const std::size_t firstWord = band.firstWord;
    const std::size_t words = band.words;
    const std::int32_t columns = band.columns;
    const auto begin = static_cast<std::uint32_t>(bounds[0]);
    const auto end = static_cast<std::uint32_t>(bounds[band.columns]);
    // Words that lie whole inside a row; the last one may not.
    const std::size_t inRow = stride / 8 > firstWord ? std::min(words, stride / 8 - firstWord) : 0;

    const auto split = [&](std::size_t i, std::uint64_t word) {
        const auto base = static_cast<std::uint32_t>((firstWord + i) * 64);
        // Only the rectangle's columns count.
        if (base < begin) word &= ~std::uint64_t{0} >> (begin - base);
        if (end - base < 64) word &= ~(~std::uint64_t{0} >> (end - base));
        if (word == 0) return;
        std::int32_t c = colOfWord[i];
        auto from = static_cast<std::uint32_t>(bounds[c]);
        for (;;) {
            const auto to = static_cast<std::uint32_t>(bounds[c + 1]);
            const std::uint32_t lo = from > base ? from - base : 0;
            const std::uint32_t hi = to - base < 64 ? to - base : 64;
            black[c] += __builtin_popcountll(word & BitRange(lo, hi));
            if (hi == 64 || ++c == columns) break;
            from = to;
        }
    };
    for (std::int32_t r = 0; r < band.rows; ++r) {
        const std::uint8_t* row = band.firstRow + static_cast<std::size_t>(r) * stride;
        const std::uint8_t* at = row + firstWord * 8;
        std::size_t i = 0;
        // White runs are passed over a cache line at a time.
        for (; i + 8 <= inRow; i += 8) {
            std::uint64_t block[8];
            std::memcpy(block, at + i * 8, sizeof block);
            if ((block[0] | block[1] | block[2] | block[3] | block[4] | block[5] | block[6] | block[7]) == 0) continue;
            for (std::size_t k = 0; k < 8; ++k)
                if (block[k] != 0) split(i + k, FromBigEndian(block[k]));
        }
        for (; i < inRow; ++i) {
            const std::uint64_t word = LoadFullWord(at + i * 8);
            if (word != 0) split(i, word);
        }
        for (i = std::max(i, inRow); i < words; ++i) {
            const std::uint64_t word = LoadWord(row, stride, firstWord + i);
            if (word != 0) split(i, word);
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

    const auto stride = static_cast<std::size_t>(page.stride);
    std::vector<std::int32_t> bounds;
    std::vector<std::int32_t> colOfWord;
    std::vector<std::int64_t> black;
    std::vector<double> perColumn;  // 1 / the page columns of each reduced column
    try {
        bounds.resize(static_cast<std::size_t>(w) + 1);
        black.resize(static_cast<std::size_t>(w));
        perColumn.resize(static_cast<std::size_t>(w));
    } catch (const std::bad_alloc&) {
        host.RaiseErrorDialog();
        return false;
    }
    // The page column where each reduced column of the rectangle begins.
    bounds[0] = static_cast<std::int32_t>(static_cast<std::int64_t>(page.width) * x / view.scaledWidth);
    std::int32_t widestColumn = 1;
    for (std::int32_t j = 0; j < w; ++j) {
        const std::int32_t count = view.colCount[static_cast<std::size_t>(x + j)];
        bounds[j + 1] = bounds[j] + count;
        perColumn[static_cast<std::size_t>(j)] = 1.0 / std::max(count, 1);
        widestColumn = std::max(widestColumn, count);
    }
    const std::size_t firstWord = static_cast<std::size_t>(bounds[0]) / 64;
    const std::size_t words = (static_cast<std::size_t>(bounds[w]) + 63) / 64 - firstWord;
    try {
        colOfWord.resize(words);
    } catch (const std::bad_alloc&) {
        host.RaiseErrorDialog();
        return false;
    }
    for (std::size_t i = 0, c = 0; i < words; ++i) {
        const std::size_t wordStart = (firstWord + i) * 64;
        while (c + 1 < static_cast<std::size_t>(w) && static_cast<std::size_t>(bounds[c + 1]) <= wordStart) ++c;
        colOfWord[i] = static_cast<std::int32_t>(c);
    }

    // Reduced rows are independent: a large rectangle is shared out in
    // bands of them, each with its own column counts.
    const std::int64_t pageRows =
        view.rowStart[static_cast<std::size_t>(y + h)] - view.rowStart[static_cast<std::size_t>(y)];
    const std::int64_t work = pageRows * static_cast<std::int64_t>(words);
    const int workers = work >= kParallelWork ? ParallelWorkers() : 1;
    const std::int32_t bandRows = workers > 1 ? std::max<std::int32_t>(1, h / (workers * 4)) : h;
    const auto bands = static_cast<std::size_t>((h + bandRows - 1) / bandRows);
    std::atomic<bool> noMemory{false};
    const auto renderRows = [&](std::int32_t from, std::int32_t to, std::vector<std::int64_t>& counts) {
        for (std::int32_t i = from; i < to; ++i) {
            const std::int32_t first = view.rowStart[static_cast<std::size_t>(y + i)];
            const std::int32_t rows = view.rowStart[static_cast<std::size_t>(y + i) + 1] - first;
            std::fill(counts.begin(), counts.end(), 0);
            AccumulateBand({page.bits.get() + static_cast<std::size_t>(first) * stride, stride, rows, bounds.data(), w,
                            firstWord, words, colOfWord.data(), counts.data()});
            std::uint8_t* out = view.display.data() +
                                static_cast<std::size_t>(view.scrollY + view.viewHeight - 1 - (y + i)) *
                                    static_cast<std::size_t>(view.displayStride) +
                                static_cast<std::size_t>(x - view.scrollX);
            if (static_cast<std::int64_t>(rows) * widestColumn < kExactBelow) {
                // (255 x black + 0.5) / area lies at least 0.5 / area from
                // any integer, far more than two rounded products can move
                // it: the same byte as the integer division, without one.
                const double perRow = 1.0 / rows;
                for (std::int32_t j = 0; j < w; ++j)
                    out[j] = static_cast<std::uint8_t>(
                        (255.0 * static_cast<double>(counts[static_cast<std::size_t>(j)]) + 0.5) * perRow *
                        perColumn[static_cast<std::size_t>(j)]);
                continue;
            }
            for (std::int32_t j = 0; j < w; ++j) {
                const std::int64_t area =
                    static_cast<std::int64_t>(rows) * view.colCount[static_cast<std::size_t>(x + j)];
                out[j] = static_cast<std::uint8_t>(255 * counts[static_cast<std::size_t>(j)] / area);
            }
        }
    };
    if (bands <= 1) {
        renderRows(0, h, black);
        return true;
    }
    ParallelFor(bands, workers, [&](std::size_t band, int) {
        std::vector<std::int64_t> own;
        try {
            own.resize(static_cast<std::size_t>(w));
        } catch (const std::bad_alloc&) {
            noMemory = true;
            return;
        }
        const auto from = static_cast<std::int32_t>(band) * bandRows;
        renderRows(from, std::min(h, from + bandRows), own);
    });
    if (noMemory) {
        host.RaiseErrorDialog();
        return false;
    }
    return true;
}
