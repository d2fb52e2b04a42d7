// The objects behind HDC and HFONT. Private to platform/fonts.
#pragma once

#include <vector>

#include "platform/fonts/font_catalog.h"
#include "platform/fonts/fonts.h"

struct GdiObject {
    vyr_fonts::FaceInfo info;
    FT_Face face = nullptr;     // null for the stock font
    std::vector<BYTE> bytes;    // the file of a font made from memory
    BYTE charSet = ANSI_CHARSET;
    bool emboldened = false;
    bool oblique = false;
    int selected = 0;           // device contexts holding it

    GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() {
        if (face != nullptr) FT_Done_Face(face);
    }
};

struct DeviceContext {
    GdiObject* font = nullptr;
};

namespace vyr_fonts {
// The stock font every new device context holds: it has no glyphs.
GdiObject* StockFont();
}  // namespace vyr_fonts
