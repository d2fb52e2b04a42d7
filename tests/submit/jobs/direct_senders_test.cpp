#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jobs_test_support.h"
#include "platform/base/accounts.h"
#include "platform/base/last_error.h"
#include "plotsrv_fixture.h"
#include "submit/jobs/direct_senders.h"
#include "submit/jobs/file_owner.h"
#include "submit/net/sink.h"

using namespace std::string_literals;

namespace {

// The fixed 32 bytes that begin a mode 3 header: 12 + 4 + 12 + 2 + 2. The caller must pass
// format12 already 12 bytes long, since nothing here pads or cuts it.
std::string HvbHeader(const std::string& format12) {
    return "IMAGE-HEADER"s + std::string(4, '\0') + format12 + std::string(2, '\0') + "\0\1"s;
}

struct HeaderCase {
    const char* format;
    const char* option;
    int mode;
    std::string expected;  // before the data
};

TEST_F(SenderTest, HeaderedFileBytesByMode) {
    WriteText(File("C-drawing.plt"), "PLOTDATA");
    // After the fixed part come the option and the file name, each ended by a NUL, then the data
    // size in four bytes, high byte first: PLOTDATA gives 0 0 0 8. A null format is sent as
    // UNKNOWN and a 15-character one is cut to 12. Mode 4 sends the bare data even when a format
    // and an option are given.
    const HeaderCase cases[] = {
        {"HPGL2", "copies=2", 3, HvbHeader("HPGL2\0\0\0\0\0\0\0"s) + "copies=2\0C-drawing.plt\0\0\0\0\x08"s},
        {nullptr, nullptr, 3, HvbHeader("UNKNOWN\0\0\0\0\0"s) + "\0C-drawing.plt\0\0\0\0\x08"s},
        {"ABCDEFGHIJKLMNO", "", 3, HvbHeader("ABCDEFGHIJKL") + "\0C-drawing.plt\0\0\0\0\x08"s},
        {"HPGL2", "x", 4, ""},
    };
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(SendHeaderedFile(nullptr, nullptr, File("out.bin").c_str(), File("C-drawing.plt").c_str(), c.option,
                                   c.format, nullptr, nullptr, nullptr, c.mode),
                  kJobDone);
        // All cases write to the same out.bin, so equality also demands that a send replaces what
        // the previous one left there.
        EXPECT_EQ(ReadText(File("out.bin")), c.expected + "PLOTDATA") << (c.format ? c.format : "none");
    }
}

TEST_F(SenderTest, F2PackToAFileAndItsFailures) {
    WriteText(File("job.f2"), "[Job]\r\nQue=Normal\r\nCopies=1\r\n");
    WriteText(File("a.plt"), "DATA");
    const std::string out = File("pack.bin");
    EXPECT_EQ(BuildF2Job(out.c_str(), File("job.f2").c_str(), 0, nullptr, nullptr, nullptr, File("a.plt").c_str(), 5, 0),
              kJobDone);
    // The settings pass through unchanged, CRLFs included, between the 13-byte first line and the
    // 8-byte separator around [Data]; nothing follows the data.
    EXPECT_EQ(ReadText(out), "##VyrF2 V1.0\n[Job]\r\nQue=Normal\r\nCopies=1\r\n\n[Data]\nDATA");
    EXPECT_EQ(HoldJob, 0);

    struct Failure {
        const char* out;
        const char* settings;
        const char* data;
        int result;
    };
    const std::string dir = m_dir.path();
    const Failure failures[] = {
        {out.c_str(), nullptr, "a.plt", kJobNoDestination},
        {out.c_str(), "job.f2", nullptr, kJobNoDestination},
        {out.c_str(), "absent.f2", "a.plt", kJobNoDestination},
        {out.c_str(), "job.f2", "absent.plt", kJobNoDestination},
        {nullptr, "job.f2", "a.plt", kJobNoDestination},  // no Printer= line and no -out
        {dir.c_str(), "job.f2", "a.plt", kJobOpenFailed},  // a folder is no output file
    };
    for (const Failure& f : failures) {
        // These strings must outlive the call that takes their c_str(). A null entry is still
        // passed as nullptr below, not as an empty path.
        const std::string settings = f.settings ? File(f.settings) : "";
        const std::string data = f.data ? File(f.data) : "";
        EXPECT_EQ(BuildF2Job(f.out, f.settings ? settings.c_str() : nullptr, 0, nullptr, nullptr, nullptr,
                             f.data ? data.c_str() : nullptr, 5, 0),
                  f.result)
            << (f.settings ? f.settings : "-") << " " << (f.data ? f.data : "-");
    }
}

