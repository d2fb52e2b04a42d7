#include "platform/nls/nls.h"

#include <gtest/gtest.h>

#include "platform/nls/conversion.h"
#include "test_fs.h"

namespace {

TEST(SystemLanguage, FromTheSettingElseTheLocale) {
    struct Case {
        const char* langid;
        const char* lcAll;
        const char* lang;
        LANGID expected;
        UINT acp;
    };
    // The second row pairs 409 with a Japanese LC_ALL to prove that the setting wins; the fourth
    // proves that LC_ALL beats LANG.
    const Case cases[] = {
        {"0411", nullptr, "en_US.UTF-8", kLangJapanese, 932},
        {"409", "ja_JP.UTF-8", nullptr, kLangEnglishUS, 1252},
        {"zz", nullptr, "ja_JP.eucJP", kLangJapanese, 932},  // an unreadable setting is ignored
        {nullptr, "ja_JP.UTF-8", "en_US", kLangJapanese, 932},
        {nullptr, nullptr, "de_DE", kLangEnglishUS, 1252},
        {nullptr, nullptr, nullptr, kLangEnglishUS, 1252},
    };
    for (const auto& c : cases) {
        ScopedEnv id("VYR_SYSTEM_LANGID", c.langid);
        ScopedEnv all("LC_ALL", c.lcAll);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(GetSystemDefaultLangID(), c.expected) << (c.langid ? c.langid : "-");
        EXPECT_EQ(GetACP(), c.acp);
    }
}

// File names are read in the locale's character set as a program that set
// its locale would read them; the console keeps UTF-8 where that is ASCII.
TEST(LocaleCharset, FollowsTheLocaleAndTheCLocaleIsAscii) {
    const struct {
        const char* lcAll;
        const char* locale;
        const char* console;
    } cases[] = {
        {"C.UTF-8", "UTF-8", "UTF-8"},
        {"C", "ANSI_X3.4-1968", "UTF-8"},
        {"xx_NOWHERE.UTF-8", "ANSI_X3.4-1968", "UTF-8"},  // a locale that cannot be had
    };
    for (const auto& c : cases) {
        ScopedEnv all("LC_ALL", c.lcAll);
        EXPECT_EQ(LocaleCharset(), c.locale) << c.lcAll;
        EXPECT_EQ(ConsoleCharset(), c.console) << c.lcAll;
    }
}

TEST(LeadBytes, ShiftJisRangesOnlyInTheJapaneseCodePage) {
    // The values sit on both sides of each range edge, 0x81..0x9F and 0xE0..0xFC. 0x5C, the
    // backslash, can be a trail byte but not a lead byte.
    const std::pair<BYTE, bool> cases[] = {{0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
                                           {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false},
                                           {0x5C, false}, {0x41, false}};
    for (const auto& [b, lead] : cases) {
        EXPECT_EQ(IsDBCSLeadByteEx(932, b) != 0, lead) << int(b);
        EXPECT_EQ(IsDBCSLeadByteEx(1252, b), 0) << int(b);
    }
}

}  // namespace
