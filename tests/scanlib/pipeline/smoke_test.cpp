#include <tiffio.h>

#include "tests/scanlib/pipeline/scan_fixture.h"

namespace {

TEST_F(ScanTest, OnePageBecomesAGroup4Tiff) {
    const std::vector<int> results = Scan(SmallPage(), Output());
    ASSERT_EQ(results, std::vector<int>{kXferScanOver});
    ASSERT_EQ(StoredPaths(), std::vector<std::string>{m_out + "Data001.tif"});
    ASSERT_EQ(Messages(MSG_FILE_WRITE_END).size(), 1u);
    TIFF* tif = TIFFOpen((m_out + "Data001.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    uint16_t c = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &c);
    EXPECT_GT(w, 0u);
    EXPECT_GT(h, 0u);
    EXPECT_EQ(c, COMPRESSION_CCITTFAX4);
    TIFFClose(tif);
}

}  // namespace

namespace {

// A host that forgets DoMemTranClose: the object's end stops the threads,
// which would otherwise go on polling with a pointer to it.
TEST_F(ScanTest, DestroyingTheObjectStopsTheWorkerThreads) {
    Library();
    ASSERT_EQ(g_bWriterRunning.load(), 1);
    m_tw.reset();
    EXPECT_EQ(g_bWriterRunning.load(), 0);
}

}  // namespace
