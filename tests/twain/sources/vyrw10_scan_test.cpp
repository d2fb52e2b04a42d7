// Scanning with the W-10 scanner: pages in synchro and fixed form, sizes,
// mirror and reverse, the sheet feeder, image-file pages, the operation
// panel, memory buffers, states and injected faults.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/base/memory.h"
#include "twain/sources/vyrw10/vyrw10_sizes.h"
#include "twain/w10_capabilities.h"
#include "source_harness.h"
#include "drawgen/drawgen.h"

namespace {

using namespace vyrw10;

constexpr char kModule[] = "vyrw10.ds";
constexpr char kEnv[] = "VYR_W10_CONFIG";

// A4 at 100 dpi, the page most tests scan.
constexpr int kA4Width = 827;
constexpr int kA4Length = 1169;
constexpr std::size_t kA4Bpr = (kA4Width + 7) / 8;

void Negotiate(SourceSession& s, int dpi, TW_UINT16 size, bool synchro) {
    s.SetUpTransfer();
    ASSERT_EQ(s.Set(ICAP_XRESOLUTION, TWTY_FIX32, FixWord(dpi)), kOk);
    ASSERT_EQ(s.Set(ICAP_IMAGESIZE, TWTY_UINT16, size), kOk);
    ASSERT_EQ(s.Set(ICAP_LENGTHCONTROL, TWTY_BOOL, synchro ? 1 : 0), kOk);
    ASSERT_EQ(s.Set(CAP_XFERCOUNT, TWTY_INT16, 1), kOk);
}

void StartPage(SourceSession& s) {
    ASSERT_EQ(s.Enable(), kOk);
    s.ExpectXferReady();
}

void ExpectDrawing(const Page& page, int width, int length, int dpi, std::uint32_t seed) {
    ASSERT_EQ(page.rows.size(), (static_cast<std::size_t>(width) + 7) / 8 * length);
    const drawgen::DrawingGenerator gen(drawgen::PageSpec{width, length, dpi, seed});
    std::vector<std::uint8_t> expected;
    for (const TW_IMAGEMEMXFER& b : page.blocks) {
        expected.resize(b.BytesWritten);
        gen.RenderRows(static_cast<int>(b.YOffset), static_cast<int>(b.Rows), expected.data(), b.BytesPerRow);
        ASSERT_EQ(std::memcmp(expected.data(), page.rows.data() + V(b.YOffset) * V(b.BytesPerRow), V(b.BytesWritten)),
                  0)
            << "block at row " << b.YOffset;
    }
}

TEST(W10Scan, SynchroPageIsTheDrawingBlockByBlock) {
    SourceSession s(kModule, kEnv, "[Source]\nSeed=17\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, true);
    StartPage(s);
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(s.SetupMemXfer(&setup), kOk);
    EXPECT_EQ(V(setup.MinBufSize), kA4Bpr);
    const Page page = s.ReceivePage(kA4Bpr * 100 + 50);  // 100 whole rows fit, not 101
    EXPECT_EQ(V(page.infoBefore.ImageLength), -1) << "synchro: the length is unknown until the page ends";
    EXPECT_EQ(V(page.infoBefore.ImageWidth), kA4Width);
    EXPECT_EQ(V(page.infoBefore.XResolution.Whole), 100);
    EXPECT_EQ(V(page.infoBefore.YResolution.Whole), 100);
    EXPECT_EQ(V(page.infoBefore.SamplesPerPixel), 1);
    EXPECT_EQ(V(page.infoBefore.BitsPerSample[0]), 1);
    EXPECT_EQ(V(page.infoBefore.BitsPerPixel), 1);
    EXPECT_EQ(V(page.infoBefore.PixelType), TWPT_BW);
    EXPECT_EQ(V(page.infoBefore.Compression), TWCP_NONE);
    EXPECT_EQ(page.lastRc, TWRC_XFERDONE);
    EXPECT_EQ(V(page.infoAfter.ImageLength), kA4Length) << "the true length once the last block is out";
    ASSERT_EQ(page.blocks.size(), 12u);
    EXPECT_EQ(V(page.blocks.front().Rows), 100u);
    EXPECT_EQ(V(page.blocks.back().Rows), 69u) << "the last block carries the rest";
    ExpectDrawing(page, kA4Width, kA4Length, 100, 17);
    TW_UINT16 count = 99;
    ASSERT_EQ(s.EndXfer(&count), kOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s.Disable(), kOk) << "back in state 5";
    EXPECT_EQ(s.Close(), kOk);
}

TEST(W10Scan, FixedFormKnowsItsLengthBeforehand) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, false);
    StartPage(s);
    const Page page = s.ReceivePage();
    EXPECT_EQ(V(page.infoBefore.ImageLength), kA4Length);
    EXPECT_EQ(page.blocks.size(), 1u) << "the preferred buffer holds the whole small page";
    ExpectDrawing(page, kA4Width, kA4Length, 100, 1);
}

