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
        std::filesystem::create_directories(m_windir.path() + "/twain_32");
        std::filesystem::create_symlink(VYR_BINARY_DIR "/lib/Twain_32.dll", m_windir.File("Twain_32.dll"));
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "TwainTestHost";
        RegisterClass(&wc);
        m_hwnd = CreateWindowEx(0, "TwainTestHost", "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ConfigureW10("");
        ConfigureGeneric("");
    }
    void TearDown() override {
        DestroyWindow(m_hwnd);
        FrameTest::TearDown();
    }

    // Installs the named sources ("vyrw10", "generic") in file-name order.
    void Install(std::initializer_list<const char*> sources) {
        for (const char* s : sources) {
            const std::string name = std::string(s) + ".ds";
            std::filesystem::create_symlink(std::string(VYR_BINARY_DIR "/lib/twain_32/") + name,
                                            m_windir.path() + "/twain_32/" + name);
        }
    }
    void ConfigureW10(const std::string& extra) {
        WriteText(m_w10Ini, "[Trace]\nFile=" + m_trace + "\n" + extra);
    }
    void ConfigureGeneric(const std::string& extra) {
        WriteText(m_genericIni, "[Trace]\nFile=" + m_trace + "\n" + extra);
    }
    // The trace lines that contain every one of the words.
    std::vector<std::string> Trace(const std::string& containing = "") const {
        std::vector<std::string> lines;
        std::ifstream in(m_trace);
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
    void ClearTrace() const { std::ofstream(m_trace, std::ios::trunc); }

    TempDir m_windir;
    const std::string m_trace = m_windir.File("trace.txt");
    const std::string m_w10Ini = m_windir.File("vyrw10.ini");
    const std::string m_genericIni = m_windir.File("generic.ini");
    ScopedEnv m_windirEnv{"VYR_WINDIR", m_windir.path().c_str()};
    ScopedEnv m_w10Env{"VYR_W10_CONFIG", m_w10Ini.c_str()};
    ScopedEnv m_genericEnv{"VYR_GENERIC_CONFIG", m_genericIni.c_str()};
    ScopedEnv m_defaultEnv{"VYR_TWAIN_DEFAULT", nullptr};
    ScopedEnv m_dsmEnv{"VYR_DSM_CONFIG", nullptr};
    HWND m_hwnd = nullptr;
};
