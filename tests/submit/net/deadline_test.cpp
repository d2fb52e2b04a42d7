// Servers that answer a byte at a time, or not at all: each query and each
// step of a job ends within its deadline however often a byte comes, a
// connect to a host that drops the request ends within the connect
// timeout, and each failure says which server did what.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "drip_server.h"
#include "net_test_support.h"
#include "platform/net/socket.h"
#include "run_program.h"
#include "submit/net/job_document.h"
#include "submit/net/net_failure.h"
#include "submit/net/print_connection.h"
#include "submit/net/printer_query.h"
#include "submit/net/socket_helpers.h"
#include "test_fs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 500;
constexpr int kConnectMs = 300;
// Far more than any step takes here, far less than a dripping server would hold it.
constexpr int kSlackMs = 1500;

const std::string kOpenAcks = Bytes({0x90, 0x10, 0, 0, 0xB0, 0x10, 0, 0});
const std::string kApiOpenAck = Bytes({0x04, 0x00, 0xF0, 0, 0, 0, 0, 0});
const std::string kLpstatAck = Bytes({0x19, 0x00, 0x00, 0, 0, 0, 0, 0});

// A reply header announcing the longest body a packet may have, then zeros.
std::string LongReply(int code) { return Bytes({code, 0x10, 0xFC, 0x00, 0x00}); }

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class DeadlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLocalLookup();
        HoldJob = 0;
        // Idle waits of 10 s (packet) and 50 s (API): only the deadline can end a step in time.
        NetWaits w;
        w.retryMs = 200;
        w.connectMs = kConnectMs;
        w.deadlineMs = kDeadlineMs;
        SetNetWaitsForTest(w);
        ClearNetFailure();
    }
    void TearDown() override {
        SetNetWaitsForTest({});
        EXPECT_EQ(WSAStartupCount(), 0);
        EXPECT_FALSE(ApiLibraryStarted());
    }
    void Serve(const DripServer& server) {
        ASSERT_TRUE(server.Ok());
        for (const char* name : {"VYR_PORT_STATUS", "VYR_PORT_PRINT", "VYR_PORT_API"})
            m_env.push_back(std::make_unique<ScopedEnv>(name, server.PortText().c_str()));
    }
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

struct QueryCase {
    const char* name;
    DripServer::Script script;
    std::function<int()> query;
    int rc;
    const char* out;
    const char* phase;
};

class DrippingQuery : public DeadlineTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(DrippingQuery, EndsWithinItsDeadline) {
    const QueryCase& c = GetParam();
    DripServer server(c.script);
    Serve(server);
    const auto start = Clock::now();
    ::testing::internal::CaptureStdout();
    const int rc = c.query();
    std::string out = ::testing::internal::GetCapturedStdout();
    const long long ms = MsSince(start);
    // The last wait, cut short at the deadline, may have received nothing.
    if (out.rfind("aaa", 0) == 0) out.erase(0, 3);
    EXPECT_GE(ms, kDeadlineMs - 50);
    EXPECT_LT(ms, kDeadlineMs + kSlackMs);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(LastNetFailure(), "127.0.0.1:" + server.PortText() + " did not finish " + c.phase + " within 0.5 s");
}

INSTANTIATE_TEST_SUITE_P(Queries, DrippingQuery,
                         ::testing::Values(QueryCase{"StatusPacket",
                                                     {{}, LongReply(0x9A)},
                                                     [] { return ShowPrinterStatus(nullptr, "127.0.0.1", 0); },
                                                     -1,
                                                     "Communication error. (GetDeviceTray traycount recv)\n",
                                                     "the status query"},
                                           QueryCase{"StatusApi",
                                                     {kApiOpenAck + kLpstatAck, std::string(1, '\0')},
                                                     [] { return ShowPrinterStatus(nullptr, "127.0.0.1", 1); },
                                                     -1,
                                                     "Communication error. (GANT_LPSTAT_REQUEST gantstat recv)\n",
                                                     "the status query"},
                                           QueryCase{"SpecPacket",
                                                     {{}, LongReply(0xB0)},
                                                     [] { return ShowPrinterSpec(nullptr, "127.0.0.1"); },
                                                     1,
                                                     "Communication error. (GetDeviceSpec traycount recv)",
                                                     "the -spec query"},
                                           QueryCase{"SpecApi",
                                                     {kApiOpenAck + kLpstatAck, std::string(1, '\0')},
                                                     [] { return ShowPrinterSpecEx(nullptr, "127.0.0.1"); },
                                                     1,
                                                     "Communication error.\n",
                                                     "the -spec query"},
                                           QueryCase{"SpecApiSilent",
                                                     {{}, {}},
                                                     [] { return ShowPrinterSpecEx(nullptr, "127.0.0.1"); },
                                                     1,
                                                     "Communication error.\n",
                                                     "the -spec query"}),
                         [](const auto& p) { return p.param.name; });

