// Private to platform/ui: the state the core keeps per window, per menu and
// per GDI object, and what its files ask of each other.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource/resource_types.h"
#include "platform/ui/backend.h"
#include "platform/ui/ui.h"

struct HMENU__ {
    Menu menu;  // a copy of the module's menu; grayed and checked change here
};

struct HACCEL__ {
    AcceleratorTable table;
};

struct HICON__ {
    const ImageResource* image = nullptr;  // resource icons
    UINT systemId = 0;                     // IDI_ icons
};

struct HDROP__ {
    std::vector<std::string> files;
};

namespace ui_internal {

struct GdiObject {
    enum class Kind { Brush, Pen, Region, Palette, Bitmap };
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    const Kind kind;
    bool stock = false;
};

}  // namespace ui_internal

struct HBRUSH__ : ui_internal::GdiObject {
    HBRUSH__() : GdiObject(Kind::Brush) {}
    std::uint32_t colour = 0;  // 0x00RRGGBB, solid brushes
    int patternWidth = 0;      // pattern brushes: the tile
    int patternHeight = 0;
    std::vector<std::uint32_t> pattern;

    std::uint32_t At(int x, int y) const;
};

struct HPEN__ : ui_internal::GdiObject {
    HPEN__() : GdiObject(Kind::Pen) {}
    int style = PS_SOLID;
    std::uint32_t colour = 0;
};

struct HRGN__ : ui_internal::GdiObject {
    HRGN__() : GdiObject(Kind::Region) {}
    RECT rect{};
};

struct HPALETTE__ : ui_internal::GdiObject {
    HPALETTE__() : GdiObject(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

struct HBITMAP__ : ui_internal::GdiObject {
    HBITMAP__() : GdiObject(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first
};

struct HDC__ {
    HWND hwnd = nullptr;
    RECT clip{};  // client coordinates
    HPEN pen = nullptr;
    HPALETTE palette = nullptr;
    POINT position{};
};

namespace ui_internal {

struct DialogData {
    const DialogTemplate* source = nullptr;
    DLGPROC proc = nullptr;
    HWND owner = nullptr;
    bool modeless = false;
    bool ended = false;
    INT_PTR result = 0;
    std::vector<HWND> controls;  // tab order
};

struct ControlData {
    const DialogControl* source = nullptr;
    HWND dialog = nullptr;
    int selStart = 0;
    int selEnd = 0;
    HICON icon = nullptr;
    std::vector<std::string> items;  // list boxes
    int current = -1;                // the selected item, -1 none
};

struct UiWindow {
    enum class Kind { Window, Dialog, Control };

    HWND hwnd = nullptr;
    Kind kind = Kind::Window;
    HWND owner = nullptr;
    bool visible = false;
    bool enabled = true;
    bool acceptFiles = false;
    HMENU menu = nullptr;
    bool ownsMenu = false;  // the class menu goes with the window
    std::optional<std::uint32_t> background;  // the class brush's colour
    bool scrollBar[2] = {false, false};
    SCROLLINFO bars[2]{};
    Framebuffer framebuffer;
    std::optional<RECT> invalid;  // the update area's bounding box
    std::optional<RECT> handedOut;  // taken by a WM_PAINT not yet painted
    bool erase = false;
    std::unique_ptr<DialogData> dialog;
    std::unique_ptr<ControlData> control;
};

// The live record of hwnd, or null.
UiWindow* Find(HWND hwnd);
// Installs the window-system hooks of platform/win (once).
void EnsureHooks();
// Hooks for a backend that waits for input of its own, or for one that does not.
void UseBackendHooks(bool waitsForInput);

// Resizes the framebuffer to the client size; a new size is all to repaint.
Framebuffer& ClientFramebuffer(UiWindow& w);

bool IsLiveMenu(HMENU menu);
bool IsLiveObject(HGDIOBJ object);
bool IsLiveDc(HDC hdc);
ui_internal::GdiObject* AsObject(HGDIOBJ object);

// The window a dialog is about to become, picked up at its creation.
void SetPendingDialog(std::unique_ptr<DialogData> dialog);
std::unique_ptr<DialogData> TakePendingDialog();
void SetPendingControl(std::unique_ptr<ControlData> control);
std::unique_ptr<ControlData> TakePendingControl();

std::uint32_t ToPixel(COLORREF colour);
HWND& Focus();

}  // namespace ui_internal
