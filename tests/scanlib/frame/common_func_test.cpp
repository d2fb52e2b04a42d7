/*
 * Exercises the static helpers of CCommonFunc, from file name numbering and checking to settings,
 * resource modules, disk space and message boxes. Helpers that need only their arguments or a
 * version override are tested alone. The others use FrameTest, which gives them a private
 * directory whose Pref.ini they read, and message boxes that are recorded. Taking the recorded
 * boxes also empties the record, so a test takes them after each call whose count it checks.
 */
#include <sys/stat.h>

#include <cstring>

#include "frame_fixture.h"
#include "scanlib/vyrtwain.h"

namespace {

using CommonFuncTest = FrameTest;

TEST(RenameRedirectFile, NumbersTheExtension) {
    // A numeric extension goes up by one and is written with three digits: 9 gives 010, and 999
    // wraps to 000. An extension that is not a number becomes 001. In "dir.v2/page" the dot
    // belongs to the directory, so the number is appended. Both overloads must agree on each case.
    const std::pair<const char*, const char*> cases[] = {
        {"a.007", "a.008"},         {"a.999", "a.000"},       {"a.tif", "a.001"},
        {"scan/a.9", "scan/a.010"}, {"dir.v2/page", "dir.v2/page.001"},
        {"C:\\out\\p.041", "C:\\out\\p.042"},
    };
    for (const auto& [in, out] : cases) {
        std::string s = in;
        EXPECT_EQ(CCommonFunc::RenameRedirectFile(s), 1);
        EXPECT_EQ(s, out) << in;
        char buf[64];
        std::strcpy(buf, in);
        EXPECT_EQ(CCommonFunc::RenameRedirectFile(buf, sizeof buf), 1);
        EXPECT_STREQ(buf, out);
    }
    char tight[6] = "a.tif";  // a.001 needs 6 bytes: fits
    EXPECT_EQ(CCommonFunc::RenameRedirectFile(tight, sizeof tight), 1);
    char tooSmall[4] = "a.9";  // a.010 does not fit
    // "a.010" and its terminator need 6 bytes and only 4 are there. The call reports 0 and leaves
    // the old name whole instead of cutting the new one.
    EXPECT_EQ(CCommonFunc::RenameRedirectFile(tooSmall, sizeof tooSmall), 0);
    EXPECT_STREQ(tooSmall, "a.9");
}

TEST(MakeDirName, AppendsOneSeparator) {
    EXPECT_EQ(CCommonFunc::MakeDirName(""), "/");
    EXPECT_EQ(CCommonFunc::MakeDirName("/scan"), "/scan/");
    EXPECT_EQ(CCommonFunc::MakeDirName("/scan/"), "/scan/");
    char buf[8] = "/scan";
    CCommonFunc::MakeDirName(buf, sizeof buf);
    EXPECT_STREQ(buf, "/scan/");
    // "/scan" and its terminator fill all six bytes; the separator would need a seventh.
    char full[6] = "/scan";  // no room for the separator: unchanged
    CCommonFunc::MakeDirName(full, sizeof full);
    EXPECT_STREQ(full, "/scan");
}

TEST(GetCnvAppName, SectionNamesByKind) {
    const char* names[] = {"General", "Default Setting", "Header Setting", "Job Setting", "Stamp Setting",
                           "Scan Setting"};
    for (int kind = 0; kind < 6; ++kind) {
        char buf[32] = "";
        CCommonFunc::GetCnvAppName(kind, buf, sizeof buf);
        EXPECT_STREQ(buf, names[kind]);
    }
    // Kinds outside 0 to 5 do not write to the buffer at all, so a caller has to give it a usable
    // value beforehand.
    char untouched[32] = "keep";
    CCommonFunc::GetCnvAppName(6, untouched, sizeof untouched);
    CCommonFunc::GetCnvAppName(-1, untouched, sizeof untouched);
    EXPECT_STREQ(untouched, "keep");
}

TEST(Platform, LinuxCountsAsNt) {
    EXPECT_EQ(CCommonFunc::IsWindowsNT(), 1);
    EXPECT_EQ(CCommonFunc::IsWindows9x(), 0);
    OSVERSIONINFO v{};
    v.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    v.dwMinorVersion = 10;  // 98 is not 95
    // The override outlives this statement, and this test has no fixture to reset it, so the last
    // line has to restore the real version for later tests.
    SetVersionForTest(v);
    EXPECT_EQ(CCommonFunc::IsWindows9x(), 0);
    v.dwMinorVersion = 0;
    SetVersionForTest(v);
    // Minor version 0 on this platform id is Windows 95, the one case here that answers 1; it also
    // turns IsWindowsNT to 0.
    EXPECT_EQ(CCommonFunc::IsWindows9x(), 1);
    EXPECT_EQ(CCommonFunc::IsWindowsNT(), 0);
    SetVersionForTest(std::nullopt);
}

TEST_F(CommonFuncTest, LanguageAndOemSettings) {
    char buf[32];
    // The fresh directory has no Pref.ini yet, so these are the defaults: "en" for the language
    // and an empty OEM.
    CCommonFunc::GetLanguageStr(buf, sizeof buf, m_dir.path().c_str());
    EXPECT_STREQ(buf, "en");
    CCommonFunc::GetOEMStr(buf, sizeof buf, m_dir.path().c_str());
    EXPECT_STREQ(buf, "");
    // The house name counts as no OEM in each of these spellings, while another name such as Acme
    // is returned as written.
    for (const char* vyr : {"VYR", "Vyr", "vyr"}) {
        WritePref(std::string("[OEM]\nOEM=") + vyr + "\n");
        CCommonFunc::GetOEMStr(buf, sizeof buf, m_dir.path().c_str());
        EXPECT_STREQ(buf, "") << vyr;
    }
    WritePref("[OEM]\nOEM=Acme\n[LANGUAGE]\nLanguage=jp\n");
    CCommonFunc::GetOEMStr(buf, sizeof buf, m_dir.path().c_str());
    EXPECT_STREQ(buf, "Acme");
    CCommonFunc::GetLanguageStr(buf, sizeof buf, m_dir.path().c_str());
    EXPECT_STREQ(buf, "jp");
}

TEST_F(CommonFuncTest, ResourceModuleNameRule) {
    struct Case {
        const char* pref;
        const char* name;  // "" = refused
    };
    // The name is the OEM, then "Tollang", then the language, then ".dll", with "en" and the house
    // OEM left out: Acme and de give "AcmeTollangde.dll". Settings with path parts would lead out
    // of the module directory, so they give an empty path.
    const Case cases[] = {
        {"", "Tollang.dll"},
        {"[LANGUAGE]\nLanguage=jp\n", "Tollangjp.dll"},
        {"[LANGUAGE]\nLanguage=EN\n", "TollangEN.dll"},  // only "en" exactly is the plain name
        {"[OEM]\nOEM=Acme\n", "AcmeTollang.dll"},
        {"[OEM]\nOEM=vyr\n[LANGUAGE]\nLanguage=jp\n", "Tollangjp.dll"},
        {"[OEM]\nOEM=Acme\n[LANGUAGE]\nLanguage=de\n", "AcmeTollangde.dll"},
        {"[LANGUAGE]\nLanguage=/../../etc/x\n", ""},
        {"[OEM]\nOEM=..\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pref);
        WritePref(c.pref);
        const std::string path = CCommonFunc::ResourceModulePath(m_dir.path().c_str());
        EXPECT_EQ(path, *c.name ? m_dir.path() + "/" + c.name : "");
    }
    WritePref("[LANGUAGE]\nLanguage=jp\n");
    // The name is valid, but the module has not been copied here yet; the result is null and no
    // other module is loaded in its place.
    EXPECT_EQ(CCommonFunc::SelectResource(m_dir.path().c_str()), nullptr) << "no such file here";
    std::filesystem::copy_file(VYR_SOURCE_DIR "/resources/Tollangjp.dll", m_dir.File("Tollangjp.dll"));
    HINSTANCE jp = CCommonFunc::SelectResource(m_dir.path().c_str());
    ASSERT_NE(jp, nullptr) << GetLastResourceError();
    // Finding a string shows that the resources can be read, not just that the file was opened.
    // The caller frees the module afterwards.
    EXPECT_TRUE(FindString(jp, 0xE000).has_value());
    FreeResourceModule(jp);
}

struct NameCase {
    std::string name;
    // Nonzero refuses an empty name. With 0 an empty name is accepted, as the two "" cases show.
    int notEmpty;
    int expected;
};

TEST_F(CommonFuncTest, CheckFileNameRefusesTheElevenCharacters) {
    std::vector<NameCase> cases = {
        {"drawing=1", 0, 1}, {"plan 7", 1, 1}, {"", 0, 1}, {"", 1, 0}, {"a;b", 0, 0},
    };
    for (char c : std::string("\\/:;,*?\"<>|")) cases.push_back({std::string("ab") + c + "cd", 0, 0});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CCommonFunc::CheckFileName(nullptr, c.name.c_str(), 5024, 0, c.notEmpty, m_dir.path().c_str()),
                  c.expected);
        const auto shown = TakeShownMessageBoxes();
        // A refusal shows exactly one box and an accepted name shows none.
        ASSERT_EQ(shown.size(), c.expected ? 0u : 1u);
        if (!c.expected) {
            EXPECT_EQ(shown[0].request.text, Text(4037));
            EXPECT_EQ(shown[0].request.caption, Text(5024));
            // The mask 0xF0 keeps only the icon bits of the type, so the button choice does not
            // affect the comparison.
            EXPECT_EQ(shown[0].request.type & 0xF0u, MB_ICONEXCLAMATION);
        }
    }
}

