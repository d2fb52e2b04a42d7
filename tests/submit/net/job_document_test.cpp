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

struct NameCase {
    const char* name;
    const char* langId;
    std::string input;
    std::u16string expected;
};

class JobDocName : public ::testing::TestWithParam<NameCase> {};

TEST_P(JobDocName, ConvertsFromTheAnsiCodePage) {
    const NameCase c = GetParam();
    // The language id selects the ANSI code page for the conversion, so it must be set before
    // BuildJobDocument runs.
    ScopedEnv lang("VYR_SYSTEM_LANGID", c.langId);
    unsigned char doc[kJobDocSize];
    BuildJobDocument(doc, c.input.c_str(), "u", "h", false);
    EXPECT_EQ(Field(doc, kJobDocDocumentOffset), Padded(c.expected));
}

// One bad byte replaces the whole name with "Unknown", not just that character. An empty name
// stays empty, and a long one is cut: 70 characters become 63. In the Japanese case four bytes
// make two characters.
INSTANTIATE_TEST_SUITE_P(
    Names, JobDocName,
    ::testing::Values(NameCase{"Ascii", "0409", "plan.tif", u"plan.tif"},
                      NameCase{"Western", "0409", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
                      NameCase{"Japanese", "0411", "\x90\x7D\x96\xCA.tif", u"\u56F3\u9762.tif"},
                      // 0x81 is no character of code page 1252.
                      NameCase{"Undefined", "0409", "a\x81z", u"Unknown"},
                      // A lead byte without its trail byte.
                      NameCase{"CutShiftJis", "0411", "ab\x90", u"Unknown"},
                      NameCase{"Longest", "0409", std::string(63, 'x'), std::u16string(63, u'x')},
                      NameCase{"TooLong", "0409", std::string(70, 'y'), std::u16string(63, u'y')},
                      NameCase{"Empty", "0409", "", u""}),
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
