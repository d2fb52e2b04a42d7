#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "frame_fixture.h"
#include "platform/base/profile.h"
#include "scanlib/frame/settings.h"
#include "scanlib/vyrtwain.h"

namespace {

using SettingsTest = FrameTest;

// The int fields are what the globals must hold while the object lives, with allocBytes in bytes.
// The two written strings are what the file must hold after destruction, with the allocation size
// in megabytes.
struct SettingsCase {
    const char* name;
    const char* pref;  // null: no Pref.ini at all
    int allocBytes, sleep, debug, memoryMode, quality;
    const char* writtenAlloc;
    const char* writtenSleep;
};

TEST_F(SettingsTest, ReadAtConstructionAndClampedOnlyInTheWriteBack) {
    // The value in use and the value written differ: AllocSize=500 runs as 500 << 20 bytes but is
    // saved as 128, and SleepTime=20 runs as 20 but is saved as 100. 99999 megabytes is about
    // 1.05e11 bytes, more than an int holds, so it is used as INT_MAX.
    const SettingsCase cases[] = {
        {"defaults", nullptr, 36 << 20, 100, 0, 1, 75, "36", "100"},
        {"alloc0", "[THREAD_INI]\nAllocSize=0\n", 0, 100, 0, 1, 75, "1", "100"},
        {"alloc500", "[THREAD_INI]\nAllocSize=500\n", 500 << 20, 100, 0, 1, 75, "128", "100"},
        {"sleep20", "[THREAD_INI]\nSleepTime=20\n", 36 << 20, 20, 0, 1, 75, "36", "100"},
        // A longer pause would stall the writer after every row: used as 1000.
        {"sleep5000", "[thread_ini]\nsleeptime=5000\n", 36 << 20, 1000, 0, 1, 75, "36", "1000"},
        {"debug7", "[DEBUG]\nDebug=7\n[JPEG]\nQuality=90\n", 36 << 20, 100, 1, 1, 90, "36", "100"},
        {"huge", "[THREAD_INI]\nAllocSize=99999\n", INT_MAX, 100, 0, 1, 75, "128", "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous object's destructor wrote a file, which has to go for a null pref to mean
        // that none exists.
        std::filesystem::remove(Pref());
        if (c.pref != nullptr) WritePref(c.pref);
        {
            CVyrTw tw;
            EXPECT_EQ(g_strPrefIni, m_dir.File("Pref.ini"));
            EXPECT_EQ(g_nAllocSize, c.allocBytes);
            EXPECT_EQ(g_nSleepTime, c.sleep);
            EXPECT_EQ(g_bDebug, c.debug);
            EXPECT_EQ(g_nMemoryMode, c.memoryMode);
            EXPECT_EQ(g_nJpegQuality, c.quality);
            EXPECT_EQ(CVyrTw::IsFixedMemoryMode(), 0);
        }
        char buf[16];
        // Read only after the scope above has closed, because the destructor does the writing. The
        // empty default makes a missing key show up as a mismatch.
        GetPrivateProfileString("THREAD_INI", "AllocSize", "", buf, sizeof buf, Pref().c_str());
        EXPECT_STREQ(buf, c.writtenAlloc);
        GetPrivateProfileString("THREAD_INI", "SleepTime", "", buf, sizeof buf, Pref().c_str());
        EXPECT_STREQ(buf, c.writtenSleep);
    }
}

TEST_F(SettingsTest, WriteBackKeepsTheRestOfTheFile) {
    WritePref("; host settings\n[OEM]\nOEM=\n[THREAD_INI]\nAllocSize=500\n");
    { CVyrTw tw; }
    // AllocSize is replaced where it stands, and the absent SleepTime is added to the same section
    // with its default. The comment line and the empty OEM key survive.
    EXPECT_EQ(ReadText(Pref()), "; host settings\n[OEM]\nOEM=\n[THREAD_INI]\nAllocSize=128\nSleepTime=100\n");
    EXPECT_EQ(g_nAllocSize, 128) << "left in megabytes after the write-back";
}

TEST_F(SettingsTest, IdentityFollowsTheOemWord) {
    struct Case {
        const char* oem;
        const char* manufacturer;
        const char* product;
    };
    // An empty word and any casing of vyr tested here give the first identity; ACME gives the
    // other.
    const Case cases[] = {
        {"", "VYR CORPORATION", "VYR W-10 Scanner"},
        {"vyr", "VYR CORPORATION", "VYR W-10 Scanner"},
        {"VyR", "VYR CORPORATION", "VYR W-10 Scanner"},
        {"ACME", "KELVORA CORPORATION", "Kelvora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oem);
        WritePref(std::string("[OEM]\nOEM=") + c.oem + "\n");
        CVyrTw tw;
        EXPECT_EQ(+tw.AppID.Id, 1240u);  // packed members are read by value
        EXPECT_EQ(tw.AppID.Version.MajorNum, 0);
        EXPECT_EQ(tw.AppID.Version.Language, TWLG_USA);
        EXPECT_EQ(tw.AppID.Version.Country, TWCY_USA);
        EXPECT_STREQ(tw.AppID.Version.Info, "Oct.26.1999");
        EXPECT_EQ(tw.AppID.ProtocolMajor, 1);
        EXPECT_EQ(tw.AppID.ProtocolMinor, 7);
        EXPECT_EQ(+tw.AppID.SupportedGroups, DG_CONTROL | DG_IMAGE);
        EXPECT_STREQ(tw.AppID.Manufacturer, c.manufacturer);
        EXPECT_STREQ(tw.AppID.ProductFamily, c.product);
        EXPECT_STREQ(tw.AppID.ProductName, c.product);
        EXPECT_EQ(+tw.SourceID.Id, 0u);
        EXPECT_EQ(tw.bDSMOpen + tw.bDSOpen + tw.bDSEnabled + tw.nScanRemain + tw.bOwnScanner, 0);
        EXPECT_TRUE(tw.strAppDir.empty());
        tw.SetCurrentDirectoryA("/some/app");
        EXPECT_EQ(tw.strAppDir, "/some/app");
        EXPECT_EQ(std::filesystem::current_path(), m_dir.path()) << "the process directory stays";
    }
}

struct PoolCase {
    const char* name;
    const char* pref;
    std::uint64_t available;
    bool windows95;
    int expected;
};

// With 36 MB asked for, an AllocSize of 48 lifts the pool to 48 MB. With 20 MB plus 12345 bytes
// free and an AllocSize of 4, the result is 20 << 20, as the odd bytes are dropped.
TEST_F(SettingsTest, FixedPoolIsTheSmallerOfMemorySizeAndFreeMemoryButAtLeastAllocSize) {
    const PoolCase cases[] = {
        {"36MB", "[MEMORY]\nMemoryMode=2\nMemorySize=36\n", 8ull << 30, false, 36 << 20},
        {"alloc larger", "[MEMORY]\nMemoryMode=2\nMemorySize=36\n[THREAD_INI]\nAllocSize=48\n", 8ull << 30, false,
         48 << 20},
        {"free memory rounded down", "[MEMORY]\nMemoryMode=2\nMemorySize=36\n[THREAD_INI]\nAllocSize=4\n",
         (20ull << 20) + 12345, false, 20 << 20},
        {"windows 95 cap", "[MEMORY]\nMemoryMode=2\nMemorySize=300\n", 8ull << 30, true, 268330598},
        {"cap only on 95", "[MEMORY]\nMemoryMode=2\nMemorySize=300\n", 8ull << 30, false, 300 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WritePref(c.pref);
        SetAvailablePhysicalMemoryForTest(c.available);
        if (c.windows95) {
            OSVERSIONINFO v{};
            v.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
            SetVersionForTest(v);
        } else {
            // Clears the version set by the case before; otherwise the last case would still get
            // the Windows 95 cap.
            SetVersionForTest(std::nullopt);
        }
        {
            CVyrTw tw;
            EXPECT_EQ(CVyrTw::IsFixedMemoryMode(), 1);
            EXPECT_EQ(g_nFixedPoolSize, c.expected);
            // These two must stop the test on failure, since the writes below go through the
            // pointer.
            ASSERT_EQ(g_bPoolReady, 1);
            ASSERT_NE(g_pFixedPool, nullptr);
            auto* pool = static_cast<unsigned char*>(g_pFixedPool);
            pool[0] = 1;
            pool[g_nFixedPoolSize - 1] = 1;  // the whole pool is usable
        }
        EXPECT_EQ(g_pFixedPool, nullptr) << "released by the destructor";
        EXPECT_EQ(g_bPoolReady, 0);
    }
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(SettingsTest, APoolThatCannotBeReservedIsReportedAndLeftOut) {
    WritePref("[MEMORY]\nMemoryMode=2\nMemorySize=36\n");
    SetAvailablePhysicalMemoryForTest(8ull << 30);
    // One megabyte is far below the 36 MB requested, so the allocation fails although the free
    // memory reported is ample.
    SetGlobalAllocLimitForTest(1 << 20);
    {
        CVyrTw tw;
        EXPECT_EQ(g_bPoolReady, 0);
        EXPECT_EQ(g_pFixedPool, nullptr);
        EXPECT_EQ(g_nFixedPoolSize, 36 << 20) << "the computed size stays";
    }
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.text, Text(4095));
    EXPECT_EQ(shown[0].request.caption, Text(0xE000));
    EXPECT_EQ(shown[0].request.type & 0xF0u, MB_ICONEXCLAMATION);
}

TEST_F(SettingsTest, NoLogFileWhileDebugIsOff) {
    // Sends the log into the fixture's directory, where the file can be looked for.
    ScopedEnv drive("VYR_SYSTEMDRIVE", m_dir.path().c_str());
    WritePref("[DEBUG]\nDebug=0\n");
    {
        CVyrTw tw;
        VYR_LOG("TWOpenDSM : Start\n");
    }
    // Has to come before the second half, which creates the same file.
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("VyrScan.log")));

    WritePref("[DEBUG]\nDebug=1\n");
    {
        CVyrTw tw;
        VYR_LOG("TWOpenDSM : Start\n");
        VYR_LOG("TWOpenDSM : Can't find %s.\n", "/x/Twain_32.dll");
    }
    const std::string log = ReadText(m_dir.File("VyrScan.log"));
    const std::regex entry(
        R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} : TWOpenDSM : Start\n)"
        R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} : TWOpenDSM : Can't find /x/Twain_32\.dll\.\n)");
    // regex_match must consume the whole log, so an extra line from constructing or destroying the
    // object would fail too.
    EXPECT_TRUE(std::regex_match(log, entry)) << log;
}

