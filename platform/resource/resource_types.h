// What a language resource module holds, as the window-system backends read
// it: menus, accelerator tables, dialog templates, icons and bitmaps. The
// values are checked by the loader, so a backend can build from them as they
// are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/base/window_styles.h"

// Menus. A popup holds items; a plain item carries the command id sent with
// WM_COMMAND. Texts keep "&" for the mnemonic ("&&" is a literal ampersand)
// and a tab before the shortcut text shown at the right.
struct MenuItem {
    enum class Kind { Command, Separator, Popup };

    Kind kind = Kind::Command;
    std::string text;               // empty for a separator
    WORD id = 0;                    // command id; 0 for separators and popups
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItem> children;  // popups only

    // The text before the tab, and the shortcut text after it (may be empty).
    std::string_view Label() const;
    std::string_view Shortcut() const;
};

struct Menu {
    WORD id = 0;
    std::vector<MenuItem> items;  // the top-level items, in order (the menu bar)
};

// Accelerator flags: the values of the Win32 ACCEL record, so that a
// translator written against them keeps working.
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

// One key assignment. With FVIRTKEY, key is a virtual-key code and the
// modifiers must match; without it, key is the character the keyboard
// produced (Ctrl+O written as "^O" is character 0x0F).
struct Accelerator {
    BYTE fVirt = 0;
    WORD key = 0;
    WORD cmd = 0;
};

struct AcceleratorTable {
    WORD id = 0;
    std::vector<Accelerator> entries;
};

// Dialog templates. Coordinates are dialog units, relative to the client
// area of the dialog.
struct DialogRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

// Dialog and control style bits: the published Win32 values, so that
// "style & WS_TABSTOP" reads as it does in the system's own code.
inline constexpr DWORD DS_MODALFRAME = 0x0080u;
inline constexpr DWORD DS_CENTER = 0x0800u;
inline constexpr DWORD SS_LEFT = 0x0000u;
inline constexpr DWORD SS_CENTER = 0x0001u;
inline constexpr DWORD SS_RIGHT = 0x0002u;
inline constexpr DWORD SS_ICON = 0x0003u;
inline constexpr DWORD SS_NOPREFIX = 0x0080u;
inline constexpr DWORD SS_SUNKEN = 0x1000u;
inline constexpr DWORD ES_LEFT = 0x0000u;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080u;
inline constexpr DWORD ES_READONLY = 0x0800u;
inline constexpr DWORD ES_NUMBER = 0x2000u;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000u;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001u;
inline constexpr DWORD BS_GROUPBOX = 0x0007u;
inline constexpr DWORD LBS_NOTIFY = 0x0001u;

inline constexpr int IDC_STATIC = -1;

struct DialogControl {
    // The statement that declared the control; Generic is CONTROL with an
    // explicit class.
    enum class Kind { LText, RText, CText, EditText, PushButton, DefPushButton, GroupBox, Icon, ListBox, Generic };

    Kind kind = Kind::LText;
    std::string text;
    int id = IDC_STATIC;    // -1 or 0..0xFFFF
    std::string className;  // "Static", "Edit", "Button", "ListBox", or the class given to CONTROL
    DWORD style = 0;        // the statement's default style with the written bits added
    WORD iconId = 0;        // Icon controls: the ICON resource shown, 0 when set at run time
    DialogRect rect;
};

struct DialogTemplate {
    WORD id = 0;
    DialogRect rect;
    std::string caption;
    DWORD style = 0;
    int fontPointSize = 0;  // 0: the backend's default font
    std::string fontFace;
    std::vector<DialogControl> controls;  // in tab order

    const DialogControl* FindControl(int controlId) const;
};

// Icons and bitmaps: a palette of colours and one palette index per pixel,
// row-major, top row first. Colours are 0xAARRGGBB; alpha is 0xFF, or 0 for
// the transparent entry that only icons may have.
struct ImageResource {
    WORD id = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> palette;
    std::vector<BYTE> pixels;  // width * height palette indexes

    std::uint32_t Argb(int x, int y) const { return palette[pixels[static_cast<std::size_t>(y) * width + x]]; }
};
