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
        previousDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        module_ = LoadResourceModule(VYR_SOURCE_DIR "/resources/Tollang.dll");
        ASSERT_NE(module_, nullptr) << GetLastResourceError();
        previousModule_ = GetCurrentResourceModule();
        SetCurrentResourceModule(module_);
        SetHeadlessMessageBoxEcho(false);
        TakeShownMessageBoxes();
    }
    void TearDown() override {
        SetCurrentResourceModule(previousModule_);
        FreeResourceModule(module_);
        SetHeadlessMessageBoxEcho(true);
        SetAvailablePhysicalMemoryForTest(std::nullopt);
        SetGlobalAllocLimitForTest(std::nullopt);
        SetVersionForTest(std::nullopt);
        std::filesystem::current_path(previousDir_);
    }

    std::string Pref() const { return dir_.File("Pref.ini"); }
    void WritePref(const std::string& text) const { WriteText(Pref(), text); }
    std::string Text(UINT id) const { return FindString(module_, id).value_or("<missing>"); }

    TempDir dir_;
    HINSTANCE module_ = nullptr;

private:
    HINSTANCE previousModule_ = nullptr;
    std::filesystem::path previousDir_;
};
