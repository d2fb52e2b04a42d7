// The status and specification queries against plotsrv: what they print and
// what they return, for good answers and for each fault.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net_test_support.h"
#include "platform/net/socket.h"
#include "plotsrv_fixture.h"
#include "submit/net/printer_query.h"
#include "submit/net/socket_helpers.h"

namespace {

// The tests write settings like these for a local plotsrv, run one status or specification query
// against it and compare the printed text and the return value. Start launches the server with the
// settings and any faults, and Run captures stdout around the query. The status and specification
// queries exist for both protocols, so many cases carry a verApi value that picks one. Expected
// roll tables are assembled by Pad and Rolls.
const char* kSixRolls =
    "[Status]\nText=Ready to print\nRoll1=A0 Plain|914mm\nRoll2=A1 Bond|594mm\nRoll3=A2 Film|420mm\n"
    "Roll4=A3 Vellum|297mm\nRoll5=Five|5\nRoll6=Six|6\n"
    "[Spec]\nModel=MODEL-X\nRolls=6\nManualFeed=0\n"
    "Page1=Folder=FX-1\\nFolderMode1=Fan\\n\nPage2=FolderMode2=Roll\\n\nPage3=FolderMode3=Cross\\n\n"
    "ModelCode=0x105\nFolderType=5\nProgram1=Fan fold\nProgram2=Cross fold\n";

// Pads to 33 bytes and leaves a longer text whole. It counts bytes, not characters, so it suits
// ASCII text only.
std::string Pad(const std::string& s) { return s + std::string(s.size() < 33 ? 33 - s.size() : 0, ' '); }

// The two rows of the roll information: rolls 1 and 3, then 2 and 4.
std::string Rolls(const std::string& r1, const std::string& r2, const std::string& r3 = "", const std::string& r4 = "") {
    // The second row starts with 20 blanks, the width of "Roll Information    ". An empty roll
    // still takes its 33 columns.
    return "Roll Information    " + Pad(r1) + " " + Pad(r3) + "\n                    " + Pad(r2) + " " + Pad(r4) + "\n";
}

// The bar between name and width becomes a space, and rolls 5 and 6 are not shown although the
// settings list six.
const std::string kSixRollsOutput =
    Rolls(": Roll 1 = A0 Plain 914mm", ": Roll 2 = A1 Bond 594mm", ": Roll 3 = A2 Film 420mm", ": Roll 4 = A3 Vellum 297mm") +
    "Plotter Information : Ready to print\n";

struct Result {
    int rc;
    std::string out;
};

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLocalLookup();
        SetNetWaitsForTest({50, 50, 5, 9999});
    }
    void TearDown() override {
        SetNetWaitsForTest({});
        // Both libraries must be shut down again after each query, also after one that failed.
        EXPECT_EQ(WSAStartupCount(), 0);
        EXPECT_FALSE(ApiLibraryStarted());
    }

    // The caller has to keep the returned pointer, because the server stops when it is destroyed.
    // Each fault gets its own --fault option.
    std::unique_ptr<Plotsrv> Start(const std::string& settings, std::vector<std::string> faults = {}) {
        WriteText(m_dir.File("plotsrv.ini"), settings);
        std::vector<std::string> args = {"--settings", m_dir.File("plotsrv.ini")};
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        auto server = std::make_unique<Plotsrv>(args);
        // ASSERT_TRUE cannot be used here, since it returns without a value and this function
        // returns a pointer.
        EXPECT_TRUE(server->Ok());
        return server;
    }

    template <typename Query>
    static Result Run(Query query) {
        ::testing::internal::CaptureStdout();
        // The query must finish before the captured text is fetched, so its result is stored
        // first.
        const int rc = query();
        return {rc, ::testing::internal::GetCapturedStdout()};
    }

    TempDir m_dir;
};

