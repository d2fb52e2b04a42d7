// The job document record: layout, hold value and the name conversion.
#include <gtest/gtest.h>

#include <string>

#include "net_test_support.h"
#include "submit/net/job_document.h"
#include "test_fs.h"

namespace {

// The tests build a job document in a plain byte array and read it back by offset. Field joins
// byte pairs, low byte first, into the 16-bit units of one name field, and Padded brings the
// expected name to the same length with zeros. Comparing the two therefore checks the text and the
// zero fill behind it.
std::u16string Field(const unsigned char* doc, std::size_t offset) {
    std::u16string s;
    for (std::size_t i = 0; i < kJobDocNameUnits; ++i)
        s.push_back(static_cast<char16_t>(doc[offset + 2 * i] | (doc[offset + 2 * i + 1] << 8)));
    return s;
}

std::u16string Padded(std::u16string s) {
    s.resize(kJobDocNameUnits, u'\0');
    return s;
}

std::string Repeated(const char* text, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += text;
    return s;
}

struct NameCase {
    const char* name;
    const char* locale;  // LC_ALL
    const char* langId;  // the system language: the ANSI code page does not count
    std::string input;
    std::u16string expected;
};

class JobDocName : public ::testing::TestWithParam<NameCase> {};

TEST_P(JobDocName, ConvertsFromTheLocalesCharacterSet) {
    const NameCase c = GetParam();
    ScopedEnv all("LC_ALL", c.locale);
    ScopedEnv lang("VYR_SYSTEM_LANGID", c.langId);
    unsigned char doc[kJobDocSize];
    BuildJobDocument(doc, c.input.c_str(), "u", "h", false);
    EXPECT_EQ(Field(doc, kJobDocDocumentOffset), Padded(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, JobDocName,
    ::testing::Values(NameCase{"Ascii", "C", "0409", "plan.tif", u"plan.tif"},
                      NameCase{"Umlauts", "C.UTF-8", "0409", "\xC3\x84rger \xC3\xBC.tif", u"\u00C4rger \u00FC.tif"},
                      NameCase{"Japanese", "C.UTF-8", "0411", "\xE5\x9B\xB3\xE9\x9D\xA2.tif", u"\u56F3\u9762.tif"},
                      NameCase{"BeyondTheBasicPlane", "C.UTF-8", "0409", "\xF0\x9F\x93\x90", u"\U0001F4D0"},
                      // The C locale's character set is ASCII.
                      NameCase{"NotAsciiInTheCLocale", "C", "0409", "\xC3\x84.tif", u"Unknown"},
                      // Bytes of code page 1252 are no UTF-8.
                      NameCase{"Latin1UnderUtf8", "C.UTF-8", "0409", "caf\xE9", u"Unknown"},
                      NameCase{"CutUtf8", "C.UTF-8", "0409", "ab\xE5\x9B", u"Unknown"},
                      NameCase{"Longest", "C.UTF-8", "0409", std::string(63, 'x'), std::u16string(63, u'x')},
                      NameCase{"TooLong", "C.UTF-8", "0409", std::string(70, 'y'), std::u16string(63, u'y')},
                      NameCase{"TooLongWide", "C.UTF-8", "0411", Repeated("\xE5\x9B\xB3", 70),
                               std::u16string(63, u'\u56F3')},
                      NameCase{"Empty", "C.UTF-8", "0409", "", u""}),
    [](const auto& p) { return p.param.name; });

TEST(JobDocument, LayoutHoldAndHostUpToItsFirstDot) {
    for (bool hold : {false, true}) {
        unsigned char doc[kJobDocSize];
        // The 0xEE fill shows up bytes that BuildJobDocument leaves unwritten: the zeros expected
        // below must come from the function.
        std::memset(doc, 0xEE, sizeof doc);
        BuildJobDocument(doc, "d", "user", "host.example.org", hold);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(doc), 4), "JDOC");
        EXPECT_EQ(doc[4], hold ? 3 : 0);
        EXPECT_EQ(doc[5], 0);
        for (std::size_t i = 6; i < 16; ++i) EXPECT_EQ(doc[i], 0) << i;
        for (std::size_t i = 400; i < kJobDocSize; ++i) ASSERT_EQ(doc[i], 0) << i;
        EXPECT_EQ(Field(doc, kJobDocUserOffset), Padded(u"user"));
        EXPECT_EQ(Field(doc, kJobDocHostOffset), Padded(u"host"));
    }
}

}  // namespace
