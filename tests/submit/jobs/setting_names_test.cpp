// Names that a settings file, a vyrf2 file or a stamp setting file gives
// are refused whole when they are longer than their field: the run ends
// with 14 and a line naming the file, the key and the value, the server
// sees nothing, and "-del" removes nothing. Lines are read whole, so the
// rest of a long line never counts as a line of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobs_test_support.h"
#include "plotsrv_fixture.h"
#include "run_program.h"
#include "submit/jobs/direct_senders.h"
#include "test_fs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kHangGuardSeconds = 10;

class SettingNamesTest : public SenderTest {
protected:
    void SetUp() override {
        SenderTest::SetUp();
        fs::create_directories(File(m_folder.c_str()));
        WriteText(File(m_long.c_str()), "the long one");
        WriteText(File(m_cut.c_str()), "the cut one");
        WriteText(File("data.plt"), "DATA");
    }
    ProgramResult Run(const char* program, std::vector<std::string> args) {
        args.insert(args.begin(), BuildProgram(program));
        return RunProgram(args, m_dir.path(), kHangGuardSeconds);
    }
    // Whether the program left a temporary file in its folder (the -tmp default).
    bool TemporaryLeft() const {
        for (const auto& entry : fs::directory_iterator(m_dir.path()))
            if (entry.path().extension() == ".tmp") return true;
        return false;
    }

    const std::string m_folder = std::string(150, 'd');
    const std::string m_long = m_folder + "/" + std::string(149, 'n');  // 300 characters
    const std::string m_cut = m_long.substr(0, 255);                    // what a cut would name
};

TEST_F(SettingNamesTest, LongNamesAreRefusedByNameAndNothingIsSentWrittenOrDeleted) {
    const std::string longName = "Plotter1" + std::string(292, 'x');
    WriteText(File("stamp.ini"), "[Stamp Setting]\nFontFace=DejaVu Sans\nImage=" + m_long + "\n");
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string settings;  // job.txt
        std::string message;   // after "job.txt: " (or the file it names)
    };
    const std::string head = "&&VyrJob-1.0\n[Job=j]\n";
    const std::string refused = " takes at most 255 characters; nothing was sent, written or deleted: ";
    const Case cases[] = {
        {"vyrprint",
         {"-p", "Plotter1", "-f", "job.txt", "-del"},
         head + "[File1=" + m_long + "]\n",
         "job.txt: [File1=" + refused + m_long},
        {"vyrprint",
         {"-p", "Plotter1", "-f", "job.txt", "-del"},
         head + "[File1=data.plt]\nStamp_FileName=" + m_long + "\n",
         "job.txt: Stamp_FileName=" + refused + m_long},
        {"vyrprint",
         {"-p", "Plotter1", "-verapi", "-f", "job.txt", "-del"},
         head + "[File1=data.plt]\nHPGL_FileName=" + m_long + "\r\n",
         "job.txt: HPGL_FileName=" + refused + m_long},
        {"vyrprint",
         {"-p", "Plotter1", "-f", "job.txt", "-del"},
         head + "[File1=data.plt]\nStamp=On\nStamp_Image=" + m_long + "\n",
         "job.txt: Stamp_Image=" + refused + m_long},
        {"vyrprint",
         {"-p", "Plotter1", "-f", "job.txt", "-del"},
         head + "[File1=data.plt]\nStamp=On\nStamp_FileName=stamp.ini\n",
         "stamp.ini: Image=" + refused + m_long},
        {"vyrprint",
         {"-p", "Plotter1", "-f", "job.txt", "-del"},
         "&&VyrJob-1.0\n[Job=" + longName + "]\n[File1=data.plt]\n",
         "job.txt: [Job=" + refused + longName},
        {"vyrp1",
         {"-p", "Plotter1", "-f", "job.txt", "-del"},
         "[File=" + m_long + "]\nCopies=1\n",
         "job.txt: [File=" + refused + m_long},
        // Skipped for the command line's data file, but "-del" would remove it.
        {"vyrp1",
         {"-p", "Plotter1", "-f", "job.txt", "-del", "data.plt"},
         "[File=" + m_long + "]\nCopies=1\n",
         "job.txt: [File=" + refused + m_long},
        {"vyrp1",
         {"-p", "Plotter1", "-f", "job.txt", "-del", "data.plt"},
         "Calcomp_FileName=" + m_long + "\n",
         "job.txt: Calcomp_FileName=" + refused + m_long},
        {"vyrp1",
         {"-p", "Plotter1", "-f", "job.txt", "-del", "data.plt"},
         "Priority=High\nPriority_User=" + std::string(129, 'u') + "\n",
         "job.txt: Priority_User= takes at most 128 characters; nothing was sent, written or deleted: " +
             std::string(129, 'u')},
        {"pellp",
         {"-out", "out.bin", "-f", "job.txt", "-del"},
         "&&PellJob-1.0\n[File=data.plt]\nImagePlacement_FileName=" + m_long + "\n",
         "job.txt: ImagePlacement_FileName=" + refused + m_long},
        {"vyrf2",
         {"-f2", "-f", "job.txt", "data.plt"},
         "[Job]\nPrinter=" + longName + "\n",
         "job.txt: Printer=" + refused + longName},
        {"vyrf2",
         {"-f2", "-f", "job.txt", "-verapi", "data.plt"},
         "Printer=" + longName + "\r\n",
         "job.txt: Printer=" + refused + longName},
    };
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.message.substr(0, 40));
        WriteText(File("job.txt"), c.settings);
        const ProgramResult r = Run(c.program, c.args);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 14) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(ReadText(File(m_long.c_str())), "the long one");
        EXPECT_EQ(ReadText(File(m_cut.c_str())), "the cut one");
        EXPECT_EQ(ReadText(File("data.plt")), "DATA");
        EXPECT_EQ(ReadText(File("job.txt")), c.settings);
        EXPECT_TRUE(fs::exists(File("stamp.ini")));
        EXPECT_FALSE(TemporaryLeft());
        EXPECT_FALSE(fs::exists(File("out.bin")));
        EXPECT_FALSE(fs::exists(server.JobFile(1, "dat"))) << "the server stored a job";
    }
}