TEST_F(QueryTest, StatusShowsFourOfSixRollsOnBothProtocols) {
    auto server = Start(kSixRolls);
    for (int verApi : {0, 1}) {
        const Result r = Run([&] { return ShowPrinterStatus("Plotter", nullptr, verApi); });
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, kSixRollsOutput) << "verApi " << verApi;
    }
}

TEST_F(QueryTest, StatusInJapaneseIsWrittenInTheConsoleCharset) {
    auto server = Start("[Status]\nText=OK\nRoll1=A0|914\n");
    // The language id selects the Japanese wording, and LC_ALL the charset in which it is written.
    ScopedEnv lang("VYR_SYSTEM_LANGID", "0411");
    ScopedEnv locale("LC_ALL", "C.UTF-8");
    const Result r = Run([] { return ShowPrinterStatus("Plotter", nullptr, 0); });
    EXPECT_EQ(r.rc, 0);
    // Pad would not do here: the two kanji take 6 bytes in UTF-8 but 4 in Shift-JIS, so it would
    // count 19 and add 14 blanks where 16 are expected.
    const std::string line = ": 給紙 1 = A0 914";  // 17 bytes in Shift-JIS, padded to 33
    EXPECT_EQ(r.out, "用紙情報            " + line + std::string(33 - 17, ' ') + " " + std::string(33, ' ') +
                         "\n                    " + std::string(33, ' ') + " " + std::string(33, ' ') +
                         "\nプリンタ情報        : OK\n");
}

// The lookup finds no server for this name, and an empty host counts as none.
TEST_F(QueryTest, StatusWithoutServerEndsWithMinusOne) {
    EXPECT_EQ(Run([] { return ShowPrinterStatus("Elsewhere", nullptr, 0); }).rc, -1);
    EXPECT_EQ(Run([] { return ShowPrinterSpec("Elsewhere", nullptr); }).rc, -1);
    EXPECT_EQ(Run([] { return ShowPrinterSpecEx("Elsewhere", ""); }).rc, -1);
}

// fault is passed to plotsrv as it stands; rc and out are what the query must return and print.
struct QueryFault {
    const char* name;
    int verApi;
    std::string fault;
    int rc;
    std::string out;
};

class StatusFaultTest : public QueryTest, public ::testing::WithParamInterface<QueryFault> {};

