// Job packs of the three pack modes, byte for byte where the layout is
// fixed, end to end through plotsrv on both protocols, and their failures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "font_env.h"
#include "jobs_test_support.h"
#include "platform/base/accounts.h"
#include "plotsrv_fixture.h"
#include "submit/jobs/job_pack.h"
#include "submit/jobs/process_settings.h"
#include "submit/net/sink.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Copied into the global StartTime by the fixture, so that the StartTime= lines of a pack can be
// compared literally.
constexpr const char* kStart = "Sun Nov 19 09:05:03 2000";

// The value expected in HostName= lines, asked of the system at run time because it differs
// between machines.
std::string Host() {
    char name[256] = "";
    DWORD size = sizeof name;
    return GetComputerName(name, &size) ? name : "Unknown";
}

// The program of the pack's first stamp font block, loaded by ghostscript
// as a printer would load it, and its font found by name.
void ExpectFontLoadsInGhostscript(const std::string& pack) {
    // On a build machine with CI set, a missing ghostscript is a failure; elsewhere it only skips.
    // Either macro returns from this helper alone, so the calling test carries on after it, which
    // is also why the helper has to return void.
    if (std::system("command -v gs >/dev/null 2>&1") != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << "ghostscript is not installed";
        GTEST_SKIP() << "ghostscript is not installed";
    }
    const std::size_t start = pack.find("##StampFontStart=1\n");
    ASSERT_NE(start, std::string::npos);
    // Each offset steps over the key just found: 17 characters for the name key, 8 for BinSize=
    // and 3 for the === that marks the first data byte.
    const std::size_t nameAt = pack.find("Stamp_FontT1name=", start) + 17;
    const std::string name = pack.substr(nameAt, pack.find('\n', nameAt) - nameAt);
    const std::size_t sizeAt = pack.find("BinSize=", start) + 8;
    const std::size_t size = std::stoul(pack.substr(sizeAt));
    const std::size_t body = pack.find("===", sizeAt) + 3;
    // BinSize must count the font program exactly: the 17 characters of the end marker follow its
    // last byte with no newline between. This is checked before the bytes are cut out, so a wrong
    // size does not show up as a puzzling ghostscript error.
    ASSERT_EQ(pack.compare(body + size, 17, "##StampFontEnd=1\n"), 0);
    TempDir dir;
    WriteText(dir.File("font.ps"), pack.substr(body, size));
    // Ghostscript runs the font file first, which defines the font, and then the -c code, which
    // looks it up by name and prints its FontName. Both output streams go to gs.out, so a failed
    // check can show the interpreter's own message.
    const std::string cmd = "gs -q -dNODISPLAY -dBATCH -dNOPAUSE '" + dir.File("font.ps") + "' -c '/" + name +
                            " findfont /FontName get ==' >'" + dir.File("gs.out") + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadText(dir.File("gs.out"));
    EXPECT_NE(ReadText(dir.File("gs.out")).find("/" + name), std::string::npos) << ReadText(dir.File("gs.out"));
}