// At 255 characters a name is the file's own: sent, copied in and removed.
TEST_F(SettingNamesTest, NamesOfTheirFieldsFullLengthAreSentAndRemoved) {
    const std::string printer = "Plotter1" + std::string(247, 'x');  // 255
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    WriteText(File("job.txt"), "&&VyrJob-1.0\n[Job=j]\n[File1=" + m_cut + "]\nCopies=1\n");
    ProgramResult r = Run("vyrprint", {"-p", "Plotter1", "-f", "job.txt", "-del"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    server.JobRecord(1);
    const std::string pack = ReadText(server.JobFile(1, "dat"));
    EXPECT_NE(pack.find("BinSize=11\n===the cut one##FileBodyEnd=1\n"), std::string::npos) << pack;
    EXPECT_FALSE(fs::exists(File(m_cut.c_str())));
    EXPECT_FALSE(fs::exists(File("job.txt")));
    EXPECT_EQ(ReadText(File(m_long.c_str())), "the long one");

    // A setting file named by 255 characters is copied in; a cut name
    // (240 characters) named nothing before.
    WriteText(File(m_cut.c_str()), "[HPGL Setting]\nPen=3\n");
    WriteText(File("job.txt"), "HPGL_FileName=" + m_cut + "\n");
    r = Run("vyrp1", {"-p", "Plotter1", "-f", "job.txt", "data.plt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    server.JobRecord(2);
    EXPECT_NE(ReadText(server.JobFile(2, "dat")).find("\nAHPGL_Pen=3\n##FileSettingEnd=1\n"), std::string::npos)
        << ReadText(server.JobFile(2, "dat"));

    // vyrf2 sends the settings file unchanged to the printer it names.
    const std::string f2 = "Que=Normal\nPrinter=" + printer + "\r\nCopies=1\n";
    WriteText(File("job.f2"), f2);
    r = Run("vyrf2", {"-f2", "-f", "job.f2", "data.plt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    server.JobRecord(3);
    EXPECT_EQ(ReadText(server.JobFile(3, "dat")), "##VyrF2 V1.0\n" + f2 + "\n[Data]\nDATA");
}

// A line longer than a read piece of the C library is one line: the rest
// of it never starts a section, names a setting file or a stamp image.
TEST_F(SettingNamesTest, TheRestOfALongLineIsNoLineOfItsOwn) {
    WriteText(File("victim.plt"), "VICTIM");
    WriteText(File("hpgl.ini"), "[HPGL Setting]\nPen=3\n");
    WriteText(File("stamp.ini"), "[Stamp Setting]\nNote=" + std::string(2554, 's') + "Image=victim.plt\n");
    const auto pad = [](std::size_t n) { return "Note=" + std::string(n - 5, 'z'); };
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string settings;
    };
    const Case cases[] = {
        // Job level: 255 characters, then what would have been a data section.
        {"vyrprint",
         {"-out", "out.bin", "-f", "job.txt", "-del"},
         "&&VyrJob-1.0\n[Job=j]\n" + pad(255) + "[File1=victim.plt]\n"},
        {"vyrp1", {"-out", "out.bin", "-f", "job.txt", "data.plt"}, pad(255) + "HPGL_FileName=hpgl.ini\n"},
        // The file settings block is read back in pieces of 1023 characters.
        {"vyrprint",
         {"-out", "out.bin", "-f", "job.txt"},
         "&&VyrJob-1.0\n[Job=j]\n[File1=data.plt]\nStamp=On\n" + pad(1023) + "Stamp_Image=victim.plt\n"},
        // A setting file copied in is read in pieces of 2559 characters.
        {"vyrprint",
         {"-out", "out.bin", "-f", "job.txt"},
         "&&VyrJob-1.0\n[Job=j]\n[File1=data.plt]\nStamp=On\nStamp_FileName=stamp.ini\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.substr(0, 60));
        WriteText(File("job.txt"), c.settings);
        const ProgramResult r = Run(c.program, c.args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string pack = ReadText(File("out.bin"));
        EXPECT_EQ(pack.find("VICTIM"), std::string::npos) << "the rest of a line was sent as a file";
        EXPECT_EQ(pack.find("AHPGL_Pen"), std::string::npos) << "the rest of a line named a setting file";
        EXPECT_EQ(ReadText(File("victim.plt")), "VICTIM");
        fs::remove(File("out.bin"));
    }
}

// A stamp text line longer than the expansion's buffer still goes out
// whole with its line end, as when it was read in pieces.
TEST_F(SettingNamesTest, ALongStampTextLineKeepsItsBytesAndItsLineEnd) {
    const std::string text = std::string(1500, 't') + "<%FileName%>" + std::string(300, 'u');
    WriteText(File("job.txt"), "Stamp=On\nStamp_Text=" + text + "\nTextEnd\n");
    const ProgramResult r = Run("vyrp1", {"-out", "out.bin", "-f", "job.txt", "data.plt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string want =
        "\nStamp_Text=" + std::string(1500, 't') + "data.plt" + std::string(300, 'u') + "\nTextEnd\n";
    EXPECT_NE(ReadText(File("out.bin")).find(want), std::string::npos) << ReadText(File("out.bin")).substr(0, 400);
}

// The data name that the direct senders give the server (the command line
// keeps -j and the data file's name to 255 characters already).
TEST_F(SettingNamesTest, ADataNameLongerThanTheServerKeepsIsRefused) {
    WriteText(File("job.f2"), "Copies=1\n");
    const std::string out = File("out.bin");
    const std::string data = File("data.plt");
    const std::string name(256, 'j');
    for (int mode : {3, 4}) {
        EXPECT_EQ(SendHeaderedFile(nullptr, nullptr, out.c_str(), data.c_str(), "", "HPGL2", "ann", name.c_str(),
                                   nullptr, mode),
                  1);
        EXPECT_FALSE(fs::exists(out)) << mode;
    }
    EXPECT_EQ(BuildF2Job(out.c_str(), File("job.f2").c_str(), 0, "ann", name.c_str(), nullptr, data.c_str(), 5, 0), 1);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(
        SendHeaderedFile(nullptr, nullptr, out.c_str(), data.c_str(), "", "HPGL2", "ann", name.c_str() + 1, nullptr, 4),
        0);
    EXPECT_EQ(ReadText(out), "DATA");
}

}  // namespace