// The README tells how to make a scanned sheet again with the drawgen command.
TEST(W10Scan, ScannedSheetIsWhatTheDrawgenCommandWrites) {
    SourceSession s(kModule, kEnv, "[Source]\nSeed=30\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, true);
    StartPage(s);
    ASSERT_EQ(s.ReceivePage().lastRc, TWRC_XFERDONE);
    ASSERT_EQ(s.EndXfer(), kOk);
    ASSERT_EQ(s.Disable(), kOk);
    StartPage(s);
    const Page second = s.ReceivePage();  // sheet 1: seed 30 + 1
    const std::string out = s.Dir().File("sheet.pbm");
    const std::string command =
        std::string(VYR_BINARY_DIR) + "/bin/drawgen --width 827 --height 1169 --dpi 100 " + "--seed 31 -o " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string pbm = ReadText(out);
    const std::string header = "P4\n827 1169\n";
    ASSERT_EQ(pbm.substr(0, header.size()), header);
    ASSERT_EQ(pbm.size() - header.size(), second.rows.size());
    EXPECT_EQ(std::memcmp(pbm.data() + header.size(), second.rows.data(), second.rows.size()), 0);
}

TEST(W10Scan, SynchroWithoutUndefinedImageSizeReportsTheLength) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, true);
    ASSERT_EQ(s.Set(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, 0), kOk);
    StartPage(s);
    TW_IMAGEINFO info{};
    ASSERT_EQ(s.ImageInfo(&info), kOk);
    EXPECT_EQ(V(info.ImageLength), kA4Length);
}

TEST(W10Scan, SizesOfBothModes) {
    const struct {
        int sizeMode;
        TW_UINT16 size;
        TW_UINT16 length;  // size mode 1
        bool landscape;
        int dpi;
        int width, height;
    } cases[] = {
        {0, 4, 0, false, 100, 827, 1169},     // A4
        {0, 4, 0, true, 100, 1169, 827},      // A4 turned
        {0, 0, 0, true, 100, 3311, 4681},     // A0 is too wide to turn
        {0, 6, 0, false, 200, 5732, 8110},    // B1
        {0, 6, 0, true, 200, 5732, 8110},     // nor B1
        {0, 7, 0, true, 200, 5732, 4055},     // B2 turns
        {0, 14, 0, false, 100, 3600, 4800},   // 36 x 48 in
        {0, 255, 0, false, 100, 2339, 3311},  // the document: A1 by default
        {1, 23, 11, false, 100, 827, 827},    // A4 width, 210 mm long
        {1, 14, 27, false, 100, 3600, 39370}, {1, 24, 24, false, 300, 2550, 17717},
        {1, 255, 13, false, 100, 2339, 1169},  // the document's width
        {1, 23, 11, true, 100, 827, 827},      // no landscape in size mode 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.sizeMode) + " size " + std::to_string(c.size) + " length " +
                     std::to_string(c.length) + (c.landscape ? " landscape" : "") + " at " + std::to_string(c.dpi));
        SourceSession s(kModule, kEnv, "[Source]\nSizeMode=" + std::to_string(c.sizeMode) + "\n");
        ASSERT_EQ(s.Open(), kOk);
        Negotiate(s, c.dpi, c.size, false);
        if (c.sizeMode == 1) {
            ASSERT_EQ(s.Set(ICAP_IMAGELENGTH, TWTY_UINT16, c.length), kOk);
        }
        ASSERT_EQ(s.Set(ICAP_LANDSCAPE, TWTY_BOOL, c.landscape ? 1 : 0), kOk);
        StartPage(s);
        TW_IMAGEINFO info{};
        ASSERT_EQ(s.ImageInfo(&info), kOk);
        EXPECT_EQ(V(info.ImageWidth), c.width);
        EXPECT_EQ(V(info.ImageLength), c.height);
        EXPECT_EQ(V(info.XResolution.Whole), c.dpi);
    }
}

