// The update area, paint contexts and drawing into the framebuffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/ui/ui_internal.h"

using ui_internal::Find;
using ui_internal::GdiObject;
using ui_internal::UiWindow;

namespace {

// Tracks which part of each window needs painting and draws through contexts into the window's
// framebuffer. InvalidateRect gathers the update area, UpdateWindow sends WM_PAINT for it, and
// BeginPaint takes the area and hands out a context clipped to it. Drawing calls turn a context
// into a clipped surface and write pixels there. EndPaint and ReleaseDC free the context and ask
// the backend to show the result, so each context must be given back through the call that matches
// how it was obtained.
std::set<HDC>& LiveDcs() {
    static auto* dcs = new std::set<HDC>;
    return *dcs;
}

RECT ClientRect(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

// A new context has no pen or palette and starts at position 0,0. A null pen draws in solid black.
HDC MakeDc(HWND hwnd, const RECT& clip) {
    auto* dc = new HDC__{hwnd, clip, nullptr, nullptr, {}};
    LiveDcs().insert(dc);
    return dc;
}

void FreeDc(HDC hdc) {
    if (LiveDcs().erase(hdc) != 0) delete hdc;
}

// The drawing surface of a context: its window's framebuffer, clipped.
struct Surface {
    Framebuffer* fb = nullptr;
    RECT clip{};

    bool Inside(int x, int y) const { return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom; }
    void Put(int x, int y, std::uint32_t pixel) const {
        if (Inside(x, y)) fb->pixels[static_cast<std::size_t>(y) * fb->width + x] = pixel;
    }
};

// The window is looked up again for each drawing call, because it may have been destroyed while
// the context was still held.
std::optional<Surface> SurfaceOf(HDC hdc) {
    if (!ui_internal::IsLiveDc(hdc)) return std::nullopt;
    UiWindow* w = Find(hdc->hwnd);
    if (w == nullptr || w->kind != UiWindow::Kind::Window) return std::nullopt;
    Surface s;
    s.fb = &ui_internal::ClientFramebuffer(*w);
    const RECT bounds{0, 0, s.fb->width, s.fb->height};
    // Clipping to the framebuffer as well keeps writes inside its pixels even if the context's
    // clip is larger. Without overlap the clip becomes empty and nothing is drawn.
    IntersectRect(&s.clip, &hdc->clip, &bounds);
    return s;
}

void FillArea(const Surface& s, const RECT& area, HBRUSH brush) {
    RECT r{};
    if (!IntersectRect(&r, &area, &s.clip)) return;
    // The brush is asked with surface coordinates, not offsets within the area, so neighbouring or
    // overlapping fills ask for the same pixel in the same way.
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) s.Put(x, y, brush->At(x, y));
}

HBRUSH AsBrush(HBRUSH brush) {
    GdiObject* o = ui_internal::AsObject(brush);
    return o != nullptr && o->kind == GdiObject::Kind::Brush ? brush : nullptr;
}

}  // namespace

bool ui_internal::IsLiveDc(HDC hdc) { return hdc != nullptr && LiveDcs().count(hdc) != 0; }

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr || w->kind != UiWindow::Kind::Window) return 0;
    const RECT client = ClientRect(hwnd);
    RECT area{};
    // An area wholly outside the client area is a success that changes nothing.
    if (!IntersectRect(&area, rect != nullptr ? rect : &client, &client)) return 1;
    RECT merged = area;
    // Only one rectangle is kept: 0,0,10,10 joined with 20,20,30,30 becomes 0,0,30,30, including
    // the space between them.
    if (w->invalid) UnionRect(&merged, &*w->invalid, &area);
    w->invalid = merged;
    // The request to erase stays set until BeginPaint or ValidateRect clears it; a later call
    // without erase does not withdraw it.
    if (erase) w->erase = true;
    return 1;
}

// The rectangle is ignored: the whole update area is dropped, along with the part in handedOut and
// the pending erase.
BOOL ValidateRect(HWND hwnd, const RECT* /*rect*/) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr) return 0;
    w->invalid.reset();
    w->handedOut.reset();
    w->erase = false;
    return 1;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL /*erase*/) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr) return 0;
    RECT r{};
    if (w->invalid) r = *w->invalid;
    // UnionRect ignores an empty rectangle, so this also works when only handedOut is set.
    if (w->handedOut) UnionRect(&r, &r, &*w->handedOut);
    if (rect != nullptr) *rect = r;
    return IsRectEmpty(&r) ? 0 : 1;
}

