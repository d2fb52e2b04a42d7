// A Windows directory of its own for each test: our manager and the data
// sources the test picks, linked from the build; the W-10 scanner and the
// foreign source configured through their settings files, with a trace of
// what they receive.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/window.h"
#include "tests/scanlib/frame/frame_fixture.h"
#include "tests/scanlib/twain/vyrtw_test_peer.h"

class TwainTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        std::filesystem::create_directories(windir_.path() + "/twain_32");
        std::filesystem::create_symlink(VYR_BINARY_DIR "/lib/Twain_32.dll", windir_.File("Twain_32.dll"));
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "TwainTestHost";
        RegisterClass(&wc);
        hwnd_ = CreateWindowEx(0, "TwainTestHost", "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ConfigureW10("");
        ConfigureGeneric("");
    }
    void TearDown() override {
        DestroyWindow(hwnd_);
        FrameTest::TearDown();
    }

    // Installs the named sources ("vyrw10", "generic") in file-name order.
    void Install(std::initializer_list<const char*> sources) {
        for (const char* s : sources) {
            const std::string name = std::string(s) + ".ds";
            std::filesystem::create_symlink(std::string(VYR_BINARY_DIR "/lib/twain_32/") + name,
                                            windir_.path() + "/twain_32/" + name);
        }
    }
    void ConfigureW10(const std::string& extra) {
        WriteText(w10Ini_, "[Trace]\nFile=" + trace_ + "\n" + extra);
    }
    void ConfigureGeneric(const std::string& extra) {
        WriteText(genericIni_, "[Trace]\nFile=" + trace_ + "\n" + extra);
    }
    // The trace lines that contain every one of the words.
    std::vector<std::string> Trace(const std::string& containing = "") const {
        std::vector<std::string> lines;
        std::ifstream in(trace_);
        for (std::string line; std::getline(in, line);) {
            if (line.find(containing) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    // The capability settings the source received: "NAME value" for a set,
    // "reset NAME" for a reset, in order.
    std::vector<std::string> Settings() const {
        std::vector<std::string> out;
        for (const std::string& line : Trace("DAT_CAPABILITY")) {
            std::istringstream words(line);
            std::string dg, dat, msg, cap, con, type, value;
            words >> dg >> dat >> msg >> cap;
            if (msg == "MSG_SET") {
                words >> con >> type >> value;
                out.push_back(cap + " " + value);
            } else if (msg == "MSG_RESET") {
                out.push_back("reset " + cap);
            }
        }
        return out;
    }
    void ClearTrace() const { std::ofstream(trace_, std::ios::trunc); }

    TempDir windir_;
    const std::string trace_ = windir_.File("trace.txt");
    const std::string w10Ini_ = windir_.File("vyrw10.ini");
    const std::string genericIni_ = windir_.File("generic.ini");
    ScopedEnv windirEnv_{"VYR_WINDIR", windir_.path().c_str()};
    ScopedEnv w10Env_{"VYR_W10_CONFIG", w10Ini_.c_str()};
    ScopedEnv genericEnv_{"VYR_GENERIC_CONFIG", genericIni_.c_str()};
    ScopedEnv defaultEnv_{"VYR_TWAIN_DEFAULT", nullptr};
    ScopedEnv dsmEnv_{"VYR_DSM_CONFIG", nullptr};
    HWND hwnd_ = nullptr;
};