TEST(W10Scan, DocumentSizeOfTheConfiguration) {
    {
        SourceSession s(kModule, kEnv, "[Source]\nDocumentSize=ANSI-B\n");
        ASSERT_EQ(s.Open(), kOk);
        Negotiate(s, 100, 255, true);
        StartPage(s);
        const Page page = s.ReceivePage();
        EXPECT_EQ(V(page.infoAfter.ImageWidth), 1100);
        EXPECT_EQ(V(page.infoAfter.ImageLength), 1700);
        ExpectDrawing(page, 1100, 1700, 100, 1);
    }
    for (const char* bad : {"A0-L", "B7"}) {
        SourceSession refused(kModule, kEnv, std::string("[Source]\nDocumentSize=") + bad + "\n");
        EXPECT_EQ(refused.Open(), Failed(TWCC_OPERATIONERROR)) << bad;
    }
}

TEST(W10Scan, MirrorReverseAndPixelFlavour) {
    const struct {
        bool mirror, reverse;
        TW_UINT16 flavour;
    } cases[] = {
        {true, false, TWPF_VANILLA},    {false, true, TWPF_VANILLA},   {true, true, TWPF_VANILLA},
        {false, false, TWPF_CHOCOLATE}, {false, true, TWPF_CHOCOLATE},  // inverted twice
    };
    const std::vector<std::uint8_t> drawing = DrawgenRows(kA4Width, kA4Length, 100, 1, 0, kA4Length);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mirror ? "mirror " : "") + (c.reverse ? "reverse " : "") +
                     (c.flavour == TWPF_VANILLA ? "vanilla" : "chocolate"));
        SourceSession s(kModule, kEnv, "");
        ASSERT_EQ(s.Open(), kOk);
        Negotiate(s, 100, 4, true);
        ASSERT_EQ(s.Set(ICAP_MIRROR, TWTY_BOOL, c.mirror), kOk);
        ASSERT_EQ(s.Set(ICAP_REVERSE, TWTY_BOOL, c.reverse), kOk);
        ASSERT_EQ(s.Set(ICAP_PIXELFLAVOR, TWTY_UINT16, c.flavour), kOk);
        StartPage(s);
        const Page page = s.ReceivePage(kA4Bpr * 300);
        ASSERT_EQ(page.rows.size(), drawing.size());
        const int invert = c.reverse != (c.flavour == TWPF_CHOCOLATE) ? 1 : 0;
        for (int y = 0; y < kA4Length; y += 7) {
            const std::uint8_t* got = page.rows.data() + y * kA4Bpr;
            const std::uint8_t* want = drawing.data() + y * kA4Bpr;
            for (int x = 0; x < kA4Width; ++x)
                ASSERT_EQ(Pixel(got, x), Pixel(want, c.mirror ? kA4Width - 1 - x : x) ^ invert) << x << "," << y;
            for (int x = kA4Width; x < static_cast<int>(kA4Bpr * 8); ++x) ASSERT_EQ(Pixel(got, x), 0) << "padding";
        }
    }
}

TEST(W10Scan, SheetsAreCountedAcrossPagesAndEnablesUntilTheNextOpen) {
    SourceSession s(kModule, kEnv, "[Source]\nSheets=3\nSeed=40\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, false);
    ASSERT_EQ(s.Set(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF), kOk);
    StartPage(s);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(s.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), kOk);
    EXPECT_EQ(V(pending.Count), 0xFFFF) << "a feeder does not know how many sheets it holds";
    ExpectDrawing(s.ReceivePage(), kA4Width, kA4Length, 100, 40);
    TW_UINT16 count = 0;
    ASSERT_EQ(s.EndXfer(&count), kOk);
    EXPECT_EQ(count, 0xFFFF);
    // The next sheet follows at once, in state 6, without another event.
    ExpectDrawing(s.ReceivePage(), kA4Width, kA4Length, 100, 41);
    ASSERT_EQ(s.EndXfer(&count), kOk);
    ExpectDrawing(s.ReceivePage(), kA4Width, kA4Length, 100, 42);
    ASSERT_EQ(s.EndXfer(&count), kOk);
    EXPECT_EQ(count, 0) << "the feeder is empty";
    ASSERT_EQ(s.Disable(), kOk);

    ASSERT_EQ(s.Enable(), kOk);
    EXPECT_TRUE(s.Pump().empty()) << "an empty feeder posts nothing";
    ASSERT_EQ(s.Disable(), kOk);

    ASSERT_EQ(s.Close(), kOk);
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, false);
    StartPage(s);
    ExpectDrawing(s.ReceivePage(), kA4Width, kA4Length, 100, 40);
    ASSERT_EQ(s.EndXfer(&count), kOk);
    EXPECT_EQ(count, 0) << "one transfer per enable";
    ASSERT_EQ(s.Disable(), kOk);
    StartPage(s);
    ExpectDrawing(s.ReceivePage(), kA4Width, kA4Length, 100, 41);
}