// The step of a job that a server holds: what the test does before it, the
// step itself (true when it failed), and the phase its reason names.
struct JobCase {
    const char* name;
    DripServer::Script script;
    int verApi;
    std::function<bool(PrinterRec*)> step;  // null: the open is the step
    const char* phase;
};

class DrippingJob : public DeadlineTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(DrippingJob, EachStepEndsWithinItsDeadline) {
    const JobCase& c = GetParam();
    DripServer server(c.script);
    Serve(server);
    ::testing::internal::CaptureStderr();
    auto start = Clock::now();
    PrinterRec* rec = c.verApi ? PrOpenEx("Plotter", "a", "u", nullptr) : PrOpen("Plotter", nullptr, "a", "u");
    if (!c.step) {
        EXPECT_EQ(rec, nullptr);
    } else {
        EXPECT_NE(rec, nullptr);
        if (!rec) return (void)::testing::internal::GetCapturedStderr();
        EXPECT_LT(MsSince(start), kDeadlineMs);
        start = Clock::now();
        EXPECT_TRUE(c.step(rec));
    }
    const long long ms = MsSince(start);
    ::testing::internal::GetCapturedStderr();
    EXPECT_LT(ms, kDeadlineMs + kSlackMs);
    EXPECT_EQ(LastNetFailure(), "127.0.0.1:" + server.PortText() + " did not finish " + c.phase + " within 0.5 s");
}

// Writes until a write fails; each write is one step of 64 KiB. The write that
// fails is timed (the earlier ones only fill the socket buffers).
bool WriteUntilFailed(PrinterRec* rec, int (*write)(PrinterRec*, const void*, std::size_t), int (*close)(PrinterRec*)) {
    const std::string piece(1 << 16, 'x');
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) failed = write(rec, piece.data(), piece.size()) != 0;
    close(rec);
    return failed;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DrippingJob,
    ::testing::Values(
        JobCase{"PacketOpen", {{}, LongReply(0x90)}, 0, nullptr, "the open request"},
        JobCase{"PacketJobDocument", {Bytes({0x90, 0x10, 0, 0}), LongReply(0xB0)}, 0, nullptr, "the job document"},
        JobCase{"PacketData",
                {kOpenAcks, {}, 100, 1},
                0,
                [](PrinterRec* rec) { return WriteUntilFailed(rec, PrWrite, PrClose); },
                "the job data"},
        JobCase{"PacketEnd",
                {kOpenAcks, LongReply(0x80)},
                0,
                [](PrinterRec* rec) { return PrWrite(rec, "abc", 3) == 0 && PrClose(rec) != 0; },
                "the end of the job"},
        JobCase{"ApiOpen", {{}, kApiOpenAck, 200}, 1, nullptr, "the open request"},
        JobCase{"ApiData",
                {kApiOpenAck, {}, 100, 1},
                1,
                [](PrinterRec* rec) { return WriteUntilFailed(rec, PrWriteEx, PrCloseEx); },
                "the job data"},
        JobCase{"ApiEnd",
                {kApiOpenAck, Bytes({0x11, 0xF6, 0xFA, 0, 0, 0, 0, 0}), 200},
                1,
                [](PrinterRec* rec) { return PrWriteEx(rec, "abc", 3) == 0 && PrCloseEx(rec) != 0; },
                "the end of the job"}),
    [](const auto& p) { return p.param.name; });

TEST_F(DeadlineTest, TheApiIdleWaitIsCountedInTimeNotInWaits) {
    // 2000 waits of 1 ms: a wait of the socket's timeout lasts several
    // milliseconds here, so counting waits would take well over 6 s; the
    // margin keeps a loaded machine from failing a run that counts time.
    NetWaits w = GetNetWaits();
    w.pollMs = 1;
    w.maxPolls = 2000;
    w.deadlineMs = 60000;
    SetNetWaitsForTest(w);
    DripServer silent({{}, {}});
    Serve(silent);
    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    EXPECT_EQ(PrOpenEx("Plotter", "a", "u", nullptr), nullptr);
    const long long ms = MsSince(start);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "read err\n");
    EXPECT_GE(ms, 1900);
    EXPECT_LT(ms, 6000);
    EXPECT_EQ(LastNetFailure(), "127.0.0.1:" + silent.PortText() + " stopped answering during the open request");
}

