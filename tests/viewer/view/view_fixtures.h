// Pages and a recording window for the view tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "drawgen/drawgen.h"
#include "viewer/view/view.h"

// A loaded page whose row r is filled by fill(r, rowBytes) (1 = black);
// the bits past the width are set, since nothing may count them.
template <class Fill>
PageImage MakePage(std::int32_t width, std::int32_t height, Fill fill) {
    PageImage page;
    page.width = width;
    page.height = height;
    page.stride = PageStride(width);
    page.bits = AllocatePageBits(width, height);
    page.loaded = page.bits != nullptr;
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = page.bits.get() + static_cast<std::size_t>(r) * page.stride;
        std::memset(row, 0xFF, static_cast<std::size_t>(page.stride));
        fill(r, row);
        if (width % 8 != 0) row[width / 8] |= static_cast<std::uint8_t>(0xFF >> (width % 8));
    }
    return page;
}

inline PageImage DrawingPage(std::int32_t width, std::int32_t height, std::uint32_t seed = 7) {
    const drawgen::DrawingGenerator gen({width, height, 100, seed});
    return MakePage(width, height, [&](std::int32_t r, std::uint8_t* row) { gen.RenderRows(r, 1, row, gen.Stride()); });
}

// Random pixels, each black with the given probability.
inline PageImage NoisePage(std::int32_t width, std::int32_t height, double black, std::uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution bit(black);
    return MakePage(width, height, [&](std::int32_t, std::uint8_t* row) {
        for (std::int32_t c = 0; c < width; ++c) {
            const auto mask = static_cast<std::uint8_t>(0x80 >> (c % 8));
            row[c / 8] = bit(rng) ? (row[c / 8] | mask) : (row[c / 8] & ~mask);
        }
    });
}

class RecordingViewHost : public ViewHost {
public:
    void RaiseErrorDialog() override { ++errorDialogs; }
    void ClearSelection() override { ++selectionCleared; }
    void MoveSelection(std::int32_t dx, std::int32_t dy) override {
        movedX += dx;
        movedY += dy;
    }
    void Invalidate(bool erase) override { ++(erase ? erasedPaints : paints); }
    ClampingScrollBars& Clamping() { return static_cast<ClampingScrollBars&>(Bars()); }

    int errorDialogs = 0;
    int selectionCleared = 0;
    int movedX = 0, movedY = 0;
    int paints = 0, erasedPaints = 0;
};

// The page at zoom, tables built, the view as large as the client allows
// at the given scroll position, rendered.
inline ViewState ShowPage(const PageImage& page, ViewHost& host, double zoom, std::int32_t clientWidth,
                          std::int32_t clientHeight, std::int32_t scrollX = 0, std::int32_t scrollY = 0) {
    ViewState view;
    view.zoom = zoom;
    SetScaledSize(page, view, zoom);
    BuildZoomTables(page, view, host);
    view.viewWidth = clientWidth;
    view.viewHeight = clientHeight;
    view.scrollX = scrollX;
    view.scrollY = scrollY;
    ResetView(page, view, host);
    return view;
}

// The view's visible bytes (the padding of each buffer row left out).
inline std::vector<std::uint8_t> VisibleBytes(const ViewState& view) {
    std::vector<std::uint8_t> out;
    for (std::int32_t r = 0; r < view.viewHeight; ++r) {
        const auto* row = view.display.data() + static_cast<std::size_t>(r) * view.displayStride;
        out.insert(out.end(), row, row + view.viewWidth);
    }
    return out;
}