TEST(W10Scan, ResetInStateSixKeepsTheSheet) {
    SourceSession s(kModule, kEnv, "[Source]\nSeed=5\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, false);
    StartPage(s);
    ASSERT_EQ(s.ResetXfers(), kOk);
    ASSERT_EQ(s.Disable(), kOk);
    StartPage(s);
    ExpectDrawing(s.ReceivePage(), kA4Width, kA4Length, 100, 5);
}

// An application that gives up on a page disables straight from state 6 or 7.
TEST(W10Scan, DisableDuringATransferAbandonsIt) {
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "state 7" : "state 6");
        SourceSession s(kModule, kEnv, "[Source]\nSeed=60\n");
        ASSERT_EQ(s.Open(), kOk);
        Negotiate(s, 100, 4, false);
        StartPage(s);
        if (started) {
            std::vector<std::uint8_t> buffer(kA4Bpr * 10);
            TW_IMAGEMEMXFER xfer{};
            ASSERT_EQ(s.Block(buffer, &xfer), kOk);
        }
        ASSERT_EQ(s.Disable(), kOk);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(s.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), kOk);
        EXPECT_EQ(V(pending.Count), 0);
        ASSERT_EQ(s.Set(ICAP_MIRROR, TWTY_BOOL, 0), kOk) << "state 4";
        StartPage(s);
        // A sheet that began to go through is gone; one that was only ready is scanned now.
        ExpectDrawing(s.ReceivePage(), kA4Width, kA4Length, 100, started ? 61 : 60);
    }
}

TEST(W10Scan, EmptyFeederMayAskToClose) {
    SourceSession s(kModule, kEnv, "[Source]\nSheets=0\nCloseRequestWhenEmpty=1\n");
    ASSERT_EQ(s.Open(), kOk);
    s.SetUpTransfer();
    ASSERT_EQ(s.Enable(), kOk);
    EXPECT_EQ(s.Pump(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
    TW_IMAGEINFO info{};
    EXPECT_EQ(s.ImageInfo(&info), Failed(TWCC_SEQERROR)) << "still state 5";
    EXPECT_EQ(s.Disable(), kOk);
}

TEST(W10Scan, WithdrawnEventsAreTheSourcesButCarryNothing) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, false);
    ASSERT_EQ(s.Enable(), kOk);
    ASSERT_EQ(s.Disable(), kOk);  // its event is already queued
    ASSERT_EQ(s.Enable(), kOk);
    EXPECT_EQ(s.Pump(), (std::vector<TW_UINT16>{MSG_NULL, MSG_XFERREADY}));
}

TEST(W10Scan, RealTimeEventArrives) {
    SourceSession s(kModule, kEnv, "[Source]\nRealTime=1\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, false);
    ASSERT_EQ(s.Set(CAP_AUTOSTART, TWTY_BOOL, 1), kOk);
    ASSERT_EQ(s.Set(CAP_AUTOSTARTTIME, TWTY_UINT16, 1), kOk);
    ASSERT_EQ(s.Enable(), kOk);
    std::vector<TW_UINT16> events;
    for (int i = 0; i < 100 && events.empty(); ++i) {
        MsgWaitForMessages(100, QS_POSTMESSAGE);
        events = s.Pump();
    }
    EXPECT_EQ(events, std::vector<TW_UINT16>{MSG_XFERREADY});
}

TEST(W10Scan, BuffersTakeWholeRows) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 400, 0, false);  // A0 at 400 dpi: 13244 x 18724 pixels, 1656 bytes a row
    StartPage(s);
    const std::size_t bpr = (13244 + 7) / 8;
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(s.SetupMemXfer(&setup), kOk);
    EXPECT_EQ(V(setup.MinBufSize), bpr);
    EXPECT_EQ(V(setup.Preferred) % bpr, 0u);
    EXPECT_LE(V(setup.Preferred), 1u << 20);
    EXPECT_GT(V(setup.Preferred), (1u << 20) - bpr);
    EXPECT_EQ(V(setup.MaxBufSize) % bpr, 0u);
    EXPECT_GE(V(setup.MaxBufSize), V(setup.Preferred));

    std::vector<std::uint8_t> small(bpr - 1);
    TW_IMAGEMEMXFER xfer{};
    EXPECT_EQ(s.Block(small, &xfer), Failed(TWCC_BADVALUE)) << "less than one row";
    std::vector<std::uint8_t> buffer(bpr * 3 + 5);
    EXPECT_EQ(s.Block(buffer, &xfer, TWMF_DSOWNS | TWMF_POINTER), Failed(TWCC_BADVALUE));
    EXPECT_EQ(s.Block(buffer, &xfer, TWMF_APPOWNS), Failed(TWCC_BADVALUE)) << "neither pointer nor handle";
    ASSERT_EQ(s.Block(buffer, &xfer), kOk);
    EXPECT_EQ(V(xfer.Rows), 3u);
    EXPECT_EQ(V(xfer.YOffset), 0u);
    EXPECT_EQ(V(xfer.BytesWritten), 3 * bpr);

    // A handle to movable memory does as well as a pointer.
    HGLOBAL h = GlobalAlloc(GHND, bpr * 2);
    std::memset(&xfer, 0, sizeof xfer);
    xfer.Memory = {TWMF_APPOWNS | TWMF_HANDLE, static_cast<TW_UINT32>(bpr * 2), h};
    ASSERT_EQ(s.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer), kOk);
    EXPECT_EQ(V(xfer.Rows), 2u);
    EXPECT_EQ(V(xfer.YOffset), 3u);
    const std::vector<std::uint8_t> expected = DrawgenRows(13244, 18724, 400, 1, 3, 2);
    EXPECT_EQ(std::memcmp(GlobalLock(h), expected.data(), expected.size()), 0);
    GlobalUnlock(h);
    xfer.Memory.Length = static_cast<TW_UINT32>(bpr * 3);  // more than the block holds
    EXPECT_EQ(s.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer), Failed(TWCC_BADVALUE));
    GlobalFree(h);
}