TEST_F(CommonFuncTest, CheckFileNameMessageDependsOnKind) {
    // Kinds 1 and 2 have their own message. Others, negative ones included, fall back to 4037, the
    // message of kind 0.
    const std::pair<int, UINT> kinds[] = {{0, 4037}, {1, 4083}, {2, 4087}, {3, 4037}, {-5, 4037}};
    for (const auto& [kind, id] : kinds) {
        EXPECT_EQ(CCommonFunc::CheckFileName(nullptr, "a*b", 0, kind, 0, m_dir.path().c_str()), 0);
        const auto shown = TakeShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].request.text, Text(id)) << kind;
        EXPECT_EQ(shown[0].request.caption, Text(0xE000)) << "caption 0 is the application title";
    }
}

TEST_F(CommonFuncTest, DoubleByteCharactersHideTheirTrailByteOnlyInJapanese) {
    // 0x83 0x5C is a Shift JIS character whose second byte is the backslash code.
    const char name[] = "\x83\x5C" "file";
    // No language is set, so the bytes are checked one at a time and 0x5C is refused as a
    // backslash.
    EXPECT_EQ(CCommonFunc::CheckFileName(nullptr, name, 0, 0, 1, m_dir.path().c_str()), 0);
    TakeShownMessageBoxes();
    // Case is ignored for this setting, unlike in the module name rule, where "EN" and "en"
    // differ.
    for (const char* jp : {"jp", "JP", "Jp"}) {
        WritePref(std::string("[LANGUAGE]\nLanguage=") + jp + "\n");
        EXPECT_EQ(CCommonFunc::CheckFileName(nullptr, name, 0, 0, 1, m_dir.path().c_str()), 1) << jp;
    }
    // The pair is skipped as one character and the check goes on to find the bar. The literal is
    // split because "a" is a hex digit and would otherwise become part of the \x5C escape.
    EXPECT_EQ(CCommonFunc::CheckFileName(nullptr, "\x83\x5C" "a|b", 0, 0, 1, m_dir.path().c_str()), 0)
        << "a forbidden byte outside the character still counts";
    EXPECT_EQ(CCommonFunc::CheckFileName(nullptr, "ab\x83", 0, 0, 1, m_dir.path().c_str()), 1)
        << "a lead byte at the end reads nothing past the name";
    TakeShownMessageBoxes();
}