// Makes packs repeatable by setting two globals the pack builder reads: a fixed StartTime and a
// TmpDir inside the test's own folder, where leftovers can be detected.
class JobPackTest : public SenderTest {
protected:
    void SetUp() override {
        SenderTest::SetUp();
        std::snprintf(StartTime, sizeof StartTime, "%s", kStart);
        std::snprintf(TmpDir, sizeof TmpDir, "%s", m_dir.File("tmp").c_str());
        // The folder has to exist before a pack is built; a missing one ends the job with
        // kJobNoDestination, as FailuresEndWithTheirResult shows.
        fs::create_directories(m_dir.File("tmp"));
    }
    void TearDown() override {
        // TmpDir must not go on naming a folder that belongs to this fixture's m_dir, since later
        // tests in the same process share the global.
        std::snprintf(TmpDir, sizeof TmpDir, ".");
        SenderTest::TearDown();
    }
    // The default-mode pack of a settings text, written with -out.
    std::string Pack(const std::string& settings, int* result = nullptr, int verApi = 0) {
        WriteText(File("job.txt"), settings);
        // Removes the pack of an earlier call, so that a job that fails cannot be judged by old
        // bytes and tests can check that no output was opened.
        fs::remove(File("pack.bin"));
        const int r = BuildJobPack2(nullptr, nullptr, File("pack.bin").c_str(), File("job.txt").c_str(), 0, "ann", verApi);
        if (result) *result = r;
        return ReadText(File("pack.bin"));
    }
    // The expected settings block of file n. The four fixed lines come first and the caller's
    // lines, each with its own newline, follow. The name is the bare file name, not the path.
    std::string Block(int n, const std::string& name, const std::string& lines) const {
        return "##FileSettingStart=" + std::to_string(n) + "\nFileName=" + name + "\nStartTime=" + kStart +
               "\nUserName=ann\nHostName=" + Host() + "\n" + lines + "##FileSettingEnd=" + std::to_string(n) + "\n";
    }
    // The expected body block of file n. Body(1, "AAA") gives BinSize=3, then ===AAA and at once
    // ##FileBodyEnd=1, because the size and not a newline ends the data.
    std::string Body(int n, const std::string& data) const {
        return "##FileBodyStart=" + std::to_string(n) + "\nBinSize=" + std::to_string(data.size()) + "\n===" + data +
               "##FileBodyEnd=" + std::to_string(n) + "\n";
    }
    // Jobs must clear away their temporary files; this holds only if they are all gone.
    bool TmpEmpty() const { return fs::is_empty(m_dir.File("tmp")); }
};

TEST_F(JobPackTest, DefaultModePacksByteForByte) {
    WriteText(File("a.plt"), "AAA");
    WriteText(File("b.plt"), "BB\r\n");
    const std::string a = File("a.plt"), b = File("b.plt");
    struct Case {
        const char* what;
        std::string settings;
        std::string want;
    };
    // PrintFile= carries four numbers: the file's own number first and last, the font block second
    // and the image block third, with 0 for none. High priority becomes *Priority=2 with user and
    // password, while low writes no such line. 19/Nov/2000 and 9:05 become 2000.11.19 9:5, without
    // leading zeros, and a date lacking its third field gives no *RequestTime line. Settings lines
    // lose their CR but data bytes keep theirs, and all settings blocks come before the first
    // body.
    const std::vector<Case> cases = {
        {"no file section", "&&VyrJob-1.0\n[Job=Empty]\nCopies=1\n",
         "##JobPack2\n##JobSettingStart\nJobName=Empty\nStartTime="s + kStart + "\nCopies=1\n##JobSettingEnd\n"},
        {"request date and time, priority high",
         "&&VyrJob-1.0\r\n[Job=J1]\r\nPriority=High\nPriority_User=bob\nPriority_Password=pw\n"
         "RequestDate=19/Nov/2000\nRequestTime=9:05\n[File1=" + a + "]\nCopies=2\n",
         "##JobPack2\n*Priority=2,bob,pw\n*RequestTime=2000.11.19 9:5\n##JobSettingStart\nJobName=J1\nStartTime="s +
             kStart +
             "\nPriority=High\nPriority_User=bob\nPriority_Password=pw\nRequestDate=19/Nov/2000\nRequestTime=9:05\n"
             "PrintFile=1,0,0,1\n##JobSettingEnd\n" + Block(1, "a.plt", "Copies=2\n") + Body(1, "AAA")},
        {"priority low, a date without its third field",
         "&&VyrJob-1.0\n[Job=J2]\nPriority=Low\nRequestDate=19/11\n[File=" + b + "]\n",
         "##JobPack2\n##JobSettingStart\nJobName=J2\nStartTime="s + kStart +
             "\nPriority=Low\nRequestDate=19/11\nPrintFile=1,0,0,1\n##JobSettingEnd\n" + Block(1, "b.plt", "") +
             Body(1, "BB\r\n")},
        {"stamp off before its text: copied as it stands",
         "&&VyrJob-1.0\n[Job=J3]\n[File1=" + a + "]\nStamp=Off\nStamp_FontFace=DejaVu Sans\n"
         "Stamp_Text=<%FileName%>\nTextEnd\n[File2=" + b + "]\nX=1\n",
         "##JobPack2\n##JobSettingStart\nJobName=J3\nStartTime="s + kStart +
             "\nPrintFile=1,0,0,1\nPrintFile=2,0,0,2\n##JobSettingEnd\n" +
             Block(1, "a.plt", "Stamp=Off\nStamp_FontFace=DejaVu Sans\nStamp_Text=<%FileName%>\nTextEnd\n") +
             Block(2, "b.plt", "X=1\n") + Body(1, "AAA") + Body(2, "BB\r\n")},
    };
    for (const Case& c : cases) {
        int result = -1;
        EXPECT_EQ(Pack(c.settings, &result), c.want) << c.what;
        EXPECT_EQ(result, kJobDone) << c.what;
        EXPECT_TRUE(TmpEmpty()) << c.what << ": temporary files left";
    }
}