BOOL UpdateWindow(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr) return 0;
    // The message is sent directly, so painting is finished on return. A hidden window keeps its
    // update area for later.
    if (w->visible && GetUpdateRect(hwnd, nullptr, FALSE)) SendMessage(hwnd, WM_PAINT, 0, 0);
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr || paint == nullptr || w->kind != UiWindow::Kind::Window) return nullptr;
    RECT area{};
    GetUpdateRect(hwnd, &area, FALSE);
    const bool erase = w->erase;
    // The area is cleared before any painting, so whatever is invalidated during painting forms a
    // new update area and is not lost.
    w->invalid.reset();
    w->handedOut.reset();
    w->erase = false;
    *paint = PAINTSTRUCT{};
    paint->rcPaint = area;
    paint->hdc = MakeDc(hwnd, area);
    ui_internal::ClientFramebuffer(*w);
    if (erase && w->background) {
        // The background is stored as 0xRRGGBB, while RGB puts red in the low byte: 0xFF8000
        // becomes RGB(255, 128, 0).
        HBRUSH background = CreateSolidBrush(RGB((*w->background >> 16) & 0xFF, (*w->background >> 8) & 0xFF,
                                                 *w->background & 0xFF));
        FillRect(paint->hdc, &area, background);
        DeleteObject(background);
    }
    // fErase tells the caller that erasing is still its job, which is so only when the window has
    // no background colour.
    paint->fErase = erase && !w->background ? 1 : 0;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint == nullptr || !ui_internal::IsLiveDc(paint->hdc) || paint->hdc->hwnd != hwnd) return 0;
    FreeDc(paint->hdc);
    // The paint handler may have destroyed the window, so it is looked up again. An empty area
    // needs no update on screen.
    if (Find(hwnd) != nullptr && !IsRectEmpty(&paint->rcPaint)) CurrentUiBackend().Present(hwnd, paint->rcPaint);
    return 1;
}

HDC GetDC(HWND hwnd) {
    UiWindow* w = Find(hwnd);
    if (w == nullptr || w->kind != UiWindow::Kind::Window) return nullptr;
    return MakeDc(hwnd, ClientRect(hwnd));
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    if (!ui_internal::IsLiveDc(hdc) || hdc->hwnd != hwnd) return 0;
    FreeDc(hdc);
    // What was drawn is not recorded, so the whole client area is presented.
    if (Find(hwnd) != nullptr) CurrentUiBackend().Present(hwnd, ClientRect(hwnd));
    return 1;
}

// Only pens can be selected; other objects give null and leave the context unchanged.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    GdiObject* o = ui_internal::AsObject(object);
    if (!ui_internal::IsLiveDc(hdc) || o == nullptr || o->kind != GdiObject::Kind::Pen) return nullptr;
    HPEN previous = hdc->pen;
    hdc->pen = static_cast<HPEN>(object);
    // The context's default pen is a black solid one.
    static const HPEN defaultPen = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
    // The first selection returns a shared default pen instead of null, so callers can select the
    // previous pen back as usual.
    return previous != nullptr ? previous : defaultPen;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL /*forceBackground*/) {
    GdiObject* o = ui_internal::AsObject(palette);
    if (!ui_internal::IsLiveDc(hdc) || o == nullptr || o->kind != GdiObject::Kind::Palette) return nullptr;
    HPALETTE previous = hdc->palette;
    hdc->palette = palette;
    static const HPALETTE defaultPalette = [] {
        LOGPALETTE one{0x300, 1, {{0, 0, 0, 0}}};
        return CreatePalette(&one);
    }();
    return previous != nullptr ? previous : defaultPalette;
}

