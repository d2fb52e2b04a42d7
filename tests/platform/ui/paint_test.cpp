/*
 * Checks the pixels a headless window's framebuffer holds after WM_PAINT has been handled, and how
 * scroll-bar state is clamped. A drawing test makes a window and pumps messages so that its first
 * paint is over, then puts its drawing in g_painter, invalidates, and calls UpdateWindow, which
 * runs the window procedure and with it the painter before returning. The pixels are then read
 * through Framebuffer::At. Painters capture test locals by reference, so the paints they serve
 * must happen while the test body runs.
 */
#include <array>

#include "ui_test_support.h"

namespace {

using PaintTest = UiTest;

// The colour of LTGRAY_BRUSH, which the fixture sets as class background; a pixel expected to have
// it was erased and not drawn over.
constexpr std::uint32_t kLightGray = 0xC0C0C0;

// An 8-bit bitmap header with colour i = gray 255 - i, as the previewer uses.
struct GrayDib {
    // The colour table must follow the header directly, because the tests cast this struct to
    // BITMAPINFO*, whose own bmiColors declares just one entry.
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

GrayDib MakeGrayDib(int width, int height) {
    GrayDib dib{};
    // A positive height means bottom-up rows, and a used-colour count of 0 means the full 256
    // entries for 8 bits per pixel.
    dib.bmiHeader = {40, width, height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        // The ramp is inverted, so index 0 is white and 255 black; a blit that took indices for
        // gray values would show wrong pixels.
        const auto g = static_cast<BYTE>(255 - i);
        dib.bmiColors[i] = {g, g, g, 0};
    }
    return dib;
}

// Multiplying copies the byte into all three channels, 64 giving 0x404040; v must lie in 0 to 255.
std::uint32_t Gray(int v) { return static_cast<std::uint32_t>(v) * 0x010101u; }

TEST_F(PaintTest, PaintCameWhenTheQueueWasEmptyAndErasedWithTheClassBrush) {
    HWND hwnd = MakeWindow(200, 150);
    PumpHeadlessMessages();
    EXPECT_EQ(Count(WM_PAINT), 1);
    const Framebuffer* fb = GetWindowFramebuffer(hwnd);
    ASSERT_NE(fb, nullptr);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The framebuffer covers the client area, which is smaller than the 200 x 150 window with its
    // frame, menu and scroll bars.
    EXPECT_EQ(fb->width, client.right);
    EXPECT_EQ(fb->height, client.bottom);
    EXPECT_EQ(fb->At(0, 0), kLightGray);
    EXPECT_EQ(fb->At(fb->width - 1, fb->height - 1), kLightGray);
    // Painted: no second WM_PAINT until something is invalid again.
    g_seen.clear();
    PumpHeadlessMessages();
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(PaintTest, HiddenWindowsAreNotPaintedAndUpdateWindowPaintsAtOnce) {
    HWND hwnd = MakeWindow(200, 150, false);
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    PumpHeadlessMessages();
    // Neither the explicit update nor the pump may paint while the window is hidden, even though
    // it has an invalid area.
    EXPECT_EQ(Count(WM_PAINT), 0);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    // No pump runs after the window is shown, so this paint was delivered directly and not through
    // the message loop.
    EXPECT_EQ(Count(WM_PAINT), 1);
}

TEST_F(PaintTest, BottomUpDibDrawsThroughItsColourTableClippedToTheClient) {
    HWND hwnd = MakeWindow(200, 150);
    PumpHeadlessMessages();
    // 3 x 2 view, stride 4: the first buffer row is the bottom row.
    const std::array<BYTE, 8> bits = {0, 63, 127, 0, 191, 255, 10, 0};
    GrayDib dib = MakeGrayDib(3, 2);
    g_painter = [&](HWND, HDC hdc) {
        EXPECT_EQ(SetDIBitsToDevice(hdc, 0, 0, 3, 2, 0, 0, 0, 2, bits.data(), reinterpret_cast<BITMAPINFO*>(&dib),
                                    DIB_RGB_COLORS),
                  2);
    };
    // FALSE asks for no erase; the light gray around the bitmap is left from the first paint,
    // which is why the pump above is needed.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    const Framebuffer& fb = *GetWindowFramebuffer(hwnd);
    // The top row comes from the second buffer row: 191, 255, 10 through the inverted table give
    // grays 64, 0 and 245.
    EXPECT_EQ(fb.At(0, 0), Gray(255 - 191));
    EXPECT_EQ(fb.At(1, 0), Gray(0));
    EXPECT_EQ(fb.At(2, 0), Gray(255 - 10));
    EXPECT_EQ(fb.At(0, 1), Gray(255));
    EXPECT_EQ(fb.At(1, 1), Gray(255 - 63));
    EXPECT_EQ(fb.At(2, 1), Gray(255 - 127));
    EXPECT_EQ(fb.At(3, 0), kLightGray);
    // A paint of part of the window draws only there.
    const std::array<BYTE, 8> black = {255, 255, 255, 0, 255, 255, 255, 0};
    g_painter = [&](HWND, HDC hdc) {
        SetDIBitsToDevice(hdc, 0, 0, 3, 2, 0, 0, 0, 2, black.data(), reinterpret_cast<BITMAPINFO*>(&dib),
                          DIB_RGB_COLORS);
    };
    // Right and bottom are exclusive, so only pixel (1, 1) is invalid; the black blit covers all
    // six pixels but must leave (0, 0) at gray 64.
    const RECT one{1, 1, 2, 2};
    InvalidateRect(hwnd, &one, FALSE);
    UpdateWindow(hwnd);
    EXPECT_EQ(fb.At(1, 1), Gray(0));
    EXPECT_EQ(fb.At(0, 0), Gray(255 - 191));
}

TEST_F(PaintTest, DibsThatAreNotEightBitOrLieOutsideDrawNothing) {
    HWND hwnd = MakeWindow(200, 150);
    PumpHeadlessMessages();
    const std::array<BYTE, 8> bits{};
    g_painter = [&](HWND, HDC hdc) {
        GrayDib dib = MakeGrayDib(3, 2);
        // At 24 bits a 3 x 2 image needs 24 bytes and the buffer has 8, so the call has to refuse
        // before it reads any pixels.
        dib.bmiHeader.biBitCount = 24;
        EXPECT_EQ(SetDIBitsToDevice(hdc, 0, 0, 3, 2, 0, 0, 0, 2, bits.data(), reinterpret_cast<BITMAPINFO*>(&dib),
                                    DIB_RGB_COLORS),
                  0);
        dib = MakeGrayDib(3, 2);
        // Three columns from -10 end left of the client, and row 5000 is far below it, so nothing
        // remains after clipping.
        EXPECT_EQ(SetDIBitsToDevice(hdc, -10, 5000, 3, 2, 0, 0, 0, 2, bits.data(),
                                    reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS),
                  0);
        EXPECT_EQ(SetDIBitsToDevice(nullptr, 0, 0, 3, 2, 0, 0, 0, 2, bits.data(), reinterpret_cast<BITMAPINFO*>(&dib),
                                    DIB_RGB_COLORS),
                  0);
    };
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    // The bitmap's index 0 is white, so a blit that did draw would show here.
    EXPECT_EQ(GetWindowFramebuffer(hwnd)->At(0, 0), kLightGray);
}

TEST_F(PaintTest, PatternFrameTilesFromTheClientOriginAndEmptyRegionsDrawNothing) {
    HWND hwnd = MakeWindow(200, 150);
    PumpHeadlessMessages();
    HBITMAP bitmap = LoadBitmap(Module(), MAKEINTRESOURCE(30));
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);  // the brush keeps its copy
    // Covers columns 10 to 13 and rows 10 to 12, the right and bottom edges being exclusive; the
    // second region has no width.
    HRGN region = CreateRectRgn(10, 10, 14, 13);
    HRGN empty = CreateRectRgn(20, 20, 20, 30);
    g_painter = [&](HWND, HDC hdc) {
        FrameRgn(hdc, region, brush, 1, 1);
        FrameRgn(hdc, empty, brush, 1, 1);
    };
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    const Framebuffer& fb = *GetWindowFramebuffer(hwnd);
    // Tiling the 2 x 2 bitmap from (0, 0) makes a pixel black where x + y is even: (10, 10) is
    // black, (11, 10) white.
    auto checker = [](int x, int y) { return (x + y) % 2 == 0 ? 0x000000u : 0xFFFFFFu; };
    for (int y = 10; y < 13; ++y)
        for (int x = 10; x < 14; ++x) {
            // With a frame one pixel thick only (11, 11) and (12, 11) are inside, and they keep
            // the background.
            const bool border = x == 10 || x == 13 || y == 10 || y == 12;
            EXPECT_EQ(fb.At(x, y), border ? checker(x, y) : kLightGray) << x << "," << y;
        }
    EXPECT_EQ(fb.At(14, 10), kLightGray);
    EXPECT_EQ(fb.At(20, 20), kLightGray);
    // Moved with the page, the frame is drawn at its new place.
    EXPECT_EQ(OffsetRgn(region, 5, 0), 2);
    RECT box{};
    GetRgnBox(region, &box);
    EXPECT_EQ(box.left, 15);
    EXPECT_EQ(box.right, 19);
    DeleteObject(region);
    DeleteObject(empty);
    DeleteObject(brush);
}

TEST_F(PaintTest, DottedLineAlternatesAndLeavesOutItsEndPoint) {
    HWND hwnd = MakeWindow(200, 150);
    PumpHeadlessMessages();
    HPEN pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
    g_painter = [&](HWND, HDC hdc) {
        // The old pen goes back before the paint ends, since a pen must not be deleted while a
        // device context has it selected.
        HGDIOBJ old = SelectObject(hdc, pen);
        MoveToEx(hdc, 5, 7, nullptr);
        LineTo(hdc, 13, 7);
        SelectObject(hdc, old);
    };
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    const Framebuffer& fb = *GetWindowFramebuffer(hwnd);
    // Two dots on, two off, starting black at x = 5. The gaps are white and not light gray because
    // a device context fills them by default, and x = 13 is the end point LineTo leaves out.
    const std::uint32_t expected[] = {0, 0, 0xFFFFFF, 0xFFFFFF, 0, 0, 0xFFFFFF, 0xFFFFFF, kLightGray};
    for (int x = 5; x <= 13; ++x) EXPECT_EQ(fb.At(x, 7), expected[x - 5]) << x;
    DeleteObject(pen);
}

// The first four values are what is asked for, the last two what must be kept after clamping.
struct ScrollCase {
    int min, max, page, pos;
    int keptPage, keptPos;
};

TEST_F(PaintTest, ScrollInfoKeepsPageAndPositionInRange) {
    HWND hwnd = MakeWindow(200, 150);
    // The page is limited to max - min + 1 and the position to max - page + 1: position 95 with
    // page 10 over 0 to 99 becomes 90, and page 200 becomes 100, which leaves 0 as the only
    // position.
    const ScrollCase cases[] = {
        {0, 99, 10, 50, 10, 50}, {0, 99, 10, 95, 10, 90}, {0, 99, 10, -5, 10, 0},
        {0, 99, 200, 7, 100, 0}, {0, 0, 1, 3, 1, 0},      {0, 299, 300, 0, 300, 0},
    };
    for (const ScrollCase& c : cases) {
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, c.min, c.max,
                      static_cast<UINT>(c.page), c.pos, 0};
        // The return value is the position after clamping, not the one passed in.
        EXPECT_EQ(SetScrollInfo(hwnd, SB_HORZ, &si, TRUE), c.keptPos);
        SCROLLINFO got{sizeof got, SIF_ALL};
        GetScrollInfo(hwnd, SB_HORZ, &got);
        EXPECT_EQ(static_cast<int>(got.nPage), c.keptPage);
        EXPECT_EQ(got.nPos, c.keptPos);
        // The free function gets the raw page and position and must reach the same result as the
        // window's own bar.
        EXPECT_EQ(got.nPos, ScrollBarKeptPos(c.min, c.max, c.page, c.pos));
    }
    DeliverScroll(hwnd, SB_VERT, SB_THUMBTRACK, 40);
    SCROLLINFO track{sizeof track, SIF_TRACKPOS};
    GetScrollInfo(hwnd, SB_VERT, &track);
    EXPECT_EQ(track.nTrackPos, 40);
}

}  // namespace
