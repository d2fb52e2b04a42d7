// The program as the host starts it: under its mode names, with the
// printers of a printers file or of a private CUPS scheduler.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "plotsrv_fixture.h"
#include "private_cupsd.h"
#include "run_program.h"
#include "test_fs.h"

namespace {

// A loopback port bound but never listening: every connect is refused, and
// no test running meanwhile can take the port while it is held.
class RefusingPort {
public:
    // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
    // reads back the number. If any step fails, m_port stays 0, and Text gives "0".
    RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, so copying is ruled out.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string Text() const { return std::to_string(m_port); }

private:
    int m_fd;
    int m_port = 0;
};

class VyrprintTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(m_dir.File("printers.ini"), "[Plotter1]\nPort=IP_LOCAL\n[Plotter2]\nPort=\\\\127.0.0.1\\p2\n");
        WriteText(m_dir.File("registry.ini"),
                  "[HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZEL TCP/IP Port\\Ports\\IP_LOCAL]\n"
                  "IPAddress=127.0.0.1\n");
        Set("VYR_PRINTERS", m_dir.File("printers.ini"));
        Set("VYR_REGISTRY", m_dir.File("registry.ini"));
        Set("CUPS_SERVER", m_dir.File("no-cups.sock"));
        Set("VYR_SYSTEM_LANGID", "409");
    }
    // Each setting is kept until the fixture ends. Setting a name again adds another entry on top
    // instead of replacing the first.
    void Set(const char* name, const std::string& value) {
        m_env.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
    // Puts the built program's path in front as argument 0 and runs it in the temporary folder, so
    // relative names such as pack.bin refer to files there.
    ProgramResult Run(const char* program, std::vector<std::string> args) {
        args.insert(args.begin(), BuildProgram(program));
        return RunProgram(args, m_dir.path());
    }
    TempDir m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

const char* kList = "Printer List :\n1.Plotter1\n2.Plotter2\n";

// Naming both a printer and a server adds a sentence ahead of the usage; the other cases show the
// usage and list alone. Each ends with status 1.
TEST_F(VyrprintTest, RefusedCommandLinesShowTheShortUsageAndThePrinters) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string out;
    };
    const std::string line = "USAGE: vyrprint -p \"PrinterName\" [-f Settingfile | -status | -spec]\n";
    const Case cases[] = {
        {"vyrprint", {"-p", "Plotter1", "-s", "host"}, "Please specify either [PrinterName] or [ServerName].\n" + line + kList},
        {"vyrprint", {"-p", "Plotter1"}, line + kList},
        {"vyrprint", {}, line + kList},
        {"prynto", {"-p", "Plotter1"}, std::string("USAGE: prynto -p \"PrinterName\" filename\n") + kList},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Run(c.program, c.args);
        EXPECT_EQ(r.status, 1) << c.program;
        EXPECT_EQ(r.out, c.out) << c.program;
    }
}