TEST_F(CommonFuncTest, TempDirAndDiskSpace) {
    char buf[256];
    {
        // TEMP is changed for this block only. The trailing slash is expected to be removed from
        // the result.
        ScopedEnv temp("TEMP", "/var/scan-temp/");
        CCommonFunc::GetTmpDir(buf, sizeof buf);
        EXPECT_STREQ(buf, "/var/scan-temp");
    }
    std::int64_t freeBytes = -1, total = -1, used = -1;
    CCommonFunc::GetDiskFree(m_dir.path(), &freeBytes, &total, &used);
    EXPECT_GT(total, 0);
    EXPECT_EQ(used, total - freeBytes);
    // All three start at -7, so an untouched set adds up to -21.
    std::int64_t a = -7, b = -7, c = -7;
    CCommonFunc::GetDiskFree("/nonexistent/volume", &a, &b, &c);
    EXPECT_EQ(a + b + c, -21) << "left unchanged when the volume cannot be read";
}

TEST_F(CommonFuncTest, VyrMessageBoxTakesTextAndCaptionFromResources) {
    // One answer is scripted and the first box uses it up; the second box has none left and
    // returns IDOK.
    ScriptMessageBoxAnswers({IDNO});
    EXPECT_EQ(CCommonFunc::VyrMessageBox(nullptr, 4095u, 5024u, MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(CCommonFunc::VyrMessageBox(nullptr, "plain text", 0u, MB_OK), IDOK);
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].request.text, Text(4095));
    EXPECT_EQ(shown[0].request.caption, Text(5024));
    EXPECT_EQ(shown[1].request.text, "plain text");
    EXPECT_EQ(shown[1].request.caption, Text(0xE000));
}

}  // namespace
