// Every file type through the writer thread, from the simulated scanner:
// the page's rows in the file, the temporary route of CALS and RTL, the
// JPEG page too long for JPEG, pages without rows, and files that fail.
#include <algorithm>
#include <filesystem>

#include "file_size_limit.h"
#include "outside_tool.h"
#include "scanlib/output/file_types.h"
#include "scanlib/output/page_slots.h"
#include "tests/scanlib/pipeline/output_pages.h"
#include "tests/scanlib/pipeline/writer_fixture.h"
#include "tests/scanlib/twain/vyrtw_test_peer.h"

namespace {

namespace fs = std::filesystem;

struct Format {
    const char* name;
    int imgType;
    const char* ext;
    std::optional<ReadPage> (*read)(const std::string&);
};

const Format kCals{"CALS", 3, ".cal", ReadCalsPage};
const Format kJpeg{"JPEG", 4, ".jpg", ReadJpegPage};
const Format kBmp{"BMP", 5, ".bmp", ReadBmpPage};
const Format kRtl{"RTL", 6, ".rtl", ReadRtlPage};
const Format kPdf{"PDF", 7, ".pdf", ReadPdfPage};
const Format kFormats[] = {kCals, kJpeg, kBmp, kRtl, kPdf};

class FormatScanTest : public WriterScanTest {
protected:
    // One page in the format under the name; the file's page.
    std::optional<ReadPage> ScanPage(const Format& f, ScanSetData data, const ScanSetInfo& info) {
        const std::string path = m_out + data.strName + f.ext;
        data.strExt = f.ext;
        const std::size_t before = Messages(MSG_FILE_WRITE_END).size();
        if (Scan(info, data, f.imgType) != std::vector<int>{kXferScanOver}) return std::nullopt;
        EXPECT_EQ(Texts(MSG_FILE_WRITE_END).size(), before + 1);
        if (Texts(MSG_FILE_WRITE_END).size() != before + 1) return std::nullopt;
        EXPECT_EQ(Texts(MSG_FILE_WRITE_END).back(), path);
        EXPECT_TRUE(TempFilesLeft().empty());
        EXPECT_FALSE(fs::exists(path + ".new"));
        return f.read(path);
    }
    ScanSetData Named(const std::string& name) const {
        ScanSetData data = Output();
        data.strName = name;
        return data;
    }
};

TEST_F(FormatScanTest, EveryFileTypeHoldsTheScannedRows) {
    VYR_REQUIRE_TOOLS("djpeg");
    UseW10("");
    const BilevelRows sent = A4Sheet(0);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::optional<ReadPage> page = ScanPage(f, Named(std::string("page") + f.name), Page(kSizeA4, false));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->width, sent.width);
        ASSERT_EQ(page->height, sent.height);
        if (f.imgType == kJpeg.imgType) {
            // Gray levels of a drawing, thresholded: nearly every pixel.
            const double agreement = Agreement(page->rows, sent.bits, sent.width);
            std::printf("JPEG page thresholded at 128 agrees on %.3f %% of the pixels\n", agreement * 100);
            EXPECT_GE(agreement, 0.99);
        } else {
            EXPECT_TRUE(SameRows(sent.bits, page->rows, sent.stride));
        }
    }
}

// A fixed name, or a bottom edge in synchro mode, sends CALS and RTL rows
// through the temporary file; unlike TIFF they keep every row.
TEST_F(FormatScanTest, CalsAndRtlKeepEveryRowOnTheTemporaryRoute) {
    struct Route {
        const char* name;
        bool fixedName;
        bool synchro;
        int bottomMm;
    };
    const Route routes[] = {{"fixed name", true, false, 0}, {"synchro, bottom edge", false, true, 10}};
    UseW10("DocumentSize=A4\n");
    const BilevelRows sent = A4Sheet(0);
    for (const Format& f : {kCals, kRtl}) {
        for (const Route& r : routes) {
            SCOPED_TRACE(std::string(f.name) + ", " + r.name);
            ScanSetData data = Named(std::string("route") + f.name + std::to_string(&r - routes));
            data.bFixedName = r.fixedName ? 1 : 0;
            data.nOffsetBottom = r.bottomMm;
            const std::optional<ReadPage> page = ScanPage(f, data, Page(kSizeDocument, r.synchro));
            ASSERT_TRUE(page);
            ASSERT_EQ(page->height, sent.height);
            EXPECT_TRUE(SameRows(sent.bits, page->rows, sent.stride));
        }
    }
}

// The JPEG height field has 16 bits: such a page is delivered as TIFF next
// to the JPEG name, and the host hears of the copy.
TEST_F(FormatScanTest, AJpegPageOf65500RowsIsKeptAsTiff) {
    const BilevelRows sheet = PatternRows(16, kJpegMaxRows, kSeed);
    UseW10("Pages=" + PagesFolder({sheet}) + "\n");
    ScanSetData data = Named("long");
    data.strExt = ".jpg";
    ASSERT_EQ(Scan(Page(kSizeDocument, false), data, kJpeg.imgType), std::vector<int>{kXferScanOver});
    EXPECT_EQ(Texts(MSG_FILE_WRITE_END), std::vector<std::string>{m_out + "long.jpg"});
    EXPECT_EQ(Messages(MSG_FILE_COPY_END).size(), 1u);
    EXPECT_FALSE(fs::exists(m_out + "long.jpg"));
    ExpectTiffPage(m_out + "long.tif", Group4(TempName(m_slots.at(0)), sheet));
    EXPECT_TRUE(TempFilesLeft().empty());
}

