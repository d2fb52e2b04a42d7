// SavePage writes the file the user named and keeps what it was: links in
// shared folders, hard links, owners, and saves killed midway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link_cases.h"
#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "test_fs.h"
#include "viewer/io/save_page.h"

namespace {

// A striped page of width x height, as a loaded page.
PageImage StripedPage(std::int32_t width, std::int32_t height, SourceFormat format) {
    PageImage page;
    page.width = width;
    page.height = height;
    page.stride = PageStride(width);
    page.resolution = 200;
    page.bits = AllocatePageBits(width, height);
    page.loaded = true;
    page.format = format;
    page.tiffCompression = 4;
    for (std::int32_t y = 0; y < height; ++y)
        std::memset(page.bits.get() + static_cast<std::size_t>(y) * page.stride, (y / 8) % 2 ? 0xF0 : 0x0F,
                    static_cast<std::size_t>(page.stride));
    return page;
}

// The shipped texts, for the boxes of a failed save.
class ShippedTexts : public ::testing::Environment {
public:
    void SetUp() override {
        m_module = LoadResourceModule(VYR_SOURCE_DIR "/resources/Tollang.dll");
        SetCurrentResourceModule(m_module);
        SetHeadlessMessageBoxEcho(false);
    }
    void TearDown() override { FreeResourceModule(m_module); }

private:
    HINSTANCE m_module = nullptr;
};
const auto* const kShippedTexts = ::testing::AddGlobalTestEnvironment(new ShippedTexts);

class SaveIdentityTest : public ::testing::Test {
protected:
    void SetUp() override { TakeShownMessageBoxes(); }
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& r : TakeShownMessageBoxes()) texts.push_back(r.request.text);
        return texts;
    }

    TempDir dir;
};

TEST_F(SaveIdentityTest, SavesOnlyTheNamedFile) {
    const PageImage page = StripedPage(200, 100, SourceFormat::Tiff);
    link_cases::ExpectOnlyTheNamedFileChanges([&](const std::string& path) {
        if (SavePage(nullptr, page, path.c_str()) == 0) return ReadText(path).substr(0, 2) == "II";
        // The stored text, then the reason that names the path.
        const auto boxes = BoxTexts();
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0].rfind("The TIFF file could not be created.", 0), 0u) << boxes[0];
            EXPECT_NE(boxes[0].find("\n\n" + path), std::string::npos) << boxes[0];
        }
        return false;
    });
}

// Both kinds of writer (a stream, and libtiff opening the file by name)
// keep a hard-linked file of another user: the same file, its owner, both
// names with the new page.
TEST_F(SaveIdentityTest, HardLinkedFileOfAnotherUserIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (a file of another user)";
    for (const SourceFormat format : {SourceFormat::Bmp, SourceFormat::Tiff, SourceFormat::Pdf}) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::string target = dir.File("page.x");
        const std::string other = dir.File("other.x");
        WriteText(target, "old");
        ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
        ASSERT_EQ(::chown(target.c_str(), link_cases::kNobody, link_cases::kNogroup), 0);
        struct stat before {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        ASSERT_EQ(SavePage(nullptr, StripedPage(300, 50, format), target.c_str()), 0);
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, link_cases::kNobody);
        EXPECT_NE(ReadText(other), "old");
        EXPECT_EQ(ReadText(other), ReadText(target));
        EXPECT_TRUE(link_cases::Temporaries(dir.path()).empty());
        std::filesystem::remove(target);
        std::filesystem::remove(other);
    }
}

// 50 saves of a large page killed at moments spread over a save: the target
// is the old file or the new one, and the next save leaves nothing behind.
TEST_F(SaveIdentityTest, KilledSavesLeaveTheOldOrTheNewFile) {
    const PageImage page = StripedPage(9000, 6000, SourceFormat::Bmp);
    const std::string reference = dir.File("reference.bmp");
    ASSERT_EQ(SavePage(nullptr, page, reference.c_str()), 0);
    const std::string newBytes = ReadText(reference);
    std::filesystem::remove(reference);
    const std::string target = dir.File("page.bmp");
    const std::string oldBytes = "the old file";
    WriteText(target, oldBytes);
    auto saveInChild = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(SavePage(nullptr, page, target.c_str()) == 0 ? 0 : 1);
        return pid;
    };
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(::waitpid(saveInChild(), &status, 0) > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(ReadText(target), newBytes);
    int sawOld = 0;
    for (int i = 0; i < 50; ++i) {
        WriteText(target, oldBytes);
        const pid_t pid = saveInChild();
        ASSERT_GT(pid, 0);
        ::usleep(static_cast<useconds_t>(took * i / 50));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        const std::string now = ReadText(target);
        ASSERT_TRUE(now == oldBytes || now == newBytes) << "kill " << i << ": " << now.size() << " bytes";
        sawOld += now == oldBytes;
    }
    EXPECT_GT(sawOld, 0);
    RecordProperty("killed_before_the_rename", sawOld);
    ASSERT_EQ(SavePage(nullptr, page, target.c_str()), 0);
    EXPECT_EQ(ReadText(target), newBytes);
    EXPECT_TRUE(link_cases::Temporaries(dir.path()).empty());
}

}  // namespace
