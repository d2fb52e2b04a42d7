// The pieces both sources share: value conversion, containers, the trace's
// number format and the page pipeline.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/memory.h"
#include "twain/sources/common/capability.h"
#include "twain/sources/common/page_document.h"
#include "twain/sources/common/trace.h"
#include "source_harness.h"
#include "test_fs.h"

namespace {

using vyrds::CapabilityDef;
using vyrds::CapValue;
using vyrds::Fix;

TEST(DsTraceFormat, Fix32IsTheShortestDecimalThatRoundsBack) {
    const struct {
        TW_INT16 whole;
        TW_UINT16 frac;
        const char* text;
    } cases[] = {
        {400, 0, "400"},  {0, 32768, "0.5"}, {-1000, 0, "-1000"},   {132, 16384, "132.25"}, {-1, 32768, "-0.5"},
        {0, 6554, "0.1"}, {0, 1, "0.00002"}, {0, 65535, "0.99998"}, {-32768, 0, "-32768"},  {-1, 0, "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vyrds::FormatFix32(TW_FIX32{c.whole, c.frac}), c.text);
    }
}

TEST(DsTraceFormat, ItemsBySignedness) {
    EXPECT_EQ(vyrds::FormatItem(TWTY_INT16, 0xFFFF), "-1");
    EXPECT_EQ(vyrds::FormatItem(TWTY_UINT16, 0xFFFF), "65535");
    EXPECT_EQ(vyrds::FormatItem(TWTY_INT32, 0xFFFFFFFE), "-2");
    EXPECT_EQ(vyrds::FormatItem(TWTY_UINT32, 0xFFFFFFFE), "4294967294");
    EXPECT_EQ(vyrds::FormatItem(TWTY_BOOL, 1), "1");
    EXPECT_EQ(vyrds::FormatItem(TWTY_INT8, 0x80), "-128");
    EXPECT_EQ(vyrds::FormatItem(TWTY_FIX32, FixWord(-125)), "-125");
    EXPECT_EQ(vyrds::ContainerName(0x0042), "0x0042");
    EXPECT_EQ(vyrds::StandardCapabilityName(0x8001), "");
}

TEST(DsCapabilityValues, ConvertItemTakesIntegersAndFix32) {
    const CapabilityDef resolution =
        vyrds::RangeOf(ICAP_XRESOLUTION, "ICAP_XRESOLUTION", TWTY_FIX32, {Fix(100), Fix(800), Fix(1)}, Fix(400));
    const CapabilityDef u16 = vyrds::Enumeration(0x8002, "ICAP_BWMODE", TWTY_UINT16, {0, 1, 2}, 0);
    const CapabilityDef i16 = vyrds::OneValueRange(0x800E, "ICAP_DESPECKLE", TWTY_INT16, {0, 5, 1}, 0);
    const CapabilityDef flag = vyrds::OneValueBool(0x8005, "ICAP_MIRROR", false);
    const struct {
        const CapabilityDef* def;
        TW_UINT16 itemType;
        TW_UINT32 word;
        std::optional<CapValue> value;
    } cases[] = {
        {&resolution, TWTY_FIX32, FixWord(300.5), Fix(300) + 32768},
        {&resolution, TWTY_UINT16, 300, Fix(300)},
        {&resolution, TWTY_INT32, 40000, std::nullopt},  // no FIX32 holds it
        {&u16, TWTY_FIX32, FixWord(2), 2},
        {&u16, TWTY_FIX32, FixWord(2.5), std::nullopt},
        {&u16, TWTY_UINT32, 0x10002, std::nullopt},  // too big for 16 bits
        {&u16, TWTY_UINT16, 0xABCD0002, 2},          // only the low half counts
        {&u16, TWTY_INT16, 0xFFFF, std::nullopt},    // -1
        {&i16, TWTY_INT16, 0xFFFE, -2},
        {&flag, TWTY_BOOL, 2, 1},
        {&flag, TWTY_UINT32, 0, 0},
        {&u16, TWTY_STR32, 0, std::nullopt},
        {&u16, TWTY_FRAME, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def->name + " " + std::to_string(c.itemType) + " " + std::to_string(c.word));
        EXPECT_EQ(vyrds::ConvertItem(*c.def, c.itemType, c.word), c.value);
    }
}

TEST(DsCapabilityValues, RangesAcceptOnlyTheirSteps) {
    const CapabilityDef brightness =
        vyrds::RangeOf(ICAP_BRIGHTNESS, "ICAP_BRIGHTNESS", TWTY_FIX32, {Fix(-1000), Fix(1000), Fix(125)}, 0);
    EXPECT_TRUE(brightness.Accepts(Fix(-1000)));
    EXPECT_TRUE(brightness.Accepts(Fix(-125)));
    EXPECT_TRUE(brightness.Accepts(Fix(1000)));
    EXPECT_FALSE(brightness.Accepts(Fix(130)));
    EXPECT_FALSE(brightness.Accepts(Fix(1125)));
    EXPECT_FALSE(brightness.Accepts(Fix(0) + 1));
}

TEST(DsCapabilityValues, ParseValueText) {
    const CapabilityDef fix = vyrds::RangeOf(ICAP_BRIGHTNESS, "B", TWTY_FIX32, {Fix(-1000), Fix(1000), Fix(1)}, 0);
    const CapabilityDef u16 = vyrds::Enumeration(0x8002, "M", TWTY_UINT16, {0, 1, 2}, 0);
    EXPECT_EQ(vyrds::ParseValueText(fix, " -125 "), Fix(-125));
    EXPECT_EQ(vyrds::ParseValueText(fix, "0.5"), 32768);
    EXPECT_EQ(vyrds::ParseValueText(fix, "-0.5"), -32768);
    EXPECT_EQ(vyrds::ParseValueText(u16, "2"), 2);
    EXPECT_EQ(vyrds::ParseValueText(u16, "2.5"), std::nullopt);
    EXPECT_EQ(vyrds::ParseValueText(u16, "-1"), std::nullopt);
    EXPECT_EQ(vyrds::ParseValueText(u16, "two"), std::nullopt);
    EXPECT_EQ(vyrds::ParseValueText(u16, ""), std::nullopt);
    EXPECT_EQ(vyrds::ParseValueText(u16, "99999999999999"), std::nullopt);
}

TEST(DsCapabilityContainers, EnumerationLayout) {
    vyrds::CapabilityStore store;
    store.Define(vyrds::Enumeration(0x8008, "ICAP_IMAGESIZE", TWTY_UINT16, {0, 4, 255}, 255));
    HGLOBAL h = store.BuildContainer(*store.Find(0x8008), 4);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GlobalSize(h), offsetof(TW_ENUMERATION, ItemList) + 3 * 2);
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
    TW_ENUMERATION e{};
    std::memcpy(&e, p, offsetof(TW_ENUMERATION, ItemList));
    EXPECT_EQ(V(e.ItemType), TWTY_UINT16);
    EXPECT_EQ(V(e.NumItems), 3u);
    EXPECT_EQ(V(e.CurrentIndex), 1u);
    EXPECT_EQ(V(e.DefaultIndex), 2u);
    TW_UINT16 items[3];
    std::memcpy(items, p + offsetof(TW_ENUMERATION, ItemList), sizeof items);
    EXPECT_EQ(items[0], 0);
    EXPECT_EQ(items[1], 4);
    EXPECT_EQ(items[2], 255);
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(DsCapabilityContainers, ReadOneValueRefusesWhatIsNotOne) {
    EXPECT_EQ(vyrds::ReadOneValue(nullptr), std::nullopt);
    HGLOBAL small = GlobalAlloc(GHND, 4);
    EXPECT_EQ(vyrds::ReadOneValue(small), std::nullopt);
    GlobalFree(small);
    EXPECT_EQ(vyrds::ReadOneValue(small), std::nullopt) << "a freed handle is not followed";
    HGLOBAL one = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    TW_ONEVALUE v{TWTY_BOOL, 1};
    std::memcpy(GlobalLock(one), &v, sizeof v);
    GlobalUnlock(one);
    const auto read = vyrds::ReadOneValue(one);
    ASSERT_TRUE(read);
    EXPECT_EQ(V(read->ItemType), TWTY_BOOL);
    EXPECT_EQ(V(read->Item), 1u);
    GlobalFree(one);
}

// A document of fixed rows, to check cutting, padding, mirroring and inverting.
class PatternDocument : public vyrds::Document {
public:
    PatternDocument(int width, int height) {
        m_width = width;
        m_height = height;
    }
    static int Bit(int x, int y) { return ((x * 7 + y * 3) % 5) < 2 ? 1 : 0; }
    bool ReadRows(int first, int count, std::uint8_t* out, std::size_t stride, std::string&) override {
        for (int r = 0; r < count; ++r) {
            std::uint8_t* row = out + static_cast<std::size_t>(r) * stride;
            std::memset(row, 0, Stride());
            for (int x = 0; x < m_width; ++x)
                if (Bit(x, first + r)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        return true;
    }
};

TEST(DsPageRenderer, CutsPadsMirrorsAndInverts) {
    const struct {
        int docWidth, docHeight, width, length;
        bool mirror, invert;
    } cases[] = {
        {13, 9, 13, 9, false, false}, {13, 9, 13, 9, true, false},      {13, 9, 13, 9, false, true},
        {13, 9, 20, 12, true, true},  {20, 9, 13, 5, true, false},      {16, 4, 16, 4, true, true},
        {1, 3, 9, 3, true, false},    {700, 300, 9, 300, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.docWidth) + "x" + std::to_string(c.docHeight) + " -> " + std::to_string(c.width) +
                     "x" + std::to_string(c.length) + (c.mirror ? " mirror" : "") + (c.invert ? " invert" : ""));
        vyrds::PageRenderer renderer(std::make_unique<PatternDocument>(c.docWidth, c.docHeight),
                                     vyrds::PageLayout{c.width, c.length, c.mirror, c.invert});
        const std::size_t bpr = renderer.BytesPerRow();
        std::vector<std::uint8_t> rows(bpr * static_cast<std::size_t>(c.length), 0xAA);
        std::string error;
        // Two bands, to cross a band boundary.
        const int half = c.length / 2;
        ASSERT_TRUE(renderer.Render(0, half, rows.data(), error)) << error;
        ASSERT_TRUE(renderer.Render(half, c.length - half, rows.data() + half * bpr, error)) << error;
        for (int y = 0; y < c.length; ++y) {
            const std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * bpr;
            for (int x = 0; x < static_cast<int>(bpr * 8); ++x) {
                int expected = 0;
                if (x < c.width) {
                    const int sx = c.mirror ? c.width - 1 - x : x;
                    const int doc = sx < c.docWidth && y < c.docHeight ? PatternDocument::Bit(sx, y) : 0;
                    expected = doc ^ (c.invert ? 1 : 0);
                }
                ASSERT_EQ(Pixel(row, x), expected) << "x " << x << " y " << y;
            }
        }
    }
}

TEST(DsPageFiles, MalformedFilesAreRefusedWithAReason) {
    TempDir dir;
    const std::string big = std::string("P4\n100001 2\n") + std::string(30000, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.pbm", ""},
        {"short.pbm", "P4\n16 4\n\x01\x02"},
        {"nodims.pbm", "P4\n#only a comment\n"},
        {"text.pbm", "P1\n2 2\n0 1 1 0\n"},
        {"wide.pbm", big},
        {"zero.pbm", "P4\n0 5\n"},
        {"huge.pbm", "P4\n8 99999999999999999999\n"},
        {"junk.tif", "II*\0garbage"},
        {"other.tif", "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir.File(c.name), c.bytes);
        std::string error;
        EXPECT_EQ(vyrds::OpenImageDocument(dir.File(c.name), error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_EQ(vyrds::OpenImageDocument(dir.File("missing.pbm"), error), nullptr);
}

TEST(DsPageFiles, ListedByNameAndExtension) {
    TempDir dir;
    for (const char* name : {"b.PBM", "a.tif", "c.tiff", "notes.txt", "d.pbm.bak"}) WriteText(dir.File(name), "x");
    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(vyrds::ListPageFiles(dir.path(), files, error));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], dir.File("a.tif"));
    EXPECT_EQ(files[1], dir.File("b.PBM"));
    EXPECT_EQ(files[2], dir.File("c.tiff"));
    EXPECT_FALSE(vyrds::ListPageFiles(dir.File("none"), files, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
