/*
 * Loads and unloads the library through LoadVyrTwain and UnloadVyrTwain and watches which module
 * is current for resources. One test supplies the module in the fixture's directory; the other
 * asks for a language whose module is absent.
 */
#include "frame_fixture.h"
#include "platform/base/module.h"
#include "scanlib/vyrtwain.h"

namespace {

using LibraryLoadTest = FrameTest;

TEST_F(LibraryLoadTest, StartsWithTheResourceModuleOfTheCurrentDirectory) {
    std::filesystem::copy_file(VYR_SOURCE_DIR "/resources/Tollang.dll", m_dir.File("Tollang.dll"));
    HMODULE library = LoadVyrTwain();
    ASSERT_NE(library, nullptr) << GetLastModuleError();
    HINSTANCE current = GetCurrentResourceModule();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, m_module) << "the library's own module is current now";
    char title[64];
    // A string that loads shows the handle refers to a usable resource module.
    EXPECT_GT(LoadString(current, 0xE000, title, sizeof title), 0);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    UnloadVyrTwain(library);
    EXPECT_EQ(GetCurrentResourceModule(), nullptr) << "freed at unload";
}

TEST_F(LibraryLoadTest, FailsWithABoxWhenTheResourceModuleIsMissing) {
    WritePref("[LANGUAGE]\nLanguage=jp\n");
    // The plain module is present, so falling back to it would fail this test.
    std::filesystem::copy_file(VYR_SOURCE_DIR "/resources/Tollang.dll", m_dir.File("Tollang.dll"));
    EXPECT_EQ(LoadVyrTwain(), nullptr) << "Tollangjp.dll is not there";
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.owner, nullptr);
    EXPECT_EQ(shown[0].request.text, "Can't find a resource dll.");
    EXPECT_EQ(shown[0].request.caption, "VyrTwain.dll");
    // The mask keeps only the icon bits.
    EXPECT_EQ(shown[0].request.type & 0xF0u, MB_ICONERROR);
    EXPECT_EQ(GetCurrentResourceModule(), m_module) << "a failed start changes nothing";
}

}  // namespace