// A full disk under the page's files: the page fails, no file is left, the
// host hears of the error and the session ends.
TEST_F(FormatScanTest, AFileThatCannotBeWrittenFailsThePage) {
    UseW10("DocumentSize=A4\n");
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        m_messages.clear();
        ClearTrace();
        const std::string full = m_out + "full" + f.ext;
        ScanSetData data = Named("full");
        data.strExt = f.ext;
        data.bFixedName = 1;
        m_onMessage = [](UINT message, WPARAM) {
            if (message == MSG_PAGE_STORED) DeliverSentUntilWritten();
        };
        {
            const FileSizeLimit noRoom(kNoRoom);
            Scan(Page(kSizeDocument, false), data, f.imgType);
        }
        m_onMessage = nullptr;
        EXPECT_FALSE(fs::exists(fs::symlink_status(full)));
        EXPECT_TRUE(TempFilesLeft().empty());
        EXPECT_EQ(WParams(MSG_FILE_WRITE_ERROR), std::vector<WPARAM>{1});
        EXPECT_TRUE(Messages(MSG_FILE_WRITE_END).empty());
        EXPECT_FALSE(fs::exists(m_out + "full.tif"));
        ExpectSessionClosed();
    }
}

// A name that is a device, or a link to one, is refused before the page
// starts: the device gets nothing, the box says why.
TEST_F(FormatScanTest, ADeviceAsTheNameIsRefusedBeforeThePage) {
    UseW10("DocumentSize=A4\n");
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        m_messages.clear();
        const std::string full = m_out + "full" + f.ext;
        fs::remove(full);
        fs::create_symlink("/dev/full", full);
        ScanSetData data = Named("full");
        data.strExt = f.ext;
        data.bFixedName = 1;
        EXPECT_EQ(Scan(Page(kSizeDocument, false), data, f.imgType), std::vector<int>{kXferNotStarted});
        const auto boxes = TakeShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].request.text.find(full + " (/dev/full): not a regular file"), std::string::npos)
            << boxes[0].request.text;
        EXPECT_TRUE(Messages(MSG_FILE_WRITE_END).empty());
        EXPECT_TRUE(fs::is_symlink(full));
        EXPECT_TRUE(TempFilesLeft().empty());
        ExpectSessionClosed();
    }
}

// A page whose rows all fall into the top edge (synchro mode cuts it):
// CALS and RTL hold no row; PDF, BMP and JPEG, which can't show a page of
// none, hold one white row.
TEST_F(FormatScanTest, APageWithNoRowsLeftIsEmptyOrOneWhiteRow) {
    struct Case {
        Format format;
        int rows;
    };
    const Case cases[] = {{kCals, 0}, {kRtl, 0}, {kPdf, 1}, {kBmp, 1}, {kJpeg, 1}};
    const BilevelRows sheet = PatternRows(64, 50, kSeed);
    UseW10("Pages=" + PagesFolder({sheet}) + "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.name);
        ScanSetData data = Named(std::string("empty") + c.format.name);
        data.nOffsetTop = 20;
        const std::optional<ReadPage> page = ScanPage(c.format, data, Page(kSizeDocument, true));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->width, sheet.width);
        EXPECT_EQ(page->height, c.rows);
        EXPECT_EQ(page->rows, std::vector<std::uint8_t>(sheet.stride * static_cast<std::size_t>(c.rows), 0));
    }
}

// A page cancelled before its first row while the writer codes the page
// before it: the one encoder is left alone, and that page comes out whole.
TEST_F(FormatScanTest, CancellingAPageWithoutRowsLeavesThePageBeingCodedIntact) {
    const BilevelRows sheet = PatternRows(64, 40, kSeed);
    auto tw = std::make_unique<CVyrTw>();
    for (const Format& f : {kCals, kRtl, kPdf}) {
        SCOPED_TRACE(f.name);
        const int fileType = f.imgType == kPdf.imgType ? kFilePdf : f.imgType == kRtl.imgType ? kFileRtl : kFileCals;
        const SlotRowWriter& writer = *FindFileType(fileType)->rowWriter;
        const std::string coded = m_out + "coded" + f.ext;
        const std::string cancelled = m_out + "cancelled" + f.ext;
        const int bpr = f.imgType == kPdf.imgType ? sheet.width : static_cast<int>(sheet.stride);
        ASSERT_EQ(writer.Open(0, fileType == kFilePdf ? TempName(0).c_str() : coded.c_str(), coded.c_str(), sheet.width,
                              kDpi),
                  1);
        for (int r = 0; r < sheet.height / 2; ++r) ASSERT_EQ(writer.WriteRow(0, sheet.Row(r), bpr), 1);

        std::string named = cancelled;
        std::string refused;
        ASSERT_TRUE(g_TwainParam[1].target.Open(&named, &refused)) << refused;
        ASSERT_EQ(writer.Open(1, fileType == kFilePdf ? TempName(1).c_str() : cancelled.c_str(), cancelled.c_str(),
                              sheet.width, kDpi),
                  1);
        g_TwainParam[1].nHeight = 1;
        g_nMemPos.store(1);
        tw->strFileName = cancelled;
        int errorFlag = 0;
        CVyrTwTestPeer(*tw).CancelScan(m_host, fileType, &errorFlag);
        EXPECT_FALSE(fs::exists(cancelled));

        for (int r = sheet.height / 2; r < sheet.height; ++r) ASSERT_EQ(writer.WriteRow(0, sheet.Row(r), bpr), 1);
        ASSERT_EQ(writer.Close(0), 1);
        const std::optional<ReadPage> page = f.read(coded);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->height, sheet.height);
        EXPECT_TRUE(SameRows(sheet.bits, page->rows, sheet.stride));
        tw->DoMemTranInitData(1);
    }
    g_nMemPos.store(0);
}

}  // namespace