TEST_F(JobPackTest, StampFieldsSettingFilesAndSharedFonts) {
    VYR_REQUIRE_TEST_FONTS();
    WriteText(File("a.plt"), "A");
    WriteText(File("b.plt"), "B");
    // The blank line before the header and the unknown [ignored] line must both be tolerated: the
    // Text= line after them still reaches the pack.
    WriteText(File("st.ini"), "\n[Stamp Setting]\nFontFace=DejaVu Sans\n[ignored]\nText=By <%UserName%>\nTextEnd\n");
    WriteText(File("img.ini"), "[Image Placement]\nX=10\n");
    WriteText(File("stamp.bmp"), "BMPDATA");
    // Both files carry this text, but the file number makes it Sheet 1 in one and Sheet 2 in the
    // other. The character sets differ, so two fonts are needed, while the image path is the same
    // and is packed once: PrintFile=1,1,1,1 and 2,2,1,2.
    const std::string text = "Stamp=On\nStamp_FontFace=DejaVu Sans\nStamp_Image=" + File("stamp.bmp") +
                             "\nStamp_Text=Sheet <%FileNumber%><%Date%>\nTextEnd\n";
    const std::string settings = "&&VyrJob-1.0\n[Job=Stamped]\nJobFlagSheet_Distribution=Dept 7\n[File1=" +
                                 File("a.plt") + "]\n" + text + "Image_FileName=" + File("img.ini") +
                                 "\nStamp_FileName=" + File("st.ini") + "\n[File2=" + File("b.plt") + "]\n" + text;
    int result = -1;
    const std::string pack = Pack(settings, &result);
    ASSERT_EQ(result, kJobDone);
    // Same face, style and characters: one font, one image, for both files.
    EXPECT_NE(pack.find("PrintFile=1,1,1,1\nPrintFile=2,2,1,2\n"), std::string::npos) << pack.substr(0, 600);
    // The file number is filled in with a space after it, and the Date field stays as written.
    // Lines from the two settings files come last in the block, renamed with the prefixes
    // AImagePlacement_ and AStamp_, and replace the lines that named those files. The user field
    // there becomes ann, the user passed by Pack.
    EXPECT_NE(pack.find("Stamp_Text=Sheet 1 <%Date%>\nTextEnd\nAImagePlacement_X=10\n"
                        "AStamp_FontFace=DejaVu Sans\nAStamp_Text=By ann\nAStamp_TextEnd\n##FileSettingEnd=1\n"),
              std::string::npos)
        << pack.substr(0, 900);
    EXPECT_NE(pack.find("##StampImageStart=1\nBinSize=7\n===BMPDATA##StampImageEnd=1\n"), std::string::npos);
    EXPECT_EQ(pack.find("##StampImageStart=2"), std::string::npos);
    EXPECT_NE(pack.find("##StampFontStart=1\nStamp_FontT1name=HVBTT"), std::string::npos);
    EXPECT_NE(pack.find("Stamp_FontFlags=0\nStamp_CharSet=0\nBinSize="), std::string::npos);
    // The second file's characters differ ("1" and "2"), so it has a font of its own.
    EXPECT_NE(pack.find("##StampFontStart=2\n"), std::string::npos);
    // There is no third block, even though st.ini also names a face and a text.
    EXPECT_EQ(pack.find("##StampFontStart=3\n"), std::string::npos);

    // The API protocol's packs leave the stamp images out.
    const std::string api = Pack(settings, &result, 1);
    ASSERT_EQ(result, kJobDone);
    EXPECT_EQ(api.find("##StampImageStart"), std::string::npos);
    // The image number drops to 0 along with the image block, while the font keeps its number.
    EXPECT_NE(api.find("PrintFile=1,1,0,1\n"), std::string::npos);
}