TEST_P(StatusFaultTest, PrintsTheDocumentedText) {
    const QueryFault c = GetParam();
    auto server = Start("[Status]\nText=Idle\nRoll1=A0|914\nRoll2=A1|594\n", {c.fault});
    ::testing::internal::CaptureStderr();
    const Result r = Run([&] { return ShowPrinterStatus("Plotter", nullptr, c.verApi); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.out);
}

// The second tray is lost after the first was read, so its place stays blank.
const std::string kRoll1Only = Rolls(": Roll 1 = A0 914", "");
// A tray with a wrong reply is shown as "Unknown " with the space that would precede its width,
// and the query goes on to the next tray.
const std::string kRoll1Unknown = Rolls(": Roll 1 = Unknown ", ": Roll 2 = A1 594");
const std::string kTwoRolls = Rolls(": Roll 1 = A0 914", ": Roll 2 = A1 594");

// In the packet protocol a lost tray count gives -1, but once rolls have been read the result
// stays 0, even when a later reply is lost and a message is printed. A wrong tray count drops the
// roll table and still shows the status. The API protocol fails as a whole: -1 and one message.
INSTANTIATE_TEST_SUITE_P(
    Faults, StatusFaultTest,
    ::testing::Values(
        QueryFault{"TrayCountLost", 0, "close@tray-count", -1, "Communication error. (GetDeviceTray traycount recv)\n"},
        QueryFault{"TrayCountTooLarge", 0, "too-large@tray-count", -1,
                    "Communication error. (GetDeviceTray traycount recv)\n"},
        QueryFault{"TrayCountWrong", 0, "wrong-code@tray-count", 0, "Plotter Information : Idle\n"},
        QueryFault{"SecondTrayLost", 0, "close@tray:2", 0, kRoll1Only + "Communication error. (GetDeviceTray [2] recv)\n"},
        QueryFault{"FirstTrayWrong", 0, "wrong-code@tray:1", 0, kRoll1Unknown + "Plotter Information : Idle\n"},
        QueryFault{"StatusWrong", 0, "wrong-code@status", 0, kTwoRolls + "<< Device status could not get. >>\n"},
        QueryFault{"StatusShort", 0, "short@status", 0, kTwoRolls + "Communication error. (GetDeviceStatus recv)\n"},
        QueryFault{"ApiSlowButInTime", 1, "slow:100", 0, kTwoRolls + "Plotter Information : Idle\n"},
        QueryFault{"ApiBusy", 1, "busy@api-open", -1, "Communication error. SERVER_BUSY\n"},
        QueryFault{"ApiRefused", 1, "refuse@api-open", -1, "Communication error. \n"},
        QueryFault{"ApiOpenShort", 1, "short@api-open", -1, "Communication error. \n"},
        QueryFault{"LpstatBusy", 1, "busy@lpstat", -1, "Communication error. (GANT_LPSTAT_REQUEST packet SERVER_BUSY)\n"},
        QueryFault{"LpstatError", 1, "error@lpstat", -1, "Communication error. (GANT_LPSTAT_REQUEST packet SERVER_ERR)\n"},
        QueryFault{"LpstatLost", 1, "close@lpstat", -1, "Communication error. (GANT_LPSTAT_REQUEST packet recv)\n"},
        QueryFault{"RecordShort", 1, "short@lpstat", -1, "Communication error. (GANT_LPSTAT_REQUEST gantstat recv)\n"},
        QueryFault{"RecordNotAccepted", 1, "wrong-code@lpstat", -1,
                    "Communication error. (GANT_LPSTAT_REQUEST packet REQUEST_NG)\n"}),
    [](const auto& p) { return p.param.name; });

TEST_F(QueryTest, ASlowServerIsWaitedForWithAnAaaForEachEmptyWait) {
    auto server = Start("[Status]\nText=Idle\nRoll1=A0|914\nRoll2=A1|594\n", {"slow:200"});
    const Result r = Run([] { return ShowPrinterStatus("Plotter", nullptr, 0); });
    EXPECT_EQ(r.rc, 0);
    // The number of waits depends on timing, so the test counts the leading "aaa" groups, wants at
    // least one, and compares the rest exactly.
    std::size_t aaa = 0;
    while (r.out.compare(aaa, 3, "aaa") == 0) aaa += 3;
    EXPECT_GT(aaa, 0u) << "200 ms replies against 50 ms waits";
    EXPECT_EQ(r.out.substr(aaa), kTwoRolls + "Plotter Information : Idle\n");
}

TEST_F(QueryTest, NoListenerOnTheStatusChannel) {
    // A port bound but never listening refuses every connect, and no other
    // test running meanwhile can take it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The bind left the port at 0, so the system chose one; getsockname tells which. holder stays
    // open to the end to keep it reserved.
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    ScopedEnv env("VYR_PORT_STATUS", std::to_string(port).c_str());
    const Result r = Run([] { return ShowPrinterStatus(nullptr, "127.0.0.1", 0); });
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.out, "Server is not responding. (connect failed. Error Code:[10061]) " + std::to_string(port) + "\n");
    const Result spec = Run([] { return ShowPrinterSpec(nullptr, "127.0.0.1"); });
    // The two queries differ for the same refusal: the status returns -1 and ends the line, the
    // specification returns 1 and does not.
    EXPECT_EQ(spec.rc, 1);
    EXPECT_EQ(spec.out, "Server is not responding. (connect failed. Error Code:[10061]) " + std::to_string(port));
    ::close(holder);
}

