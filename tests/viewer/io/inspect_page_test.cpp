// InspectPage against LoadPage on good and damaged files: the same result,
// the same page description, the same messages and boxes, and no pixels.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/win/message_box.h"
#include "test_fs.h"
#include "tiff_test_support.h"
#include "viewer/io/load_page.h"

namespace {

// Stands in for the window during a load. A later title replaces an earlier one, while error
// dialogs are counted, so one dialog too many makes two outcomes differ.
class CountingHost : public LoadPageHost {
public:
    void SetTitle(const char* text) override { title = text; }
    void RaiseErrorDialog() override { ++errorDialogs; }
    std::string title;
    int errorDialogs = 0;
};

// What a load shows of itself.
struct Outcome {
    bool loaded = false;
    std::int32_t width = 0, height = 0, resolution = 0;
    SourceFormat format = SourceFormat::Tiff;
    std::uint16_t compression = 0;
    std::string err, boxes, title;
    int errorDialogs = 0;
    double zoom = 0;

    // The defaulted comparison covers every member, so a field added to Outcome is compared
    // without a change here, provided OutcomeOf fills it. The zoom is compared exactly, without a
    // tolerance.
    bool operator==(const Outcome&) const = default;
};

using LoadFunction = bool (*)(LoadPageHost&, PageImage&, ViewState&, const char*);

// Both functions run through the same steps with a fresh host and view, so a difference between
// two outcomes comes from the load itself. The page belongs to the caller, who looks at its buffer
// afterwards.
Outcome OutcomeOf(LoadFunction load, const std::string& path, PageImage& page) {
    CountingHost host;
    ViewState view;
    // Takes away boxes left by an earlier load, so that the second call below returns those of
    // this load alone.
    TakeShownMessageBoxes();
    // gtest allows one capture of standard error at a time, so this one must be ended by
    // GetCapturedStderr before the next load. Nothing between the two returns early.
    testing::internal::CaptureStderr();
    Outcome o;
    o.loaded = load(host, page, view, path.c_str());
    o.err = testing::internal::GetCapturedStderr();
    for (const MessageBoxRecord& box : TakeShownMessageBoxes())
        o.boxes += box.request.caption + ": " + box.request.text + "\n";
    o.width = page.width;
    o.height = page.height;
    o.resolution = page.resolution;
    o.format = page.format;
    o.compression = page.tiffCompression;
    o.title = host.title;
    o.errorDialogs = host.errorDialogs;
    o.zoom = view.zoom;
    return o;
}

bool Group4(const std::string& path, std::uint32_t rowsPerStrip = 8, std::uint16_t fillOrder = FILLORDER_MSB2LSB,
            std::uint16_t photometric = PHOTOMETRIC_MINISWHITE) {
    TiffOptions o;
    o.compression = COMPRESSION_CCITTFAX4;
    // The page has 64 rows: 8 rows per strip give eight strips, 16 give four and 64 give one.
    o.rowsPerStrip = rowsPerStrip;
    o.fillOrder = fillOrder;
    o.photometric = photometric;
    return WriteBilevelTiff(path, DrawingBitmap(300, 64), o);
}

// The longest of the first eight strips, from its middle on: some of its
// rows decode.
bool DamageLongStrip(const std::string& path, char fill) {
    std::uint32_t longest = 0;
    std::uint64_t most = 0;
    // A strip for which StripRange fails is passed over, so files with fewer than eight strips
    // work too. The strict comparison keeps the first of several equally long strips.
    for (std::uint32_t strip = 0; strip < 8; ++strip) {
        std::uint64_t offset = 0, count = 0;
        if (StripRange(path, strip, offset, count) && count > most) {
            longest = strip;
            most = count;
        }
    }
    // With at least two bytes the offset is 1 or more, so the start of the strip stays intact. A
    // strip of 100 bytes is overwritten from byte 50.
    return most >= 2 && DamageStrip(path, longest, most / 2, fill);
}

TEST(InspectPage, TellsWhatLoadPageTellsWithoutKeepingThePage) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        std::size_t allocLimit = 0;  // > 0: the page buffer may not be larger
        const char* err = "";        // what loading writes to standard error (the warning box too)
    };
    const Case cases[] = {
        {"group 4", [](const std::string& p) { return Group4(p); }},
        {"group 4, one strip", [](const std::string& p) { return Group4(p, 64); }},
        {"group 4, reversed bits, min-is-black",
         [](const std::string& p) { return Group4(p, 16, FILLORDER_LSB2MSB, PHOTOMETRIC_MINISBLACK); }},
        // Zeros are no code: a decode error in the third strip.
        {"group 4, strip of zeros", [](const std::string& p) { return Group4(p) && DamageStrip(p, 2, 0, '\0'); }, 0,
         "DecodeMMR_and_Rotate: Decode error. LineNo = 0.\n"
         "[Preview] Rows 17 to 64 of the page are missing.\n    (exclamation) [OK] -> OK\n"},
        {"group 4, error inside a strip",
         [](const std::string& p) { return Group4(p, 64) && DamageLongStrip(p, '\0'); }, 0,
         "DecodeMMR_and_Rotate: Decode error. LineNo = 40.\n"
         "[Preview] Rows 41 to 64 of the page are missing.\n    (exclamation) [OK] -> OK\n"},
        // Ones are vertical codes: a wrong page, but every row decodes.
        {"group 4, strip of ones", [](const std::string& p) { return Group4(p, 64) && DamageLongStrip(p, '\xFF'); }},
        // A strip said to reach past the end of the file is not read.
        {"group 4, strip past the end of the file",
         [](const std::string& p) { return Group4(p, 64) && PatchTag(p, TIFFTAG_STRIPBYTECOUNTS, 1u << 30, true); }},
        {"group 4, mirrored",
         [](const std::string& p) {
             TiffOptions o;
             o.compression = COMPRESSION_CCITTFAX4;
             o.orientation = ORIENTATION_TOPRIGHT;
             return WriteBilevelTiff(p, DrawingBitmap(77, 40), o);
         }},
        {"lzw",
         [](const std::string& p) {
             TiffOptions o;
             o.compression = COMPRESSION_LZW;
             return WriteBilevelTiff(p, DrawingBitmap(90, 30), o);
         }},
        {"gray", [](const std::string& p) { return WriteGrayTiff(p, 32, 32); }},
        {"text", [](const std::string& p) { return WriteText(p, "just some words\n"), true; }},
        {"group 4, page too large to hold", [](const std::string& p) { return Group4(p); }, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("page.tif");
        ASSERT_TRUE(c.make(path));
        if (c.allocLimit > 0) SetPageAllocLimitForTest(c.allocLimit);
        PageImage loadedPage, inspectedPage;
        const Outcome loaded = OutcomeOf(LoadPage, path, loadedPage);
        const Outcome inspected = OutcomeOf(InspectPage, path, inspectedPage);
        SetPageAllocLimitForTest(std::nullopt);
        EXPECT_EQ(inspected, loaded) << "loaded: " << loaded.err << loaded.boxes << "inspected: " << inspected.err
                                     << inspected.boxes;
        if (*c.err != 0) {
            EXPECT_EQ(loaded.err, c.err);
        }
        EXPECT_FALSE(inspectedPage.bits);
        EXPECT_FALSE(inspectedPage.loaded);
    }
}

}  // namespace