TEST_F(JobPackTest, TwoFilesWithTheSameStampShareOneFontBlock) {
    VYR_REQUIRE_TEST_FONTS();
    WriteText(File("a.plt"), "A");
    WriteText(File("b.plt"), "B");
    // Without a field in the text both files need the same characters in the same bold face, so
    // the second file refers to font 1 again: PrintFile=2,1,0,2.
    const std::string text = "Stamp=On\nStamp_FontFace=DejaVu Sans\nStamp_FontBold=On\nStamp_Text=APPROVED\nTextEnd\n";
    int result = -1;
    const std::string pack = Pack("&&VyrJob-1.0\n[Job=S]\n[File1=" + File("a.plt") + "]\n" + text + "[File2=" +
                                      File("b.plt") + "]\n" + text,
                                  &result);
    ASSERT_EQ(result, kJobDone);
    EXPECT_NE(pack.find("PrintFile=1,1,0,1\nPrintFile=2,1,0,2\n"), std::string::npos);
    EXPECT_NE(pack.find("##StampFontStart=1\n"), std::string::npos);
    EXPECT_EQ(pack.find("##StampFontStart=2\n"), std::string::npos);
}

TEST_F(JobPackTest, OneFileModes) {
    WriteText(File("a.plt"), "DATA");
    const std::string a = File("a.plt");
    struct Case {
        const char* what;
        int mode;
        std::string settings;
        const char* dataFile;
        std::string want;
    };
    // Mode 1 takes the data file from the first [File=] line and stops at the next section, so X=1
    // is not packed. Mode 2 has its own first line and lets the data file argument win over
    // [File=other.plt], which does not exist. Its date is read as day, month, year: 5/3/2021 gives
    // 2021.3.5. In both, JobName= holds the path as given and FileName= only its last part. Middle
    // priority becomes 1, with user and password left empty.
    const std::vector<Case> cases = {
        {"vyrp1 from the [File] line", 1, "[File=" + a + "]\nPriority=Middle\nCopies=1\n[File=ignored]\nX=1\n",
         nullptr,
         "##JobPack2\n*Priority=1,,\n##JobSettingStart\nJobName=" + a + "\nStartTime=" + kStart +
             "\nPrintFile=1,0,0,1\n##JobSettingEnd\n" + Block(1, "a.plt", "Priority=Middle\nCopies=1\n") +
             Body(1, "DATA")},
        {"pellp with the data file named on the command line", 2,
         "&&PellJob-1.0\n[File=other.plt]\nRequestDate=5/3/2021\nRequestTime=23:59\n", a.c_str(),
         "##JobPack for Pell V1.0\n*RequestTime=2021.3.5 23:59\n##JobSettingStart\nJobName=" + a +
             "\nStartTime=" + kStart + "\nPrintFile=1,0,0,1\n##JobSettingEnd\n" +
             Block(1, "a.plt", "RequestDate=5/3/2021\nRequestTime=23:59\n") + Body(1, "DATA")},
    };
    for (const Case& c : cases) {
        WriteText(File("one.txt"), c.settings);
        fs::remove(File("pack.bin"));
        EXPECT_EQ(BuildOneFileJob(nullptr, nullptr, File("pack.bin").c_str(), File("one.txt").c_str(), 0, "ann",
                                  c.dataFile, c.mode, 0),
                  kJobDone)
            << c.what;
        EXPECT_EQ(ReadText(File("pack.bin")), c.want) << c.what;
        EXPECT_TRUE(TmpEmpty()) << c.what;
    }
}