TEST_F(QueryTest, SpecFollowsEveryPage) {
    auto server = Start(kSixRolls);
    const Result r = Run([] { return ShowPrinterSpec("Plotter", nullptr); });
    EXPECT_EQ(r.rc, 0);
    // Each page in the settings names one more folder mode, and all three must appear, so the
    // query has to go on past the first page.
    EXPECT_EQ(r.out,
              "model: MODEL-X\nroll count: 6\nmanual feed: n\nfolder: FX-1\nfolder mode1: Fan\n"
              "folder mode2: Roll\nfolder mode3: Cross\n");
    // The API form reports other values from the same settings: Program1 and Program2 become the
    // folder modes, and it prints 4 rolls where the settings say 6.
    const Result ex = Run([] { return ShowPrinterSpecEx(nullptr, "127.0.0.1"); });
    EXPECT_EQ(ex.rc, 0);
    EXPECT_EQ(ex.out, "model: MODEL-06\nroll count: 4\nmanual feed: y\nfolder: FOLDER-D\n"
                      "folder mode1: Fan fold\nfolder mode2: Cross fold\n");
}

class SpecFaultTest : public QueryTest, public ::testing::WithParamInterface<QueryFault> {};

TEST_P(SpecFaultTest, PrintsTheDocumentedText) {
    const QueryFault c = GetParam();
    auto server = Start(kSixRolls, {c.fault});
    ::testing::internal::CaptureStderr();
    // verApi picks the function here, as the two specification queries are separate and not one
    // function with a parameter.
    const Result r = Run([&] { return c.verApi ? ShowPrinterSpecEx("Plotter", nullptr) : ShowPrinterSpec("Plotter", nullptr); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpecFaultTest,
    ::testing::Values(QueryFault{"FirstPageWrong", 0, "wrong-code@spec", 0, "<< Device spec could not get. >>"},
                      QueryFault{"FirstPageLost", 0, "close@spec", 1,
                                 "Communication error. (GetDeviceSpec traycount recv)"},
                      QueryFault{"LaterPageLost", 0, "close@spec2", 1,
                                 "model: MODEL-X\nroll count: 6\nmanual feed: n\nfolder: FX-1\nfolder mode1: Fan\n"
                                 "Communication error. (GetDeviceSpec2 traycount recv)"},
                      QueryFault{"LaterPageWrong", 0, "wrong-code@spec2", 0,
                                 "model: MODEL-X\nroll count: 6\nmanual feed: n\nfolder: FX-1\nfolder mode1: Fan\n"},
                      QueryFault{"ByeLost", 0, "close@bye", 0,
                                 "model: MODEL-X\nroll count: 6\nmanual feed: n\nfolder: FX-1\nfolder mode1: Fan\n"
                                 "folder mode2: Roll\nfolder mode3: Cross\n"},
                      QueryFault{"ApiBusy", 1, "busy@api-open", 1, "Communication error.\n"},
                      QueryFault{"LpstatError", 1, "error@lpstat", 1, "Communication error.\n"},
                      QueryFault{"RecordShort", 1, "short@lpstat:100", 1, "Communication error.\n"},
                      QueryFault{"RecordNotAccepted", 1, "wrong-code@lpstat", 1, "Communication error.\n"}),
    [](const auto& p) { return p.param.name; });

TEST_F(QueryTest, SpecInJapaneseWhenTheServerHasNoSpec) {
    auto server = Start(kSixRolls, {"wrong-code@spec"});
    ScopedEnv lang("VYR_SYSTEM_LANGID", "0411");
    ScopedEnv locale("LC_ALL", "C.UTF-8");
    // The Japanese text has two spaces before the closing marks and no line break, so the
    // comparison must keep both.
    EXPECT_EQ(Run([] { return ShowPrinterSpec("Plotter", nullptr); }).out, "<< デバイスの情報が取れません.  >>");
}

}  // namespace
