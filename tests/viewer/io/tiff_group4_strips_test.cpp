// Group 4 pages decoded on several threads against one thread: many strips
// decoded at once, a long strip with its painting shared out. The page, the
// messages and the result must be those of one strip after another, also
// when a strip in the middle is damaged, empty or larger than the file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/parallel.h"
#include "platform/win/message_box.h"
#include "test_fs.h"
#include "tiff_test_support.h"
#include "viewer/io/load_page.h"

namespace {

// Sets one entry of the strip byte count array (4-byte entries, the array
// outside the directory entry).
bool SetStripByteCount(const std::string& path, std::uint32_t strip, std::uint32_t value) {
    // The file is edited in memory and written back at the same length, so the offsets stored in
    // it still hold. A false result means nothing was written.
    std::string bytes = ReadText(path);
    const auto u16 = [&](std::size_t at) {
        // Plain char may be signed: without the casts to uint8_t a byte of 0x80 or more would fill
        // the high bits with ones. The bytes 17 01 give 0x0117, that is 279, the strip byte count
        // tag.
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                          static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    };
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.size() < 8 || bytes[0] != 'I') return false;
    const std::uint32_t ifd = u32(4);
    for (std::uint16_t i = 0, n = u16(ifd); i < n; ++i) {
        const std::size_t at = ifd + 2 + 12u * i;
        // An entry is 12 bytes: the tag, the type at 2, the count at 4 and the value or its offset
        // at 8. An array of SHORTs, or one with no entry for strip, is passed over and the search
        // ends in false.
        if (u16(at) != TIFFTAG_STRIPBYTECOUNTS || u16(at + 2) != TIFF_LONG || strip >= u32(at + 4)) continue;
        std::memcpy(bytes.data() + u32(at + 8) + 4u * strip, &value, 4);
        WriteText(path, bytes);
        return true;
    }
    return false;
}

struct Outcome {
    bool loaded = false;
    std::vector<std::uint8_t> bits;
    std::string err, boxes;
    bool operator==(const Outcome&) const = default;
};

Outcome LoadWith(int workers, bool inspect, const std::string& path) {
    SetParallelWorkersForTest(workers);
    LoadPageHost host;
    PageImage page;
    ViewState view;
    // Drops the boxes recorded before this load, so that those taken after it are its own.
    TakeShownMessageBoxes();
    // The capture redirects the file descriptor, so it also holds what worker threads print.
    testing::internal::CaptureStderr();
    Outcome o;
    o.loaded = inspect ? InspectPage(host, page, view, path.c_str()) : LoadPage(host, page, view, path.c_str());
    o.err = testing::internal::GetCapturedStderr();
    SetParallelWorkersForTest(0);
    for (const MessageBoxRecord& box : TakeShownMessageBoxes()) o.boxes += box.request.text + "\n";
    // The pixels are copied because page goes away on return. Row padding is included, and a page
    // without bits leaves the vector empty.
    if (page.bits != nullptr)
        o.bits.assign(page.bits.get(), page.bits.get() + static_cast<std::size_t>(page.stride) * page.height);
    return o;
}

