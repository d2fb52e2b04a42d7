// Brushes, pens, regions, palettes, bitmaps and icons: one handle space, so
// a handle that is not live is refused rather than followed.
#include <map>
#include <new>
#include <unordered_map>

#include "platform/resource/resource.h"
#include "platform/ui/ui_internal.h"

namespace {

using ui_internal::GdiObject;

// Owns what Keep files here. A lookup compares addresses and does not read through the handle, so
// a stale one can be tested. The map is not destroyed at exit, which keeps it usable for other
// statics.
std::unordered_map<HGDIOBJ, std::unique_ptr<GdiObject>>& Objects() {
    static auto* objects = new std::unordered_map<HGDIOBJ, std::unique_ptr<GdiObject>>;
    return *objects;
}

// Files the object under its own address and returns that address as the handle; Objects owns it
// from then on, until DeleteObject erases the entry.
template <typename T>
T* Keep(std::unique_ptr<T> object) {
    T* raw = object.get();
    Objects()[static_cast<HGDIOBJ>(raw)] = std::move(object);
    return raw;
}

HBRUSH MakeStock(COLORREF colour) {
    auto brush = std::make_unique<HBRUSH__>();
    brush->colour = ui_internal::ToPixel(colour);
    // Makes DeleteObject report success yet keep the brush, so the handles held in GetStockObject
    // stay valid.
    brush->stock = true;
    return Keep(std::move(brush));
}

std::uint32_t RgbOf(std::uint32_t argb) { return argb & 0xFFFFFF; }

// IS_INTRESOURCE holds for a pointer value that fits in 16 bits, which is an id and not text. Null
// would pass as id 0, so it is excluded first.
bool IsIdName(const char* name) { return name != nullptr && IS_INTRESOURCE(name); }
UINT IdOf(const char* name) { return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name)); }

}  // namespace

std::uint32_t HBRUSH__::At(int x, int y) const {
    if (pattern.empty()) return colour;
    // A C++ remainder keeps the sign of the dividend, so the width is added and the remainder
    // taken again: with width 8, x = -1 gives -1, then 7. CreatePatternBrush refuses sizes below
    // 1, so there is no division by zero.
    const int px = ((x % patternWidth) + patternWidth) % patternWidth;
    const int py = ((y % patternHeight) + patternHeight) % patternHeight;
    return pattern[static_cast<std::size_t>(py) * patternWidth + px];
}

bool ui_internal::IsLiveObject(HGDIOBJ object) { return object != nullptr && Objects().count(object) != 0; }

GdiObject* ui_internal::AsObject(HGDIOBJ object) {
    auto it = Objects().find(object);
    return it != Objects().end() ? it->second.get() : nullptr;
}

HGDIOBJ GetStockObject(int object) {
    static const HBRUSH white = MakeStock(RGB(255, 255, 255));
    static const HBRUSH ltgray = MakeStock(RGB(192, 192, 192));
    static const HBRUSH gray = MakeStock(RGB(128, 128, 128));
    static const HBRUSH black = MakeStock(RGB(0, 0, 0));
    switch (object) {
    case WHITE_BRUSH: return white;
    case LTGRAY_BRUSH: return ltgray;
    case GRAY_BRUSH: return gray;
    case BLACK_BRUSH: return black;
    default: return nullptr;
    }
}

// An unknown or already deleted handle gives 0. Erasing destroys the object, so a pointer from
// AsObject must not be kept across this call.
BOOL DeleteObject(HGDIOBJ object) {
    auto it = Objects().find(object);
    if (it == Objects().end()) return 0;
    if (it->second->stock) return 1;
    Objects().erase(it);
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_unique<HBRUSH__>();
    brush->colour = ui_internal::ToPixel(colour);
    return Keep(std::move(brush));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    GdiObject* o = ui_internal::AsObject(bitmap);
    // The lookup and the kind test must come before width and height are read, since a live handle
    // may belong to a brush or a pen.
    if (o == nullptr || o->kind != GdiObject::Kind::Bitmap || bitmap->width <= 0 || bitmap->height <= 0)
        return nullptr;
    auto brush = std::make_unique<HBRUSH__>();
    brush->patternWidth = bitmap->width;
    brush->patternHeight = bitmap->height;
    brush->pattern = bitmap->pixels;
    brush->colour = bitmap->pixels.front();
    return Keep(std::move(brush));
}