TEST(W10Scan, TripletsOutOfTheirStates) {
    SourceSession s(kModule, kEnv, "");
    TW_IMAGEINFO info{};
    TW_SETUPMEMXFER setup{};
    std::vector<std::uint8_t> buffer(1 << 16);
    TW_IMAGEMEMXFER xfer{};
    EXPECT_EQ(s.Enable(), Failed(TWCC_SEQERROR)) << "state 3";
    EXPECT_EQ(s.Close(), Failed(TWCC_SEQERROR));
    ASSERT_EQ(s.Open(), kOk);
    EXPECT_EQ(s.ImageInfo(&info), Failed(TWCC_SEQERROR)) << "state 4";
    EXPECT_EQ(s.Disable(), Failed(TWCC_SEQERROR));
    EXPECT_EQ(s.EndXfer(), Failed(TWCC_SEQERROR));
    EXPECT_EQ(s.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup), Failed(TWCC_BADPROTOCOL));
    EXPECT_EQ(s.Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr), Failed(TWCC_BADVALUE));
    TW_USERINTERFACE orphan{0, 0, nullptr};
    EXPECT_EQ(s.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &orphan), Failed(TWCC_BADVALUE)) << "no parent";
    Negotiate(s, 100, 4, false);
    ASSERT_EQ(s.Enable(), kOk);
    EXPECT_EQ(s.Enable(), Failed(TWCC_SEQERROR)) << "state 5";
    EXPECT_EQ(s.Close(), Failed(TWCC_SEQERROR));
    EXPECT_EQ(s.Block(buffer, &xfer), Failed(TWCC_SEQERROR));
    EXPECT_EQ(s.SetupMemXfer(&setup), Failed(TWCC_SEQERROR));
    s.ExpectXferReady();
    EXPECT_EQ(s.Close(), Failed(TWCC_SEQERROR)) << "state 6";
    TW_UINT32 group = 0;
    EXPECT_EQ(s.Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), kOk);
    EXPECT_EQ(group, DG_IMAGE);
    EXPECT_EQ(s.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &group), Failed(TWCC_BADPROTOCOL));
    ASSERT_EQ(s.Block(buffer, &xfer), kOk);
    EXPECT_EQ(s.Close(), Failed(TWCC_SEQERROR)) << "state 7";
    while (s.Block(buffer, &xfer).rc == TWRC_SUCCESS) {
    }
    EXPECT_EQ(s.Block(buffer, &xfer), Failed(TWCC_SEQERROR)) << "after the last block";
    EXPECT_EQ(s.EndXfer(), kOk);
}

TEST(W10Scan, NativeMechanismIsNotServed) {
    SourceSession s(kModule, kEnv, "");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, false);
    ASSERT_EQ(s.Set(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE), kOk);
    StartPage(s);
    std::vector<std::uint8_t> buffer(1 << 16);
    TW_IMAGEMEMXFER xfer{};
    EXPECT_EQ(s.Block(buffer, &xfer), Failed(TWCC_SEQERROR));
}

