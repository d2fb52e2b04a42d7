// A private fontconfig set-up for the font tests: only the font packages
// that scripts/install-deps.sh installs, plus a folder of test fonts made
// here (a bitmap font, a damaged TrueType copy, an OpenType font of cubic
// outlines and a Type 1 font), with the cache in a
// temporary folder. Install it before the first font call of the process:
//   static auto* env = testing::AddGlobalTestEnvironment(new FontEnv);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "test_fs.h"

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// True when the fonts of install-deps.sh are here; under CI their absence is
// a failure, elsewhere the test skips.
#define VYR_REQUIRE_TEST_FONTS()                                                            \
    do {                                                                                    \
        if (!std::filesystem::exists(kDejaVuSans) || !std::filesystem::exists(kIpaGothic)) { \
            if (std::getenv("CI") != nullptr) FAIL() << "fonts of install-deps.sh missing";  \
            GTEST_SKIP() << "fonts of install-deps.sh missing";                             \
        }                                                                                   \
    } while (0)

// A 16-pixel bitmap font covering printable ASCII, family "VyrBitmapTest".
inline std::string BitmapFontBdf() {
    std::string s =
        "STARTFONT 2.1\nFONT -Vyr-VyrBitmapTest-Medium-R-Normal--16-160-75-75-C-80-ISO10646-1\n"
        "SIZE 16 75 75\nFONTBOUNDINGBOX 8 16 0 -4\nSTARTPROPERTIES 7\nFAMILY_NAME \"VyrBitmapTest\"\n"
        "WEIGHT_NAME \"Medium\"\nPIXEL_SIZE 16\nFONT_ASCENT 12\nFONT_DESCENT 4\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\n"
        "ENDPROPERTIES\nCHARS 95\n";
    for (int c = 0x20; c < 0x7F; ++c) {
        s += "STARTCHAR C" + std::to_string(c) + "\nENCODING " + std::to_string(c) +
             "\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 16 0 -4\nBITMAP\n";
        for (int row = 0; row < 16; ++row) s += c == 0x20 ? "00\n" : "7E\n";
        s += "ENDCHAR\n";
    }
    return s + "ENDFONT\n";
}

// DejaVu Sans renamed "Vyr Damaged" (same length, so no offset moves), with
// the middle of its glyph table overwritten.
inline std::string DamagedTrueType() {
    std::string f = ReadText(kDejaVuSans);
    auto replaceAll = [&f](const std::string& from, const std::string& to) {
        for (size_t at = f.find(from); at != std::string::npos; at = f.find(from, at + to.size()))
            f.replace(at, from.size(), to);
    };
    auto wide = [](const std::string& s) {
        std::string w;
        for (char c : s) w += std::string(1, '\0') + c;
        return w;
    };
    replaceAll("DejaVu Sans", "Vyr Damaged");
    replaceAll(wide("DejaVu Sans"), wide("Vyr Damaged"));
    auto be32 = [&f](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(f[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(f[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(f[at + 2])) << 8 |
               static_cast<unsigned char>(f[at + 3]);
    };
    const size_t tables = static_cast<unsigned char>(f[4]) << 8 | static_cast<unsigned char>(f[5]);
    for (size_t t = 0; t < tables; ++t) {
        const size_t entry = 12 + 16 * t;
        if (f.compare(entry, 4, "glyf") != 0) continue;
        const size_t offset = be32(entry + 8), length = be32(entry + 12);
        uint32_t x = 12345;
        for (size_t i = offset + length / 8; i < offset + length / 2 && i < f.size(); ++i) {
            x = x * 1103515245 + 12345;
            f[i] = static_cast<char>(x >> 16);
        }
    }
    return f;
}

class FontEnv : public testing::Environment {
public:
    void SetUp() override {
        m_dir = std::make_unique<TempDir>();
        std::filesystem::create_directories(m_dir->File("fonts"));
        WriteText(m_dir->File("fonts/vyrbitmap.bdf"), BitmapFontBdf());
        if (std::filesystem::exists(kDejaVuSans)) WriteText(m_dir->File("fonts/damaged.ttf"), DamagedTrueType());
        // A font of cubic outlines, "Vyr Cubic", and a Type 1 font, "Vyr Type One".
        for (const char* name : {"vyrcubic.otf", "vyrtypeone.pfb"})
            std::filesystem::copy_file(std::string(VYR_SOURCE_DIR) + "/tests/data/fonts/" + name,
                                       m_dir->File(std::string("fonts/") + name));
        WriteText(m_dir->File("fonts.conf"),
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                  "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                  "<dir>/usr/share/fonts/truetype/liberation2</dir>\n"
                  "<dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
                  "<dir>" + m_dir->File("fonts") + "</dir>\n"
                  "<cachedir>" + m_dir->File("cache") + "</cachedir>\n"
                  "<cachedir>/var/cache/fontconfig</cachedir>\n</fontconfig>\n");
        ::setenv("FONTCONFIG_FILE", m_dir->File("fonts.conf").c_str(), 1);
    }
    void TearDown() override { m_dir.reset(); }
    std::string FontDir() const { return m_dir->File("fonts"); }

private:
    std::unique_ptr<TempDir> m_dir;
};