// Pixels are written as full RGB values, so no palette entries have to be mapped and the count is
// 0.
UINT RealizePalette(HDC /*hdc*/) { return 0; }

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto s = SurfaceOf(hdc);
    if (!s || rect == nullptr || AsBrush(brush) == nullptr) return 0;
    FillArea(*s, *rect, brush);
    return 1;
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height) {
    auto s = SurfaceOf(hdc);
    GdiObject* o = ui_internal::AsObject(region);
    if (!s || o == nullptr || o->kind != GdiObject::Kind::Region || AsBrush(brush) == nullptr) return 0;
    const RECT r = region->rect;
    if (IsRectEmpty(&r)) return 1;
    // The thickness is held between one pixel and the region's size: a width of 20 on a region 10
    // wide becomes 10, so no strip leaves the region.
    const LONG w = std::min<LONG>(std::max(width, 1), r.right - r.left);
    const LONG h = std::min<LONG>(std::max(height, 1), r.bottom - r.top);
    FillArea(*s, {r.left, r.top, r.right, r.top + h}, brush);
    FillArea(*s, {r.left, r.bottom - h, r.right, r.bottom}, brush);
    FillArea(*s, {r.left, r.top, r.left + w, r.bottom}, brush);
    FillArea(*s, {r.right - w, r.top, r.right, r.bottom}, brush);
    return 1;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    if (!ui_internal::IsLiveDc(hdc)) return 0;
    if (previous != nullptr) *previous = hdc->position;
    hdc->position = {x, y};
    return 1;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto s = SurfaceOf(hdc);
    if (!s) return 0;
    // The pen may have been deleted while still selected; the line is then solid black.
    const HPEN pen = ui_internal::IsLiveObject(hdc->pen) ? hdc->pen : nullptr;
    const std::uint32_t colour = pen != nullptr ? pen->colour : 0;
    const bool dotted = pen != nullptr && pen->style == PS_DOT;
    // Bresenham from the current position; the end point is not drawn.
    int cx = hdc->position.x;
    int cy = hdc->position.y;
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    int err = dx + dy;
    // From 0,0 to 3,1 this draws 0,0, then 1,0, then 2,1. A line to the current position draws
    // nothing.
    for (int step = 0; cx != x || cy != y; ++step) {
        // A dotted pen alternates two pixels of colour with two of white: steps 0 and 1 are
        // coloured, 2 and 3 white. The gaps overwrite what was there.
        s->Put(cx, cy, !dotted || (step / 2) % 2 == 0 ? colour : 0xFFFFFF);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
    hdc->position = {x, y};
    return 1;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto s = SurfaceOf(hdc);
    if (!s || bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Only uncompressed images with 8 bits per pixel are accepted, and at most 256 colours, which
    // is the size of the lookup table.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 8 || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biClrUsed > 256 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return 0;
    // DIB rows are padded to four bytes, so a width of 5 gives a stride of 8.
    const std::size_t stride = (static_cast<std::size_t>(h.biWidth) + 3) & ~std::size_t{3};
    const bool bottomUp = h.biHeight > 0;
    const std::int64_t dibHeight = std::abs(static_cast<std::int64_t>(h.biHeight));
    const UINT colours = h.biClrUsed != 0 ? h.biClrUsed : 256;
    // Indexes beyond the given colours stay black.
    std::uint32_t lut[256] = {};
    const RGBQUAD* table = info->bmiColors;
    for (UINT i = 0; i < colours; ++i)
        lut[i] = (static_cast<std::uint32_t>(table[i].rgbRed) << 16) | (table[i].rgbGreen << 8) | table[i].rgbBlue;
    const auto* src = static_cast<const BYTE*>(bits);
    int drawn = 0;
    for (std::int64_t dy = 0; dy < static_cast<std::int64_t>(height); ++dy) {
        // The row of the DIB counted from the top, then the buffer row.
        const std::int64_t fromBottom = static_cast<std::int64_t>(ySrc) + static_cast<std::int64_t>(height) - 1 - dy;
        const std::int64_t fromTop = bottomUp ? dibHeight - 1 - fromBottom : static_cast<std::int64_t>(ySrc) + dy;
        // The buffer may hold only a band of the image: startScan is its first scan and lines its
        // length. Rows outside the band are skipped.
        const std::int64_t bufferRow = (bottomUp ? dibHeight - 1 - fromTop : fromTop) - startScan;
        if (fromTop < 0 || fromTop >= dibHeight || bufferRow < 0 || bufferRow >= static_cast<std::int64_t>(lines))
            continue;
        const std::int64_t y = yDest + dy;
        if (y < s->clip.top || y >= s->clip.bottom) continue;
        const BYTE* row = src + static_cast<std::size_t>(bufferRow) * stride;
        std::uint32_t* out = s->fb->pixels.data() + static_cast<std::size_t>(y) * s->fb->width;
        // Pixels are written directly, without Put, so the range must respect the clip, the target
        // and the source width. With xDest 10, xSrc 4, width 100 and biWidth 20 the end is at most
        // 26, and x 25 reads column 19, the last one.
        const std::int64_t x0 = std::max<std::int64_t>({s->clip.left, xDest, xDest - static_cast<std::int64_t>(xSrc)});
        const std::int64_t x1 = std::min<std::int64_t>(
            {s->clip.right, static_cast<std::int64_t>(xDest) + width, static_cast<std::int64_t>(xDest) - xSrc + h.biWidth});
        for (std::int64_t x = x0; x < x1; ++x) out[x] = lut[row[x - xDest + xSrc]];
        ++drawn;
    }
    return drawn;
}