// Pixels of the small test images: a pattern of its own per file.
int ImageBit(int x, int y, int salt) { return ((x * 5 + y * 3 + salt) % 7) < 3 ? 1 : 0; }

std::vector<std::uint8_t> ImageRows(int width, int height, int salt) {
    const std::size_t bpr = (static_cast<std::size_t>(width) + 7) / 8;
    std::vector<std::uint8_t> rows(bpr * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (ImageBit(x, y, salt)) rows[y * bpr + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return rows;
}

void WritePbm(const std::string& path, int width, int height, int salt) {
    const std::vector<std::uint8_t> rows = ImageRows(width, height, salt);
    WriteText(path, "P4\n# test page\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                        std::string(rows.begin(), rows.end()));
}

// Black is 0 in this file, so the reader must invert it.
void WriteTiff(const std::string& path, int width, int height, int salt, bool group4) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, group4 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, group4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<std::uint8_t> rows = ImageRows(width, height, salt);
    const std::size_t bpr = (static_cast<std::size_t>(width) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = rows.data() + y * bpr;
        if (!group4)
            for (std::size_t b = 0; b < bpr; ++b) row[b] = static_cast<std::uint8_t>(~row[b]);
        ASSERT_EQ(TIFFWriteScanline(t, row, static_cast<std::uint32_t>(y), 0), 1);
    }
    TIFFClose(t);
}

TEST(W10Scan, ImageFilePagesInNameOrderAtTheirOwnSize) {
    TempDir pages;
    WritePbm(pages.File("b.pbm"), 20, 10, 2);
    WriteTiff(pages.File("a.tif"), 13, 7, 1, false);
    WriteTiff(pages.File("c.TIFF"), 300, 40, 3, true);
    WriteText(pages.File("readme.txt"), "not a page");
    SourceSession s(kModule, kEnv, "[Source]\nPages=" + pages.path() + "\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 200, 255, true);
    ASSERT_EQ(s.Set(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF), kOk);
    StartPage(s);
    const struct { int width, height, salt; } expected[] = {{13, 7, 1}, {20, 10, 2}, {300, 40, 3}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.salt);
        const Page page = s.ReceivePage();
        EXPECT_EQ(V(page.infoBefore.ImageWidth), e.width);
        EXPECT_EQ(V(page.infoBefore.ImageLength), -1);
        EXPECT_EQ(V(page.infoAfter.ImageLength), e.height);
        EXPECT_EQ(V(page.infoAfter.XResolution.Whole), 200) << "the scanner's resolution";
        EXPECT_EQ(page.rows, ImageRows(e.width, e.height, e.salt));
        TW_UINT16 count = 0;
        ASSERT_EQ(s.EndXfer(&count), kOk);
        EXPECT_EQ(count, e.salt < 3 ? 0xFFFF : 0);
    }
}

TEST(W10Scan, ImageFilePagesCutOrPaddedToTheSelectedSize) {
    TempDir pages;
    WritePbm(pages.File("1.pbm"), 40, 30, 4);
    WritePbm(pages.File("2.pbm"), 900, 20, 5);
    SourceSession s(kModule, kEnv, "[Source]\nSizeMode=1\nPages=" + pages.path() + "\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 23, false);                              // 827 pixels wide
    ASSERT_EQ(s.Set(ICAP_IMAGELENGTH, TWTY_UINT16, 11), kOk);  // 827 rows
    ASSERT_EQ(s.Set(CAP_XFERCOUNT, TWTY_INT16, 2), kOk);
    StartPage(s);
    for (const auto& [width, height, salt] : {std::tuple{40, 30, 4}, std::tuple{900, 20, 5}}) {
        SCOPED_TRACE(salt);
        const Page page = s.ReceivePage();
        ASSERT_EQ(V(page.infoBefore.ImageWidth), 827);
        ASSERT_EQ(V(page.infoAfter.ImageLength), 827);
        const std::size_t bpr = page.BytesPerRow();
        const std::vector<std::uint8_t> file = ImageRows(width, height, salt);
        const std::size_t fileBpr = (static_cast<std::size_t>(width) + 7) / 8;
        for (int y = 0; y < 827; ++y) {
            for (int x = 0; x < 827; ++x) {
                const int want = x < width && y < height ? Pixel(file.data() + y * fileBpr, x) : 0;
                ASSERT_EQ(Pixel(page.rows.data() + y * bpr, x), want) << x << "," << y;
            }
        }
        ASSERT_EQ(s.EndXfer(), kOk);
    }
}

TEST(W10Scan, UnreadableImageFileJamsItsSheetOnly) {
    TempDir pages;
    WriteText(pages.File("1.pbm"), "P4\n64 99999999\n");
    WritePbm(pages.File("2.pbm"), 16, 4, 6);
    SourceSession s(kModule, kEnv, "[Source]\nPages=" + pages.path() + "\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 200, 255, true);
    ASSERT_EQ(s.Set(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF), kOk);
    StartPage(s);
    TW_IMAGEINFO info{};
    TW_SETUPMEMXFER setup{};
    std::vector<std::uint8_t> buffer(64);
    TW_IMAGEMEMXFER xfer{};
    EXPECT_EQ(s.ImageInfo(&info), Failed(TWCC_OPERATIONERROR));
    EXPECT_EQ(s.SetupMemXfer(&setup), Failed(TWCC_OPERATIONERROR));
    EXPECT_EQ(s.Block(buffer, &xfer), Failed(TWCC_OPERATIONERROR));
    ASSERT_EQ(s.EndXfer(), kOk) << "ejects the jammed sheet";
    EXPECT_EQ(s.ReceivePage().rows, ImageRows(16, 4, 6));
}

TEST(W10Scan, MissingPagesFolderRefusesTheOpen) {
    SourceSession s(kModule, kEnv, "[Source]\nPages=no-such-folder\n");
    EXPECT_EQ(s.Open(), Failed(TWCC_OPERATIONERROR));
}

TEST(W10Scan, PanelSettingsBecomeCurrentAfterThePage) {
    SourceSession s(kModule, kEnv, "[Source]\nPanelFile=panel.ini\n");
    WriteText(s.Dir().File("panel.ini"),
              "[Panel]\nICAP_XRESOLUTION=150\nICAP_IMAGESIZE=3\nICAP_LENGTHCONTROL=0\nICAP_MIRROR=1\n"
              "ICAP_BRIGHTNESS=-125\nICAP_ZOOMPERCENT=500\nICAP_BWMODE=9\nNO_SUCH_CAP=1\n");
    ASSERT_EQ(s.Open(), kOk);
    Negotiate(s, 100, 4, true);
    StartPage(s);
    TW_IMAGEINFO info{};
    ASSERT_EQ(s.ImageInfo(&info), kOk);
    EXPECT_EQ(V(info.XResolution.Whole), 100) << "panel operation is off";
    ASSERT_EQ(s.ResetXfers(), kOk);
    ASSERT_EQ(s.Disable(), kOk);

    ASSERT_EQ(s.Set(CAP_SCANPANELOPE, TWTY_BOOL, 1), kOk);
    StartPage(s);
    ASSERT_EQ(s.ImageInfo(&info), kOk);
    EXPECT_EQ(V(info.XResolution.Whole), 150) << "the page is scanned with the panel's settings";
    EXPECT_EQ(V(info.ImageWidth), 1754);
    EXPECT_EQ(V(info.ImageLength), 2480) << "A3, fixed form";
    EXPECT_EQ(s.ReceivePage().lastRc, TWRC_XFERDONE);
    ASSERT_EQ(s.EndXfer(), kOk);
    EXPECT_EQ(s.Current(ICAP_XRESOLUTION), FixWord(150));
    EXPECT_EQ(s.Current(ICAP_YRESOLUTION), FixWord(150));
    EXPECT_EQ(s.Current(ICAP_IMAGESIZE), 3u);
    EXPECT_EQ(s.Current(ICAP_LENGTHCONTROL), 0u);
    EXPECT_EQ(s.Current(ICAP_MIRROR), 1u);
    EXPECT_EQ(s.Current(ICAP_BRIGHTNESS), FixWord(-125));
    EXPECT_EQ(s.Current(ICAP_ZOOMPERCENT), 500u);
    EXPECT_EQ(s.Current(ICAP_BWMODE), 0u) << "a value the scanner does not have is ignored";

    // The panel file changed while the page was out: the read-back has the new values.
    WriteText(s.Dir().File("panel.ini"), "[Panel]\nICAP_XRESOLUTION=300\n");
    ASSERT_EQ(s.Disable(), kOk);
    StartPage(s);
    const Page second = s.ReceivePage();
    EXPECT_EQ(V(second.infoAfter.XResolution.Whole), 300);
    WriteText(s.Dir().File("panel.ini"), "[Panel]\nICAP_XRESOLUTION=400\n");
    ASSERT_EQ(s.EndXfer(), kOk);
    EXPECT_EQ(s.Current(ICAP_XRESOLUTION), FixWord(400));
}

struct FaultCase {
    const char* config;
    std::function<void(SourceSession&)> check;
};

TEST(W10Faults, EachInjectedFault) {
    const auto page = [](SourceSession& s) {
        ASSERT_EQ(s.Open(), kOk);
        Negotiate(s, 100, 4, true);
        StartPage(s);
    };
    const FaultCase cases[] = {
        {"RefuseCap=ICAP_BWMODE, icap_mirror,0x8003",
         [](SourceSession& s) {
             ASSERT_EQ(s.Open(), kOk);
             EXPECT_EQ(s.Set(ICAP_BWMODE, TWTY_UINT16, 1), Failed(TWCC_BADVALUE));
             EXPECT_EQ(s.Get(ICAP_BWMODE), Failed(TWCC_BADCAP));
             EXPECT_EQ(s.Get(ICAP_MIRROR), Failed(TWCC_BADCAP));
             EXPECT_EQ(s.Reset(ICAP_BACKGROUNDCLEAR), Failed(TWCC_BADVALUE));
             EXPECT_EQ(s.Set(ICAP_REVERSE, TWTY_BOOL, 1), kOk);
         }},
        {"FailImageInfo=1",
         [&](SourceSession& s) {
             page(s);
             TW_IMAGEINFO info{};
             EXPECT_EQ(s.ImageInfo(&info), Failed(TWCC_BUMMER));
             EXPECT_EQ(s.ImageInfo(&info), Failed(TWCC_BUMMER));
         }},
        {"FailSecondImageInfo=1",
         [&](SourceSession& s) {
             page(s);
             TW_IMAGEINFO info{};
             EXPECT_EQ(s.ImageInfo(&info), kOk);
             EXPECT_EQ(V(info.ImageLength), -1);
             std::vector<std::uint8_t> buffer(1 << 20);
             TW_IMAGEMEMXFER xfer{};
             ASSERT_EQ(s.Block(buffer, &xfer).rc, TWRC_XFERDONE);
             EXPECT_EQ(s.ImageInfo(&info), Failed(TWCC_BUMMER)) << "the length after the page is not told";
             EXPECT_EQ(s.ImageInfo(&info), kOk);
         }},
        {"FailSetupMemXfer=1",
         [&](SourceSession& s) {
             page(s);
             TW_SETUPMEMXFER setup{};
             EXPECT_EQ(s.SetupMemXfer(&setup), Failed(TWCC_BUMMER));
         }},
        {"CancelAfterBlocks=2",
         [&](SourceSession& s) {
             page(s);
             std::vector<std::uint8_t> buffer(kA4Bpr * 100);
             TW_IMAGEMEMXFER xfer{};
             EXPECT_EQ(s.Block(buffer, &xfer), kOk);
             EXPECT_EQ(s.Block(buffer, &xfer), kOk);
             EXPECT_EQ(s.Block(buffer, &xfer).rc, TWRC_CANCEL);
             EXPECT_EQ(V(xfer.BytesWritten), 0u);
             EXPECT_EQ(s.Block(buffer, &xfer), Failed(TWCC_SEQERROR));
             TW_UINT16 count = 9;
             EXPECT_EQ(s.EndXfer(&count), kOk);
             EXPECT_EQ(count, 0);
         }},
        {"FailAfterBlocks=1",
         [&](SourceSession& s) {
             page(s);
             std::vector<std::uint8_t> buffer(kA4Bpr * 100);
             TW_IMAGEMEMXFER xfer{};
             EXPECT_EQ(s.Block(buffer, &xfer), kOk);
             EXPECT_EQ(s.Block(buffer, &xfer), Failed(TWCC_BUMMER));
             EXPECT_EQ(s.Block(buffer, &xfer), Failed(TWCC_BUMMER));
             EXPECT_EQ(s.EndXfer(), kOk);
         }},
        {"FailAfterBlocks=0",
         [&](SourceSession& s) {
             page(s);
             std::vector<std::uint8_t> buffer(1 << 20);
             TW_IMAGEMEMXFER xfer{};
             EXPECT_EQ(s.Block(buffer, &xfer), Failed(TWCC_BUMMER));
         }},
        {"FailDisable=1",
         [&](SourceSession& s) {
             page(s);
             ASSERT_EQ(s.EndXfer(), kOk);
             EXPECT_EQ(s.Disable(), Failed(TWCC_BUMMER));
             EXPECT_EQ(s.Close(), Failed(TWCC_SEQERROR)) << "still enabled";
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.config);
        SourceSession s(kModule, kEnv, std::string("[Faults]\n") + c.config + "\n");
        c.check(s);
    }
}

}  // namespace
