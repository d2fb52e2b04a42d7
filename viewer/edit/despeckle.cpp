// Speck removal over a window of n + 2 rows: window row 0 holds the row
// above (already done), row 1 the row examined, rows 2 ... n + 1 the rows a
// speck starting there can reach. Each window row has two white bytes on
// either side so that the search may look one pixel past the row ends.
// Runs are found a word at a time; a candidate run's component is searched
// with a small stack and given up as soon as it is too wide, too tall or
// reaches the row above, so the work per candidate is bounded by n * n.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "viewer/edit/edit.h"
#include "viewer/edit/page_bits.h"

using namespace edit_detail;

namespace {

constexpr std::int32_t kMargin = 2;  // white bytes before and after each window row
constexpr std::int32_t kSlack = 8;   // so that a word load at a row end stays inside

struct Pixel {
    std::int32_t x;
    std::int32_t row;  // window row
};

struct SpeckWindow {
    std::int32_t n = 0;
    std::int32_t width = 0;
    std::int32_t stride = 0;
    std::int32_t rowBytes = 0;  // stride + 2 * kMargin
    std::unique_ptr<std::uint8_t[]> rowMemory;
    std::unique_ptr<std::uint8_t[]> markMemory;
    std::unique_ptr<std::uint8_t*[]> rows;   // pixel 0 of each window row, rotated as the window moves
    std::unique_ptr<std::uint8_t*[]> marks;  // moves with rows
    std::unique_ptr<Pixel[]> found;          // the component so far
    std::unique_ptr<Pixel[]> stack;
    std::size_t foundCap = 0;

    bool Allocate(std::int32_t size, std::int32_t pageWidth, std::int32_t pageStride) {
        n = size;
        width = pageWidth;
        stride = pageStride;
        rowBytes = stride + 2 * kMargin;
        const std::size_t count = static_cast<std::size_t>(n) + 2;
        const std::size_t bytes = count * static_cast<std::size_t>(rowBytes) + kSlack;
        // A component that is still searched lies in n columns and n rows.
        foundCap = static_cast<std::size_t>(n) * static_cast<std::size_t>(n) + 1;
        rowMemory.reset(new (std::nothrow) std::uint8_t[bytes]());
        markMemory.reset(new (std::nothrow) std::uint8_t[bytes]());
        rows.reset(new (std::nothrow) std::uint8_t*[count]);
        marks.reset(new (std::nothrow) std::uint8_t*[count]);
        found.reset(new (std::nothrow) Pixel[foundCap]);
        stack.reset(new (std::nothrow) Pixel[foundCap]);
        if (!rowMemory || !markMemory || !rows || !marks || !found || !stack) return false;
        for (std::size_t i = 0; i < count; ++i) {
            rows[i] = rowMemory.get() + i * static_cast<std::size_t>(rowBytes) + kMargin;
            marks[i] = markMemory.get() + i * static_cast<std::size_t>(rowBytes) + kMargin;
        }
        return true;
    }

    // Page row r of the copy (white outside the page) into window row i.
    void Load(std::int32_t i, const UndoCopy& copy, std::int32_t r) {
        std::uint8_t* dst = rows[static_cast<std::size_t>(i)];
        if (r < 0 || r >= copy.height) {
            std::memset(dst, 0, static_cast<std::size_t>(stride));
            return;
        }
        std::memcpy(dst, Row(copy.bits.get(), copy.stride, r), static_cast<std::size_t>(stride));
        ClearPastWidth(dst, width, stride);
    }

    // Row 0 goes to the end, for the next row to be loaded.
    void MoveUp() {
        std::rotate(rows.get(), rows.get() + 1, rows.get() + n + 2);
        std::rotate(marks.get(), marks.get() + 1, marks.get() + n + 2);
    }
};

// The first pixel of the wanted colour in columns p ... end - 1 of a window
// row, or end.
std::int32_t FindPixel(const std::uint8_t* row, std::int32_t p, std::int32_t end, bool black) {
    while (p < end) {
        const std::int32_t byte = p >> 3;
        std::uint64_t w = Load64BE(row + byte);
        if (!black) w = ~w;
        w &= ~std::uint64_t{0} >> (p & 7);
        if (w != 0) return std::min(end, byte * 8 + std::countl_zero(w));
        p = byte * 8 + 64;
    }
    return end;
}

// Searches the component of (x, window row 1). True, with found[0 ... count)
// marked, when it fits: at most n wide, within window rows 1 ... n. The
// marks are cleared by the caller either way.
bool SearchComponent(SpeckWindow& win, std::int32_t x, std::size_t& count) {
    std::int32_t minX = x;
    std::int32_t maxX = x;
    std::size_t top = 0;
    count = 0;
    auto visit = [&](std::int32_t px, std::int32_t pr) {
        SetPixel(win.marks[static_cast<std::size_t>(pr)], px);
        win.found[count++] = {px, pr};
        win.stack[top++] = {px, pr};
    };
    visit(x, 1);
    while (top > 0) {
        const Pixel p = win.stack[--top];
        for (std::int32_t r = p.row - 1; r <= p.row + 1; ++r) {
            const std::uint8_t* row = win.rows[static_cast<std::size_t>(r)];
            const std::uint8_t* mark = win.marks[static_cast<std::size_t>(r)];
            for (std::int32_t c = p.x - 1; c <= p.x + 1; ++c) {
                if (!GetPixel(row, c) || GetPixel(mark, c)) continue;
                if (r == 0 || r > win.n) return false;  // above the row, or taller than n
                minX = std::min(minX, c);
                maxX = std::max(maxX, c);
                if (maxX - minX >= win.n) return false;  // wider than n
                visit(c, r);
            }
        }
    }
    return true;
}

void ExamineRow(SpeckWindow& win, std::int32_t left, std::int32_t right) {
    const std::uint8_t* above = win.rows[0];
    std::uint8_t* row = win.rows[1];
    std::int32_t p = left;
    for (;;) {
        const std::int32_t start = FindPixel(row, p, right, true);
        if (start >= right) return;
        const std::int32_t end = FindPixel(row, start, right, false);
        if (end >= right) return;  // reaches column right: not examined
        p = end;
        if (end - start > win.n || FindPixel(above, start, end, true) != end) continue;
        std::size_t count = 0;
        const bool remove = SearchComponent(win, start, count);
        for (std::size_t i = 0; i < count; ++i) {
            const Pixel q = win.found[i];
            ClearPixel(win.marks[static_cast<std::size_t>(q.row)], q.x);
            if (remove) ClearPixel(win.rows[static_cast<std::size_t>(q.row)], q.x);
        }
    }
}

}  // namespace

bool Despeckle(PageImage& page, UndoCopy& undo, std::int32_t n, std::int32_t left, std::int32_t top,
               std::int32_t right, std::int32_t bottom) {
    if (n < 1 || n > kMaxSpeckSize) return true;
    if (!page.loaded || page.bits == nullptr) return false;
    SpeckWindow win;
    if (!win.Allocate(n, page.width, page.stride) || !SaveUndoCopy(page, undo)) return false;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, page.width);
    bottom = std::min(bottom, page.height);
    if (left >= right || top >= bottom) return true;
    for (std::int32_t i = 0; i <= n; ++i) win.Load(i, undo, top - 1 + i);
    for (std::int32_t y = top; y < bottom; ++y) {
        win.Load(n + 1, undo, y + n);
        ExamineRow(win, left, right);
        std::memcpy(Row(page.bits.get(), page.stride, y), win.rows[1], static_cast<std::size_t>(page.stride));
        win.MoveUp();
    }
    return true;
}
