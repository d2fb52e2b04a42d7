// A fixture that runs vyrscan as a user does, against the simulated W-10
// scanner in a Windows directory of its own, and reads back what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_file.h"
#include "test_fs.h"

namespace vyrscan_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::vector<std::string> paths;  // standard output, line by line
    std::string err;
};

struct Page {
    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = 0;
    float xres = 0;
    std::vector<std::uint8_t> rows;  // as drawgen lays them out
};

inline std::optional<Page> ReadTiff(const std::string& path) {
    const UniqueTiff file = OpenTiff(path.c_str(), "r");
    if (!file) return std::nullopt;
    TIFF* tif = file.get();
    Page p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres);
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const std::size_t stride = (p.width + 7) / 8;
    p.rows.resize(stride * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        if (TIFFReadScanline(tif, p.rows.data() + y * stride, y) < 0) return std::nullopt;
    }
    if (photometric == PHOTOMETRIC_MINISBLACK)
        for (auto& b : p.rows) b = static_cast<std::uint8_t>(~b);
    return p;
}

// A Windows directory with the manager and the sources, an application
// directory, an output folder and the W-10's settings, all fresh.
class VyrscanScan : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir.File("windir/twain_32"));
        fs::create_symlink(VYR_BINARY_DIR "/lib/Twain_32.dll", m_dir.File("windir/Twain_32.dll"));
        Install("vyrw10.ds");
        Config("[Source]\nSheets=3\nSeed=11\n");
    }

    void Install(const char* ds) {
        fs::create_symlink(std::string(VYR_BINARY_DIR "/lib/twain_32/") + ds, m_dir.File("windir/twain_32/") + ds);
    }
    void Config(const std::string& ini) { WriteText(m_dir.File("w10.ini"), ini); }
    std::string Out(const std::string& name = "") const {
        return m_dir.File("scans") + (name.empty() ? "" : "/" + name);
    }

    // The shell line of a run; env: further assignments, "NAME='value' ".
    std::string Command(const std::string& args, const std::string& env = "") const {
        return env + "VYR_WINDIR='" + m_dir.File("windir") + "' VYR_W10_CONFIG='" + m_dir.File("w10.ini") +
               "' VYR_SYSTEMDRIVE='" + m_dir.path() + "' TEMP='" + m_dir.path() + "' " VYRSCAN_PATH " --app-dir '" +
               m_dir.File("app") + "' --out '" + Out() + "' " + args;
    }

    Outcome Vyrscan(const std::string& args, const std::string& env = "") const {
        const std::string err = m_dir.File("stderr.txt");
        const std::string cmd = Command(args, env) + " </dev/null 2>'" + err + "'";
        Outcome r;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (p == nullptr) return r;
        std::string out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int st = ::pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) r.paths.push_back(line);
        r.err = ReadText(err);
        return r;
    }

    TempDir m_dir;
};

// Pixels of a length in millimetres, as the scanner counts them.
inline int Px(double mm, int dpi) { return static_cast<int>(mm * dpi / 25.4 + 0.5); }

}  // namespace vyrscan_test