TEST_F(VyrprintTest, VersionPrintsTheNameAsTyped) {
    // The expected text holds the full path from BuildProgram, since the version line repeats
    // argument 0 unchanged.
    const ProgramResult r = Run("vyrf2", {"-version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BuildProgram("vyrf2") + " Ver 1.8 (2000/11/19)\n");
}

// Each mode wants its own kind of settings file: vyrprint one that starts with &&VyrJob-1.0, pellp
// one with &&PellJob-1.0, and vyrp1 plain settings. vyrprint and vyrp1 write the same pack header.
TEST_F(VyrprintTest, JobPackModesBuildTheirPacks) {
    WriteText(m_dir.File("data.plt"), "DATA");
    WriteText(m_dir.File("job.txt"), "&&VyrJob-1.0\n[Job=j]\n[File1=data.plt]\n");
    WriteText(m_dir.File("one.txt"), "Copies=1\n");
    WriteText(m_dir.File("pell.txt"), "&&PellJob-1.0\nCopies=1\n");
    const struct {
        const char* program;
        const char* settings;
        const char* header;
    } cases[] = {{"vyrprint", "job.txt", "##JobPack2\n"},
                 {"vyrp1", "one.txt", "##JobPack2\n"},
                 {"pellp", "pell.txt", "##JobPack for Pell V1.0\n"}};
    for (const auto& c : cases) {
        // Removes the pack of the previous round, so a run that writes nothing can't pass on old
        // contents.
        std::filesystem::remove(m_dir.File("pack.bin"));
        const ProgramResult r = Run(c.program, {"-out", "pack.bin", "-f", c.settings, "data.plt"});
        EXPECT_EQ(r.status, 0) << c.program << ": " << r.err;
        const std::string pack = ReadText(m_dir.File("pack.bin"));
        EXPECT_EQ(pack.substr(0, std::string(c.header).size()), c.header) << c.program;
        // DATA is 4 bytes long, hence BinSize=4. The body starts right after === and the end mark
        // follows it with no newline between.
        EXPECT_NE(pack.find("##FileBodyStart=1\nBinSize=4\n===DATA##FileBodyEnd=1\n"), std::string::npos) << pack;
    }
    // A settings file of another kind is a format error.
    const ProgramResult r = Run("vyrprint", {"-out", "pack.bin", "-f", "one.txt"});
    EXPECT_EQ(r.status, 14) << r.err;
}

// These lines pass the argument checks but select no operation, so the program ends quietly with 0
// instead of showing the usage with status 1.
TEST_F(VyrprintTest, QueriesWithoutADestinationDoNothing) {
    for (const auto& args : {std::vector<std::string>{"-status", "-out", "x"}, {"-spec", "-novyr", "f", "-p", "Plotter1"}}) {
        const ProgramResult r = Run("vyrprint", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VyrprintTest, ThroughWithDeleteRemovesTheFileEvenWhenTheSendFails) {
    WriteText(m_dir.File("through.bin"), "payload");
    RefusingPort refusing;
    Set("VYR_PORT_PRINT", refusing.Text());
    // The connection is refused, so nothing is sent, yet -del still removes the file. A caller
    // can't rely on finding it again after status 11.
    ProgramResult r = Run("vyrprint", {"-p", "Plotter1", "-novyr", "through.bin", "-del"});
    EXPECT_EQ(r.status, 11);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("through.bin")));

    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    // The failed run deleted the file, so it has to be written again.
    WriteText(m_dir.File("through.bin"), "payload");
    r = Run("vyrprint", {"-p", "Plotter2", "-novyr", "through.bin", "-del"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("through.bin")));
    server.JobRecord(1);
    // Through mode delivers the bytes as they are, without a pack header or body marks around
    // them.
    EXPECT_EQ(ReadText(server.JobFile(1, "dat")), "payload");
}

// What the first 255 characters of a long value name is never sent or
// deleted: the value is refused by name, the run ends with 1, the server
// sees nothing, and every file stays as it was.
TEST_F(VyrprintTest, LongValuesAreRefusedAndNothingIsSentOrDeleted) {
    const std::string folder(150, 'd');
    std::filesystem::create_directories(m_dir.File(folder));
    const std::string longPath = folder + "/" + std::string(149, 'n');  // 300 characters
    const std::string cutPath = longPath.substr(0, 255);
    WriteText(m_dir.File(longPath), "the long one");
    WriteText(m_dir.File(cutPath), "the cut one");
    WriteText(m_dir.File("data.plt"), "DATA");
    WriteText(m_dir.File("job.txt"), "&&VyrJob-1.0\n[Job=j]\n[File1=data.plt]\n");
    const std::string longName(256, 'x');
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string named, option;
    };
    const Case cases[] = {
        {"vyrprint", {"-p", "Plotter2", "-novyr", longPath, "-del"}, longPath, "-novyr"},
        {"vyrprint", {"-p", "Plotter2", "-f", longPath, "-del"}, longPath, "-f"},
        {"vyrprint", {"-p", longName, "-novyr", "data.plt", "-del"}, longName, "-p"},
        {"vyrprint", {"-p" + longName, "-novyr", "data.plt", "-del"}, longName, "-p"},
        {"vyrprint", {"-p", "Plotter2", "-out", longPath, "-f", "job.txt"}, longPath, "-out"},
        {"prynto", {"-p", "Plotter2", "-j", longName, "data.plt"}, longName, "-j"},
        {"prynto", {"-p", "Plotter2", longPath}, longPath, "the data file name"},
        {"hvbprynto", {"-p", "Plotter2", "-format", "FORMAT-12345X", "data.plt"}, "FORMAT-12345X", "-format"},
    };
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const ProgramResult r = Run(c.program, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.option + " takes at most "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(": " + c.named + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(ReadText(m_dir.File(longPath)), "the long one");
        EXPECT_EQ(ReadText(m_dir.File(cutPath)), "the cut one");
        EXPECT_EQ(ReadText(m_dir.File("data.plt")), "DATA");
        EXPECT_TRUE(std::filesystem::exists(m_dir.File("job.txt")));
        EXPECT_FALSE(std::filesystem::exists(server.JobFile(1, "dat")));
    }
    // A command file's value ends the run the same way.
    WriteText(m_dir.File("cmd.txt"), "-novyr '" + longPath + "' -del");
    const ProgramResult r = Run("vyrprint", {"-p", "Plotter2", "-c", "cmd.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-novyr takes at most 255 characters"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(m_dir.File(cutPath)), "the cut one");
    EXPECT_EQ(ReadText(m_dir.File(longPath)), "the long one");
    EXPECT_FALSE(std::filesystem::exists(server.JobFile(1, "dat")));
    // At 255 characters the path is the file's own, sent and deleted.
    const ProgramResult sent = Run("vyrprint", {"-p", "Plotter2", "-novyr", cutPath, "-del"});
    EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
    server.JobRecord(1);
    EXPECT_EQ(ReadText(server.JobFile(1, "dat")), "the cut one");
    EXPECT_FALSE(std::filesystem::exists(m_dir.File(cutPath)));
    EXPECT_EQ(ReadText(m_dir.File(longPath)), "the long one");
}

TEST_F(VyrprintTest, StatusOfAPrinterFoundByNumberAndAFailedStatus) {
    {
        Plotsrv server;
        ASSERT_TRUE(server.Ok());
        // A number after # selects by place in the printer list, counted from 1, so this is
        // Plotter1.
        const ProgramResult r = Run("vyrprint", {"-p", "#1", "-status"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Plotter Information : "), std::string::npos) << r.out;
    }
    RefusingPort refusing;
    Set("VYR_PORT_STATUS", refusing.Text());
    const ProgramResult r = Run("vyrprint", {"-p", "Plotter1", "-status"});
    // An exit status keeps the low 8 bits, which turns -1 into 255. The unknown printer below ends
    // with the same status, so the message is what tells the two failures apart.
    EXPECT_EQ(r.status, 255);  // -1
    EXPECT_NE(r.out.find("Server is not responding."), std::string::npos) << r.out;
    const ProgramResult unknown = Run("vyrprint", {"-p", "Elsewhere", "-status"});
    EXPECT_EQ(unknown.status, 255);
    EXPECT_EQ(unknown.out, "Unable to find printer [Elsewhere] on Local Printer List\n");
}

// A CUPS queue is a printer: its device URI's host is where the print
// server is asked, and the short usage lists it.
TEST_F(VyrprintTest, CupsQueueLeadsToThePrintServerAtItsDeviceHost) {
    VYR_REQUIRE_TOOL(PrivateCupsd::Installed(), "cupsd and lpadmin (package cups)");
    PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Ok());
    ASSERT_TRUE(cupsd.AddQueue("BigPlot", "socket://127.0.0.1:9100"));
    // Names under .invalid are reserved and never resolve, so a query to this queue has to fail at
    // the host lookup.
    ASSERT_TRUE(cupsd.AddQueue("Faraway", "ipp://printhost.invalid/printers/raw"));
    Plotsrv server;
    ASSERT_TRUE(server.Ok());

    ProgramResult r = Run("vyrprint", {"-p", "BigPlot", "-status"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Plotter Information : "), std::string::npos) << r.out;

    // Queues are numbered after the two printers of the file, which makes BigPlot number 3.
    r = Run("vyrprint", {"-p", "#3", "-spec"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("model: "), std::string::npos) << r.out;

    r = Run("vyrprint", {});
    EXPECT_EQ(r.status, 1);
    // Searches within the output because the usage line comes before the list.
    EXPECT_NE(r.out.find("Printer List :\n1.Plotter1\n2.Plotter2\n3.BigPlot\n4.Faraway\n"), std::string::npos) << r.out;

    r = Run("vyrprint", {"-p", "Faraway", "-status"});
    EXPECT_EQ(r.status, 255);
    // The host name in the message shows that it was taken from the queue's device URI.
    EXPECT_NE(r.out.find("printhost.invalid"), std::string::npos) << r.out;
}

}  // namespace
