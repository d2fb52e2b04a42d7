// vyrscan --combine: the pages of a scan in one PDF or TIFF document, each
// page equal to the page file the library wrote, and a document that is
// complete after every page, so that a killed scan keeps the pages it had.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "document_check.h"
#include "outside_tool.h"
#include "scan_fixture.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using namespace vyrscan_test;
using namespace document_check;

class VyrscanCombine : public VyrscanScan {
protected:
    // The feeder holds sheets of as many different sizes, fed in this order.
    void FeedSheets(int count) {
        fs::create_directories(m_dir.File("sheets"));
        for (int i = 0; i < count; ++i) {
            const unsigned w = 203 + 61 * (i % 6), h = 150 + 97 * (i % 4);
            std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
            for (unsigned y = 0; y < h; ++y)
                for (unsigned x = 0; x < (w + 7) / 8; ++x)
                    pbm += static_cast<char>(((x + y + i) % 7 == 0) ? 0xF0 : (y % 9 == 0 ? 0x81 : 0));
            char name[32];
            std::snprintf(name, sizeof name, "sheets/s%03d.pbm", i);
            WriteText(m_dir.File(name), pbm);
        }
        Config("[Source]\nSheets=" + std::to_string(count) + "\nPages=" + m_dir.File("sheets") + "\n");
    }
};

TEST_F(VyrscanCombine, EveryPageGoesIntoOneDocumentEqualToItsPageFile) {
    VYR_REQUIRE_TOOLS("qpdf", "pdfinfo", "pdfimages", "tiffsplit", "tiffcmp");
    for (const int count : {1, 3, 20}) {
        for (const char* ext : {"pdf", "tif"}) {
            SCOPED_TRACE(std::to_string(count) + " pages, " + ext);
            fs::remove_all(Out());
            FeedSheets(count);
            const std::string doc = m_dir.File(std::string("stack.") + ext);
            fs::remove(doc);
            const Outcome r = Vyrscan("--no-progress --continuous --scan-wait 1 --keep-pages --combine '" + doc + "'");
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.paths.size(), static_cast<std::size_t>(count + 1)) << r.err;
            EXPECT_EQ(r.paths.back(), doc);
            const std::vector<std::string> pages(r.paths.begin(), r.paths.end() - 1);
            ExpectPagesEqual(doc, pages, m_dir.File("parts"));
        }
    }
}

// The previewer's tool reads the document as it tells of its pages.
TEST_F(VyrscanCombine, ThePreviewerToolCountsTheDocumentsPages) {
    for (const char* ext : {"pdf", "tif"}) {
        SCOPED_TRACE(ext);
        fs::remove_all(Out());
        FeedSheets(3);
        const std::string doc = m_dir.File(std::string("stack.") + ext);
        fs::remove(doc);
        const Outcome r = Vyrscan("--no-progress --pages 3 --combine '" + doc + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string info;
        if (FILE* p = ::popen((std::string(PELORIN_CLI_PATH " info '") + doc + "'").c_str(), "r")) {
            char buf[1024];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) info.append(buf, n);
            EXPECT_EQ(::pclose(p), 0) << info;
        }
        EXPECT_NE(info.find("size         203 x 150 pixels\n"), std::string::npos) << info;
        EXPECT_TRUE(info.ends_with("pages        3\n")) << info;
    }
}

TEST_F(VyrscanCombine, WithoutKeepPagesOnlyTheDocumentIsLeft) {
    VYR_REQUIRE_TOOLS("pdfinfo");
    FeedSheets(3);
    const std::string doc = m_dir.File("stack.pdf");
    const Outcome r = Vyrscan("--no-progress --pages 3 --combine '" + doc + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.paths, std::vector<std::string>{doc});
    EXPECT_EQ(PdfPages(doc), 3);
    EXPECT_NE(r.err.find("3 pages in " + doc), std::string::npos) << r.err;
    // No page file is left, so none is counted as written.
    EXPECT_NE(r.err.find("vyrscan: 3 pages scanned\n"), std::string::npos) << r.err;
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(Out(), ec) || !fs::exists(Out()));
    for (const auto& e : fs::directory_iterator(m_dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("vyrscan-pages-")) << e.path();
}

TEST_F(VyrscanCombine, DocumentsThatCannotBeMadeAreRefusedBeforeTheScan) {
    FeedSheets(1);
    WriteText(m_dir.File("old.pdf"), "keep me");
    struct Case {
        std::string args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"--combine '" + m_dir.File("old.pdf") + "'", "exists; --overwrite replaces it"},
        {"--combine '" + m_dir.File("stack.cal") + "'", "name the document .pdf or .tif"},
        {"--format jpg --combine '" + m_dir.File("stack.pdf") + "'", "--format pdf or tif"},
        {"--format pdf --combine '" + m_dir.path() + "'", "folder"},
        {"--keep-pages", "--keep-pages goes with --combine"},
    };
    for (const Case& c : cases) {
        const Outcome r = Vyrscan("--no-progress " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.paths.empty()) << c.args;
    }
    EXPECT_EQ(ReadText(m_dir.File("old.pdf")), "keep me");
    EXPECT_FALSE(fs::exists(m_dir.File("stack.pdf")));
    // --overwrite replaces it with the scan.
    const Outcome r = Vyrscan("--no-progress --overwrite --combine '" + m_dir.File("old.pdf") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadText(m_dir.File("old.pdf")).starts_with("%PDF-1.3"));
}

TEST_F(VyrscanCombine, AKilledScanLeavesTheDocumentOfThePagesBefore) {
    VYR_REQUIRE_TOOLS("qpdf", "pdfinfo");
    for (const char* ext : {"pdf", "tif"}) {
        SCOPED_TRACE(ext);
        fs::remove_all(Out());
        // Sheets slow enough that the kill comes while the third is fed.
        Config("[Source]\nSheets=5\nDocumentSize=A4\nFeedSpeed=10\n");
        const std::string doc = m_dir.File(std::string("killed.") + ext);
        const std::string cmd = "echo $$; exec env VYR_WINDIR='" + m_dir.File("windir") + "' VYR_W10_CONFIG='" +
                                m_dir.File("w10.ini") + "' VYR_SYSTEMDRIVE='" + m_dir.path() + "' TEMP='" +
                                m_dir.path() + "' " VYRSCAN_PATH " --app-dir '" + m_dir.File("app") + "' --out '" +
                                Out() + "' --no-progress --resolution 100 --pages 5 --keep-pages --combine '" + doc +
                                "' </dev/null 2>/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[4096];
        ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
        const pid_t pid = std::atoi(line);
        // A page's line comes once it is in the document.
        int pages = 0;
        while (pages < 2 && std::fgets(line, sizeof line, p) != nullptr) ++pages;
        ASSERT_EQ(pages, 2);
        ::kill(pid, SIGKILL);
        ::pclose(p);
        if (std::string(ext) == "pdf") {
            EXPECT_EQ(Shell("qpdf --check '" + doc + "'"), 0);
            EXPECT_EQ(PdfPages(doc), 2);
        } else {
            EXPECT_EQ(TiffPages(doc), 2);
        }
    }
}

}  // namespace
