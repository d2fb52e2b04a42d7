// Each test runs in a fresh directory that is the process's current one,
// with the shipped English resource module current and message boxes
// recorded instead of shown.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/memory.h"
#include "platform/base/system_info.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "test_fs.h"

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the change so that TearDown can go back to it.
        m_previousDir = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
        m_module = LoadResourceModule(VYR_SOURCE_DIR "/resources/Tollang.dll");
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_NE(m_module, nullptr) << GetLastResourceError();
        m_previousModule = GetCurrentResourceModule();
        SetCurrentResourceModule(m_module);
        SetHeadlessMessageBoxEcho(false);
        // Discards boxes left by earlier tests, so counts start from zero.
        TakeShownMessageBoxes();
    }
    void TearDown() override {
        // The old module becomes current again before m_module is freed, so the current one is
        // never a freed module.
        SetCurrentResourceModule(m_previousModule);
        FreeResourceModule(m_module);
        SetHeadlessMessageBoxEcho(true);
        // Overrides are process-wide and are reset here even when a test stops early.
        SetAvailablePhysicalMemoryForTest(std::nullopt);
        SetGlobalAllocLimitForTest(std::nullopt);
        SetVersionForTest(std::nullopt);
        // Leaves the temporary directory before m_dir is destroyed.
        std::filesystem::current_path(m_previousDir);
    }

    std::string Pref() const { return m_dir.File("Pref.ini"); }
    void WritePref(const std::string& text) const { WriteText(Pref(), text); }
    // Reads from m_module directly, whichever module is current.
    std::string Text(UINT id) const { return FindString(m_module, id).value_or("<missing>"); }

    TempDir m_dir;
    HINSTANCE m_module = nullptr;

private:
    HINSTANCE m_previousModule = nullptr;
    std::filesystem::path m_previousDir;
};