TEST_F(JobPackTest, FailuresEndWithTheirResult) {
    WriteText(File("a.plt"), "A");
    struct Case {
        const char* what;
        std::string settings;
        int want;
    };
    const std::vector<Case> cases = {
        {"not a job file", "&&OtherJob\n[Job=J]\n", kJobFormat},
        {"no [Job= line", "&&VyrJob-1.0\nJob=J\n", kJobFormat},
        {"a section that is no file", "&&VyrJob-1.0\n[Job=J]\n[Printer=x]\n", kJobFormat},
        {"a file header without =", "&&VyrJob-1.0\n[Job=J]\n[File1]\n", kJobFormat},
        {"a data file that does not exist", "&&VyrJob-1.0\n[Job=J]\n[File1=" + File("nope.plt") + "]\n",
         kJobNoFileEntry},
    };
    for (const Case& c : cases) {
        int result = -1;
        Pack(c.settings, &result);
        EXPECT_EQ(result, c.want) << c.what;
        // Errors in the settings or a missing data file must be found before the output is opened,
        // so that no partial job ever reaches a destination.
        EXPECT_FALSE(fs::exists(File("pack.bin"))) << c.what << ": a sink was opened";
    }
    EXPECT_EQ(BuildJobPack2(nullptr, nullptr, File("pack.bin").c_str(), File("missing.txt").c_str(), 0, "ann", 0),
              kJobNoDestination);
    // job.txt exists here, left by the last Pack call, so the result comes from having neither a
    // printer nor an output path.
    EXPECT_EQ(BuildJobPack2(nullptr, nullptr, nullptr, File("job.txt").c_str(), 0, "ann", 0), kJobNoDestination);
    // A stamp settings file without its header contributes nothing; the job goes on.
    WriteText(File("st.ini"), "FontFace=X\nText=y\n");
    int result = -1;
    const std::string pack =
        Pack("&&VyrJob-1.0\n[Job=J]\n[File1=" + File("a.plt") + "]\nStamp_FileName=" + File("st.ini") + "\n", &result);
    EXPECT_EQ(result, kJobDone);
    EXPECT_EQ(pack.find("AStamp_"), std::string::npos);
    // A temporary folder that is missing.
    std::snprintf(TmpDir, sizeof TmpDir, "%s", File("no-such-dir").c_str());
    // A job without files succeeds when the temporary folder is there, as the first case of
    // DefaultModePacksByteForByte shows, so only the folder can cause this failure.
    Pack("&&VyrJob-1.0\n[Job=J]\n", &result);
    EXPECT_EQ(result, kJobNoDestination);
}