HBITMAP LoadBitmap(HINSTANCE instance, const char* name) {
    if (!IsIdName(name)) return nullptr;
    const ImageResource* image = FindBitmap(instance, IdOf(name));
    if (image == nullptr || image->width <= 0 || image->height <= 0) return nullptr;
    auto bitmap = std::make_unique<HBITMAP__>();
    bitmap->width = image->width;
    bitmap->height = image->height;
    bitmap->pixels.reserve(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) bitmap->pixels.push_back(RgbOf(image->Argb(x, y)));
    return Keep(std::move(bitmap));
}

HICON LoadIcon(HINSTANCE instance, const char* name) {
    static std::map<std::pair<HINSTANCE, UINT>, std::unique_ptr<HICON__>> icons;
    if (!IsIdName(name)) return nullptr;
    const UINT id = IdOf(name);
    // Without an instance only these four system ids are accepted; they have no image, and
    // systemId carries the id instead.
    if (instance == nullptr && (id < 32513 || id > 32516)) return nullptr;
    const ImageResource* image = instance != nullptr ? FindIcon(instance, id) : nullptr;
    if (instance != nullptr && image == nullptr) return nullptr;
    // Repeated loads of the same instance and id return the same handle. The slot is made after
    // the checks, so a failed load leaves no entry. Icons are owned by this map and not by
    // Objects, so DeleteObject does not find them.
    auto& slot = icons[{instance, id}];
    if (!slot) slot = std::make_unique<HICON__>();
    slot->image = image;
    slot->systemId = instance == nullptr ? id : 0;
    return slot.get();
}

const ImageResource* GetIconImage(HICON icon) { return icon != nullptr ? icon->image : nullptr; }
UINT GetSystemIconId(HICON icon) { return icon != nullptr ? icon->systemId : 0; }

HPEN CreatePen(int style, int /*width*/, COLORREF colour) {
    if (style != PS_SOLID && style != PS_DOT) return nullptr;
    auto pen = std::make_unique<HPEN__>();
    pen->style = style;
    pen->colour = ui_internal::ToPixel(colour);
    return Keep(std::move(pen));
}

namespace {

// Gives back the same handle if it is live and a region, otherwise null; the region calls test
// this before they touch rect.
HRGN AsRegion(HRGN region) {
    GdiObject* o = ui_internal::AsObject(region);
    return o != nullptr && o->kind == GdiObject::Kind::Region ? region : nullptr;
}

// Corners may come in any order: 10, 20, 5, 8 becomes left 5, top 8, right 10, bottom 20.
RECT Ordered(int left, int top, int right, int bottom) {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto region = std::make_unique<HRGN__>();
    region->rect = Ordered(left, top, right, bottom);
    return Keep(std::move(region));
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    if (AsRegion(region) == nullptr) return 0;
    region->rect = Ordered(left, top, right, bottom);
    return 1;
}

// Region kinds returned by OffsetRgn.
inline constexpr int kNullRegion = 1;
inline constexpr int kSimpleRegion = 2;

// Returns 0 for a handle that is not a region, which differs from both region kinds.
int OffsetRgn(HRGN region, int dx, int dy) {
    if (AsRegion(region) == nullptr) return 0;
    region->rect.left += dx;
    region->rect.right += dx;
    region->rect.top += dy;
    region->rect.bottom += dy;
    return IsRectEmpty(&region->rect) ? kNullRegion : kSimpleRegion;
}

// An empty region is reported as the zero box wherever it lies: 5, 5, 5, 9 gives 0, 0, 0, 0.
BOOL GetRgnBox(HRGN region, RECT* rect) {
    if (AsRegion(region) == nullptr || rect == nullptr) return 0;
    *rect = IsRectEmpty(&region->rect) ? RECT{} : region->rect;
    return IsRectEmpty(rect) ? kNullRegion : kSimpleRegion;
}

// The caller must supply palNumEntries entries starting at palPalEntry; they are copied, so the
// LOGPALETTE is not needed afterwards.
HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (palette == nullptr || palette->palNumEntries == 0) return nullptr;
    auto made = std::make_unique<HPALETTE__>();
    const PALETTEENTRY* entries = palette->palPalEntry;
    made->entries.assign(entries, entries + palette->palNumEntries);
    return Keep(std::move(made));
}
