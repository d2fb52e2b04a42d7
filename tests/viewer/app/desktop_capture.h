// What the desktop tests do with a capture of a real display: keep it for a
// person to look at, and count its colours.
#pragma once

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ui/x_session.h"

// Kept where VYR_DEMO_DIR names, for a person to look at.
inline void Keep(const XCapture& c, const std::string& name) {
    const char* dir = std::getenv("VYR_DEMO_DIR");
    if (dir == nullptr || *dir == '\0' || c.width == 0) return;
    std::filesystem::create_directories(dir);
    QImage image(reinterpret_cast<const uchar*>(c.pixels.data()), c.width, c.height, c.width * 4, QImage::Format_RGB32);
    image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

inline int CountOf(const XCapture& c, std::uint32_t colour) {
    int n = 0;
    for (std::uint32_t p : c.pixels) n += p == colour;
    return n;
}