TEST_F(JobPackTest, AFullTemporaryFolderFailsWithTen) {
    WriteText(File("a.plt"), "A");
    // The 200 extra characters make the pack's settings alone exceed the child's 100-byte file
    // limit.
    WriteText(File("job.txt"), "&&VyrJob-1.0\n[Job=J]\n[File1=" + File("a.plt") + "]\n" + std::string(200, 'x') + "\n");
    // The limit and the signal setting apply to a whole process and would hamper later tests, so
    // the job runs in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Ignoring SIGXFSZ turns an oversized write into an ordinary error instead of the end of the
    // process.
    if (child == 0) {
        // A write past 100 bytes fails as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _Exit hands the result over as exit status without running destructors or exit handlers,
        // so the child neither removes the folder it shares with the parent nor goes on as a
        // second test run.
        std::_Exit(BuildJobPack2(nullptr, nullptr, File("pack.bin").c_str(), File("job.txt").c_str(), 0, "ann", 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kJobNoDestination);
    // The pack failed while still in the temporary folder, before the real output was opened.
    EXPECT_FALSE(fs::exists(File("pack.bin")));
}

TEST_F(JobPackTest, DeleteRemovesExactlyTheJobsFiles) {
    for (const char* name : {"a.plt", "b.plt", "st.ini", "hp.ini", "keep.ini", "data.plt"}) WriteText(File(name), "x");
    // keep.ini is named only inside a settings file, not in the job itself, so it must survive.
    // data.plt is not named at all.
    WriteText(File("st.ini"), "[Stamp Setting]\nImage_FileName=" + File("keep.ini") + "\n");
    const std::string settings = "&&VyrJob-1.0\n[Job=J]\n[File1=" + File("a.plt") + "]\nStamp_FileName=" +
                                 File("st.ini") + "\nHPGL_FileName=" + File("hp.ini") + "\n[File2=" + File("b.plt") +
                                 "]\n";
    WriteText(File("job.txt"), settings);
    // The 1 is the delete flag. It takes the job file, both data files and the settings files the
    // job names, and leaves the output.
    EXPECT_EQ(BuildJobPack2(nullptr, nullptr, File("pack.bin").c_str(), File("job.txt").c_str(), 1, "ann", 0), kJobDone);
    for (const char* gone : {"a.plt", "b.plt", "st.ini", "hp.ini", "job.txt"})
        EXPECT_FALSE(fs::exists(File(gone))) << gone;
    for (const char* kept : {"keep.ini", "data.plt", "pack.bin"}) EXPECT_TRUE(fs::exists(File(kept))) << kept;

    // vyrp1: whatever the result, the settings file and the data file of the command line go.
    WriteText(File("one.txt"), "Copies=1\n");
    // With neither printer nor output path the job cannot be sent, yet both files must go. Here
    // data.plt is the job's data file, unlike in the first half.
    EXPECT_EQ(BuildOneFileJob(nullptr, nullptr, nullptr, File("one.txt").c_str(), 1, "ann", File("data.plt").c_str(), 1, 0),
              kJobNoDestination);
    EXPECT_FALSE(fs::exists(File("one.txt")));
    EXPECT_FALSE(fs::exists(File("data.plt")));
    EXPECT_TRUE(fs::exists(File("keep.ini")));
}

TEST_F(JobPackTest, EndToEndThroughPlotsrvOnBothProtocols) {
    VYR_REQUIRE_TEST_FONTS();
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    WriteText(File("a.plt"), std::string(20000, 'a'));
    WriteText(File("b.plt"), std::string(9000, 'b'));
    // Only the first file has a stamp, so one font block is expected, and Copies=3 belongs to the
    // second file.
    const std::string settings = "&&VyrJob-1.0\n[Job=Two files]\n[File1=" + File("a.plt") +
                                 "]\nStamp=On\nStamp_FontFace=DejaVu Sans\nStamp_Text=<%FileName%>\nTextEnd\n[File2=" +
                                 File("b.plt") + "]\nCopies=3\n";
    WriteText(File("job.txt"), settings);
    for (int api = 0; api <= 1; ++api) {
        EXPECT_EQ(BuildJobPack2("Plotter1", nullptr, nullptr, File("job.txt").c_str(), 0, "ann", api), kJobDone);
        // The server numbers jobs from 1, so the packet round is job 1 and the API round job 2.
        const int job = api + 1;
        const std::string record = server.JobRecord(job);
        if (api == 0) {  // only the packet protocol sends a job document
            EXPECT_NE(record.find("Name=Two files"), std::string::npos) << record;
        }
        EXPECT_NE(record.find("Complete=1"), std::string::npos) << record;
        const std::string listing = m_dir.File("inspect.txt");
        // VYR_BINARY_DIR has to be a string literal, since it is joined to the path by standing
        // next to it. The server program reads the stored pack back and reports on its parts,
        // which checks the layout with code other than the pack builder.
        const std::string cmd = VYR_BINARY_DIR "/bin/plotsrv --inspect '" + server.JobFile(job, "dat") + "' >'" +
                                listing + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadText(listing);
        const std::string inspected = ReadText(listing);
        for (const char* part : {"file settings 1", "file settings 2", "StampFont 1:", "FileBody 1: 20000 bytes",
                                 "FileBody 2: 9000 bytes"})
            EXPECT_NE(inspected.find(part), std::string::npos) << part << "\n" << inspected;
        // A listing can contain all the expected parts and still report a damaged one, so its
        // absence is checked separately.
        EXPECT_EQ(inspected.find("BAD"), std::string::npos) << inspected;
        EXPECT_TRUE(TmpEmpty());
        if (api == 0) ExpectFontLoadsInGhostscript(ReadText(server.JobFile(job, "dat")));
    }
}

TEST_F(JobPackTest, AServerThatDropsTheConnectionGivesTwelve) {
    Plotsrv server({"--fault", "close@data:100"});
    ASSERT_TRUE(server.Ok());
    // 1 MiB leaves the sender with data still to write when the connection closes, so the failure
    // falls in the sending and not in the opening.
    WriteText(File("a.plt"), std::string(1 << 20, 'a'));
    WriteText(File("job.txt"), "&&VyrJob-1.0\n[Job=J]\n[File1=" + File("a.plt") + "]\n");
    EXPECT_EQ(BuildJobPack2("Plotter1", nullptr, nullptr, File("job.txt").c_str(), 0, "ann", 0), kJobWriteFailed);
}

}  // namespace