TEST_F(SettingsTest, LongLogEntriesAreWrittenWhole) {
    ScopedEnv drive("VYR_SYSTEMDRIVE", m_dir.path().c_str());
    const std::string name(3000, 'n');
    CCommonFunc::WriteLog("GetNewName : %s\n", name.c_str());
    const std::string log = ReadText(m_dir.File("VyrScan.log"));
    // The 22 characters are the 19 of the date and time plus " : ", the 13 are "GetNewName : ",
    // and the last one is the newline: 3036 in all.
    EXPECT_EQ(log.size(), 22 + 13 + name.size() + 1);
    EXPECT_EQ(log.substr(22), "GetNewName : " + name + "\n");
}

// The system drive may be a shared folder: an entry never goes through
// another user's link there, nor into a FIFO.
TEST_F(SettingsTest, TheLogIsNeverALinkOfAnotherUserOrAFifo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    ScopedEnv drive("VYR_SYSTEMDRIVE", m_dir.path().c_str());
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 01777), 0);
    TempDir elsewhere;
    const std::string victim = elsewhere.File("victim");
    WriteText(victim, "keep");
    const std::string log = m_dir.File("VyrScan.log");
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "planted link");
        std::filesystem::remove(log);
        if (fifo) {
            ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
        } else {
            std::filesystem::create_symlink(victim, log);
            ASSERT_EQ(::lchown(log.c_str(), 65534, 65534), 0);
        }
        CCommonFunc::WriteLog("TWOpenDSM : Start\n");
        EXPECT_EQ(ReadText(victim), "keep");
        EXPECT_EQ(std::filesystem::symlink_status(log).type(),
                  fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
    }
    // The caller's own link is followed.
    std::filesystem::remove(log);
    std::filesystem::create_symlink(victim, log);
    CCommonFunc::WriteLog("TWOpenDSM : Start\n");
    EXPECT_NE(ReadText(victim).find("TWOpenDSM : Start\n"), std::string::npos);
}

}  // namespace