TEST(Group4Strips, SeveralThreadsLoadWhatOneLoads) {
    TempDir dir;
    const Bitmap picture = DrawingBitmap(701, 1200, 9);
    struct Case {
        const char* name;
        std::uint32_t rowsPerStrip;
        std::function<bool(const std::string&)> spoil;  // null: none
        std::uint16_t fillOrder = FILLORDER_MSB2LSB;
        std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        const char* err = "";  // what loading writes to standard error
        int missingFrom = 0;   // > 0: the first row (from 1) the warning box names
    };
    const Case cases[] = {
        {"4 rows per strip", 4, nullptr},
        {"37 rows per strip, the last one short", 37, nullptr},
        {"one strip", 1200, nullptr},
        {"two long strips", 600, nullptr},
        {"reversed bits, min-is-black", 8, nullptr, FILLORDER_LSB2MSB, PHOTOMETRIC_MINISBLACK},
        {"a strip of zeros in the middle", 8, [](const std::string& p) { return DamageStrip(p, 70, 0, '\0'); },
         FILLORDER_MSB2LSB, PHOTOMETRIC_MINISWHITE, "DecodeMMR_and_Rotate: Decode error. LineNo = 0.\n", 561},
        {"a strip of ones in the middle", 8, [](const std::string& p) { return DamageStrip(p, 70, 0, '\xFF'); }},
        {"an error part way through the one strip", 1200,
         [](const std::string& p) {
             std::uint64_t offset = 0, count = 0;
             return StripRange(p, 0, offset, count) && DamageStrip(p, 0, count / 2, '\0');
         },
         FILLORDER_MSB2LSB, PHOTOMETRIC_MINISWHITE, "DecodeMMR_and_Rotate: Decode error. LineNo = 876.\n", 877},
        {"an empty strip in the middle", 8, [](const std::string& p) { return SetStripByteCount(p, 90, 0); },
         FILLORDER_MSB2LSB, PHOTOMETRIC_MINISWHITE, "", 721},
        {"a strip past the end of the file", 8, [](const std::string& p) { return SetStripByteCount(p, 90, 1u << 30); },
         FILLORDER_MSB2LSB, PHOTOMETRIC_MINISWHITE, "", 721},
        {"the first strip damaged", 8, [](const std::string& p) { return DamageStrip(p, 0, 0, '\0'); },
         FILLORDER_MSB2LSB, PHOTOMETRIC_MINISWHITE, "DecodeMMR_and_Rotate: Decode error. LineNo = 0.\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("page.tif");
        TiffOptions o;
        o.compression = COMPRESSION_CCITTFAX4;
        o.rowsPerStrip = c.rowsPerStrip;
        o.fillOrder = c.fillOrder;
        o.photometric = c.photometric;
        ASSERT_TRUE(WriteBilevelTiff(path, picture, o));
        if (c.spoil) {
            ASSERT_TRUE(c.spoil(path));
        }
        const Outcome one = LoadWith(1, false, path);
        ASSERT_TRUE(one.loaded) << one.err << one.boxes;
        // The rows that did not come are told of in a warning box (its text
        // here the built-in one: no resource module is loaded).
        const std::string warning =
            c.missingFrom > 0 ? "Rows " + std::to_string(c.missingFrom) + " to 1200 of the page are missing." : "";
        EXPECT_EQ(one.err,
                  c.err + (warning.empty() ? "" : "[Preview] " + warning + "\n    (exclamation) [OK] -> OK\n"));
        EXPECT_EQ(one.boxes, warning.empty() ? "" : warning + "\n");
        for (const int workers : {2, 4, 7}) {
            SCOPED_TRACE(std::to_string(workers) + " threads");
            const Outcome many = LoadWith(workers, false, path);
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.boxes, one.boxes);
            EXPECT_TRUE(many.bits == one.bits) << "the pages differ";
            // Decoding without keeping the page tells the same.
            const Outcome inspected = LoadWith(workers, true, path);
            EXPECT_EQ(inspected.err, one.err);
            EXPECT_EQ(inspected.loaded, one.loaded);
        }
    }
}

// The reference: an undamaged page loads to the picture on any thread count,
// so the comparison above is not of two equally wrong pages.
TEST(Group4Strips, AnUndamagedPageIsThePicture) {
    TempDir dir;
    const Bitmap picture = DrawingBitmap(701, 1200, 9);
    TiffOptions o;
    o.compression = COMPRESSION_CCITTFAX4;
    o.rowsPerStrip = 4;
    const std::string path = dir.File("page.tif");
    ASSERT_TRUE(WriteBilevelTiff(path, picture, o));
    const Outcome many = LoadWith(4, false, path);
    ASSERT_TRUE(many.loaded);
    // The stride may exceed the 88 bytes of a picture row, so it is worked out from the size of
    // the copy. Padding is not compared, but the 3 spare bits are.
    const std::size_t stride = many.bits.size() / picture.height;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        ASSERT_EQ(std::memcmp(many.bits.data() + y * stride, picture.Row(y), picture.RowBytes()), 0) << "row " << y;
}

}  // namespace