TEST_F(DeadlineTest, AHostThatDropsTheConnectionRequestIsGivenUpAfterTheConnectTimeout) {
    // With this switch on the kernel refuses, rather than drops, a request the backlog has no room for.
    if (ReadText("/proc/sys/net/ipv4/tcp_abort_on_overflow").rfind("1", 0) == 0)
        GTEST_SKIP() << "net.ipv4.tcp_abort_on_overflow is 1: no host here drops a connection request";
    FullBacklog host;
    ASSERT_TRUE(host.Ok());
    const std::string port = host.PortText();
    for (const char* name : {"VYR_PORT_STATUS", "VYR_PORT_PRINT", "VYR_PORT_API"})
        m_env.push_back(std::make_unique<ScopedEnv>(name, port.c_str()));
    const std::string reason = "127.0.0.1:" + port + " did not answer the connection request within 0.3 s";
    struct Attempt {
        const char* name;
        std::function<bool()> run;  // true when it failed
        std::string out;
    };
    const Attempt attempts[] = {
        {"PrOpen", [] { return PrOpen(nullptr, "127.0.0.1", "a", "u") == nullptr; },
         "Socket connection error. (connect failed. Error Code:[10060]) " + port + "\n"},
        {"PrOpenEx", [] { return PrOpenEx("Plotter", "a", "u", nullptr) == nullptr; }, ""},
        {"status", [] { return ShowPrinterStatus(nullptr, "127.0.0.1", 0) == -1; },
         "Server is not responding. (connect failed. Error Code:[10060]) " + port + "\n"},
        {"spec", [] { return ShowPrinterSpec(nullptr, "127.0.0.1") == 1; },
         "Server is not responding. (connect failed. Error Code:[10060]) " + port},
    };
    for (const Attempt& a : attempts) {
        ClearNetFailure();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const auto start = Clock::now();
        EXPECT_TRUE(a.run()) << a.name;
        const long long ms = MsSince(start);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), a.out) << a.name;
        EXPECT_GE(ms, kConnectMs - 50) << a.name;
        EXPECT_LT(ms, kConnectMs + kSlackMs) << a.name;
        EXPECT_EQ(LastNetFailure(), reason) << a.name;
    }
}

// The program as the host starts it, against a server that sends one byte a
// second: each query ends at its deadline (2 s here) and says why.
struct ProgramCase {
    const char* name;
    std::vector<std::string> args;
    DripServer::Script script;
    int status;
    const char* phase;
};

class OneBytePerSecond : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(OneBytePerSecond, VyrprintEndsEachQueryWithinItsDeadline) {
    const ProgramCase& c = GetParam();
    DripServer server(c.script);
    ASSERT_TRUE(server.Ok());
    TempDir dir;
    const ScopedEnv status("VYR_PORT_STATUS", server.PortText().c_str());
    const ScopedEnv api("VYR_PORT_API", server.PortText().c_str());
    const ScopedEnv deadline("VYR_NET_DEADLINE_MS", "2000");
    const ScopedEnv printers("VYR_PRINTERS", dir.File("none.ini").c_str());
    const ScopedEnv cups("CUPS_SERVER", dir.File("no-cups.sock").c_str());
    std::vector<std::string> args = {VYR_BINARY_DIR "/bin/vyrprint", "-s", "127.0.0.1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto start = Clock::now();
    const ProgramResult r = RunProgram(args, dir.path());
    const long long ms = MsSince(start);
    EXPECT_GE(ms, 1950);
    EXPECT_LT(ms, 2000 + kSlackMs);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find("vyrprint: 127.0.0.1:" + server.PortText() + " did not finish " + c.phase + " within 2 s\n"),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, OneBytePerSecond,
    ::testing::Values(ProgramCase{"StatusApi",
                                  {"-status", "-verapi"},
                                  {kApiOpenAck + kLpstatAck, std::string(1, '\0'), 1000},
                                  255,
                                  "the status query"},
                      ProgramCase{"SpecApi",
                                  {"-spec", "-verapi"},
                                  {kApiOpenAck + kLpstatAck, std::string(1, '\0'), 1000},
                                  1,
                                  "the -spec query"},
                      ProgramCase{"StatusPacket", {"-status"}, {{}, LongReply(0x9A), 1000}, 255, "the status query"},
                      ProgramCase{"SpecPacket", {"-spec"}, {{}, LongReply(0xB0), 1000}, 1, "the -spec query"}),
    [](const auto& p) { return p.param.name; });

}  // namespace