// The printer of a vyrf2 job is the settings file's; a "Que=" line holds
// the job only before that line.
TEST_F(SenderTest, F2PrinterLineAndHoldToTheServer) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    WriteText(File("a.plt"), "DATA");
    const std::pair<std::string, const char*> cases[] = {
        {"Que=Pause\nPrinter=Plotter1\r\n", "Hold=1"},
        {"Printer=Plotter1\nQue=Pause\n", "Hold=0"},
        {"Que=Paused\r\nPrinter=Plotter1\n", "Hold=1"},  // the value only begins with Pause
    };
    int job = 0;
    for (const auto& [settings, hold] : cases) {
        // A job with Que=Pause leaves this global set, and the second case, whose Que= line comes
        // after Printer=, must start from 0 to show Hold=0.
        HoldJob = 0;
        WriteText(File("job.f2"), settings);
        EXPECT_EQ(BuildF2Job(nullptr, File("job.f2").c_str(), 0, "-", nullptr, nullptr, File("a.plt").c_str(), 5, 0),
                  kJobDone);
        const std::string record = server.JobRecord(++job);
        EXPECT_NE(record.find(hold), std::string::npos) << settings << record;
        EXPECT_NE(record.find("Name=a.plt"), std::string::npos) << record;
        // The test wrote a.plt itself, so the file's owner is the account running the test.
        char me[256];
        DWORD size = sizeof me;
        ASSERT_TRUE(GetUserName(me, &size));
        EXPECT_NE(record.find(std::string("User=") + me), std::string::npos) << record;  // "-": the file's owner
        EXPECT_EQ(ReadText(server.JobFile(job, "dat")), "##VyrF2 V1.0\n" + settings + "\n[Data]\nDATA");
    }
}

TEST_F(SenderTest, F2OverTheApiProtocolWithAJobName) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    WriteText(File("a.plt"), std::string(3 << 20, 'd'));
    WriteText(File("job.f2"), "Printer=Plotter1\n");
    EXPECT_EQ(BuildF2Job(nullptr, File("job.f2").c_str(), 0, "ann", "Sheet 4", nullptr, File("a.plt").c_str(), 5, 1),
              kJobDone);
    const std::string record = server.JobRecord(1);
    // 13 bytes of first line, 17 of Printer=Plotter1 with its newline, 8 of separator and 3145728
    // of data make 3145766.
    EXPECT_NE(record.find("Bytes=" + std::to_string(13 + 17 + 8 + (3 << 20))), std::string::npos) << record;
}

// The document name of the job record is the file's name read in the
// locale's character set; the C locale's ASCII does not cover it.
TEST_F(SenderTest, AUtf8FileNameArrivesWhole) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    const std::string name = "\xC3\x84rger-\xE5\x9B\xB3\xE9\x9D\xA2.plt";  // Ärger-図面.plt
    WriteText(File(name.c_str()), "DATA");
    const std::pair<const char*, std::string> cases[] = {{"C.UTF-8", "Name=" + name}, {"C", "Name=Unknown"}};
    int job = 0;
    for (const auto& [locale, expected] : cases) {
        ScopedEnv all("LC_ALL", locale);
        EXPECT_EQ(SendHeaderedFile("Plotter1", nullptr, nullptr, File(name.c_str()).c_str(), nullptr, nullptr, "ann",
                                   nullptr, nullptr, 4),
                  kJobDone);
        const std::string record = server.JobRecord(++job);
        EXPECT_NE(record.find(expected + "\n"), std::string::npos) << locale << "\n" << record;
    }
}

TEST_F(SenderTest, ThroughCopiesUnchangedAndDeleteAlwaysRemoves) {
    WriteText(File("t.bin"), "\r\n\0raw"s);
    EXPECT_EQ(SendThrough(nullptr, File("copy.bin").c_str(), File("t.bin").c_str(), 0, nullptr), kJobDone);
    EXPECT_EQ(ReadText(File("copy.bin")), "\r\n\0raw"s);
    EXPECT_TRUE(std::filesystem::exists(File("t.bin")));
    // With the delete flag set the source goes even though nothing could be sent. The call after
    // it finds no source and gives the same result code.
    EXPECT_EQ(SendThrough(nullptr, nullptr, File("t.bin").c_str(), 1, nullptr), kJobNoDestination);
    EXPECT_FALSE(std::filesystem::exists(File("t.bin")));
    EXPECT_EQ(SendThrough(nullptr, File("copy.bin").c_str(), File("t.bin").c_str(), 1, nullptr), kJobNoDestination);
}

TEST_F(SenderTest, HeaderedFileResults) {
    WriteText(File("d.plt"), "x");
    EXPECT_EQ(SendHeaderedFile(nullptr, nullptr, nullptr, File("d.plt").c_str(), nullptr, nullptr, nullptr, nullptr,
                               nullptr, 4),
              kJobNoDestination);
    EXPECT_EQ(SendHeaderedFile(nullptr, nullptr, File("o").c_str(), File("none.plt").c_str(), nullptr, nullptr, nullptr,
                               nullptr, nullptr, 4),
              kJobNoFileEntry);
    // Nowhere has no section in the fixture's printers.ini, so the lookup yields no server to
    // connect to.
    EXPECT_EQ(SendHeaderedFile("Nowhere", nullptr, nullptr, File("d.plt").c_str(), nullptr, nullptr, nullptr, nullptr,
                               nullptr, 4),
              kJobOpenFailed);
}

TEST(FileOwner, NameOfTheOwningAccountOrTheError) {
    TempDir dir;
    WriteText(dir.File("f"), "x");
    char name[129] = "";
    ASSERT_EQ(FileOwnerName(dir.File("f").c_str(), name, sizeof name), 0u);
    char me[256];
    DWORD size = sizeof me;
    ASSERT_TRUE(GetUserName(me, &size));
    EXPECT_STREQ(name, me);
    EXPECT_EQ(FileOwnerName(dir.File("absent").c_str(), name, sizeof name), ERROR_FILE_NOT_FOUND);
}

}  // namespace
