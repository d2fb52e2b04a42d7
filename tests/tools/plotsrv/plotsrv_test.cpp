// plotsrv as its tests and users meet it: a job it could not store is not
// taken as done, a stop ends the connections it serves and records their
// jobs, its refusals of a command line say what is wrong, and the faults its
// README shows are the ones it parses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"
#include "platform/net/socket.h"
#include "plotsrv_fixture.h"
#include "run_program.h"
#include "submit/net/print_connection.h"
#include "submit/net/socket_helpers.h"
#include "tools/plotsrv/faults.h"

namespace {

// The server's standard output once it holds a line about job 1.
std::string JobLine(const Plotsrv& server) {
    for (int i = 0; i < 300; ++i) {
        const std::string out = ReadText(server.Dir() + "/plotsrv.out");
        if (const auto at = out.find("plotsrv: job 1 ");
            at != std::string::npos && out.find('\n', at) != std::string::npos)
            return out.substr(at, out.find('\n', at) - at);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

struct StoreCase {
    const char* name;
    int verApi;
    // Puts something where the job's data file goes.
    void (*plant)(const std::string& path);
    const char* reason;
};

class StoreFailure : public ::testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override { InstallLocalLookup(); }
};

TEST_P(StoreFailure, AJobWhoseDataAreNotOnDiskIsRefusedAndRecordedFailed) {
    const StoreCase& c = GetParam();
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    const std::string data = server.JobFile(1, "dat");
    c.plant(data);
    ::testing::internal::CaptureStderr();
    PrinterRec* rec = c.verApi ? PrOpenEx("Plotter", "a", "u", nullptr) : PrOpen("Plotter", nullptr, "a", "u");
    ASSERT_NE(rec, nullptr);
    const std::string payload(20000, 'p');
    EXPECT_EQ(c.verApi ? PrWriteEx(rec, payload.data(), payload.size()) : PrWrite(rec, payload.data(), payload.size()),
              0);
    EXPECT_NE(c.verApi ? PrCloseEx(rec) : PrClose(rec), 0) << "the server took a job it did not store";
    ::testing::internal::GetCapturedStderr();
    const std::string error = "cannot write " + data + ": " + c.reason;
    const std::string record = server.JobRecord(1);
    EXPECT_NE(record.find("Complete=0"), std::string::npos) << record;
    EXPECT_NE(record.find("Error=" + error), std::string::npos) << record;
    EXPECT_EQ(JobLine(server),
              std::string("plotsrv: job 1 (") + (c.verApi ? "api" : "packet") + ") failed, 20000 bytes: " + error);
}

void Folder(const std::string& path) { ::mkdir(path.c_str(), 0755); }
void DiskFull(const std::string& path) { (void)!::symlink("/dev/full", path.c_str()); }

INSTANTIATE_TEST_SUITE_P(Stores, StoreFailure,
                         ::testing::Values(StoreCase{"OpenPacket", 0, Folder, "Is a directory"},
                                           StoreCase{"OpenApi", 1, Folder, "Is a directory"},
                                           StoreCase{"WritePacket", 0, DiskFull, "No space left on device"},
                                           StoreCase{"WriteApi", 1, DiskFull, "No space left on device"}),
                         [](const auto& p) { return p.param.name; });

TEST(PlotsrvStop, EndsTheConnectionsItServesAndRecordsTheirJobs) {
    InstallLocalLookup();
    // A server that holds its connections without reading for minutes.
    Plotsrv server({"--fault", "stop-reading@data:0"});
    ASSERT_TRUE(server.Ok());
    ::testing::internal::CaptureStderr();
    PrinterRec* packet = PrOpen("Plotter", nullptr, "a", "u");
    PrinterRec* api = PrOpenEx("Plotter", "b", "u", nullptr);
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(packet, nullptr);
    ASSERT_NE(api, nullptr);
    // Data the server stops reading at, sent without waiting for it.
    const std::string packetData = Bytes({0x20, 4, 0, 0}) + "dddd";
    EXPECT_EQ(::send(packet->socket, packetData.data(), packetData.size(), MSG_NOSIGNAL), 8);
    const unsigned char block[8] = {0x11, 0xF5, 0, 0, 0x10, 0, 0, 0};
    EXPECT_EQ(::send(api->socket, block, sizeof block, MSG_NOSIGNAL), 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto start = std::chrono::steady_clock::now();
    const int status = server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status)) << "plotsrv did not end by itself: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int id : {1, 2}) {
        const std::string record = ReadText(server.JobFile(id, "ini"));
        EXPECT_NE(record.find("Complete=0"), std::string::npos) << "job " << id << ": " << record;
    }
    const std::string out = ReadText(server.Dir() + "/plotsrv.out");
    EXPECT_NE(out.find("plotsrv: job 1 "), std::string::npos) << out;
    EXPECT_NE(out.find("plotsrv: job 2 "), std::string::npos) << out;
    ::testing::internal::CaptureStderr();
    PrClose(packet);
    PrCloseEx(api);
    ::testing::internal::GetCapturedStderr();
}

TEST(PlotsrvCommandLine, RefusalsSayWhatIsWrong) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the first line on standard error
    };
    const std::vector<std::string> freePorts = {"--status-port", "0", "--print-port", "0",
                                                "--api-port",    "0", "--spool",      dir.File("spool")};
    const Case cases[] = {
        {{"--bogus"}, "plotsrv: unknown option --bogus"},
        {{"--wire", "--bogus", "x"}, "plotsrv: unknown option --bogus"},
        {{"--spool"}, "plotsrv: --spool needs a value"},
        {{"--status-port", "70000"}, "plotsrv: bad port \"70000\" for --status-port (0 to 65535)"},
        {{"--api-port", ""}, "plotsrv: bad port \"\" for --api-port (0 to 65535)"},
        {{"--fault", "slow:200@status"},
         "plotsrv: bad fault \"slow:200@status\" (KIND@WHERE[:N], or slow[:MS]; see README.md)"},
        {{"--bind", "localhost"}, "plotsrv: cannot listen on localhost:0: not an IPv4 address"},
        {{"--ports-file", dir.File("missing/ports")},
         "plotsrv: cannot write " + dir.File("missing/ports") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {VYR_BINARY_DIR "/bin/plotsrv"};
        args.insert(args.end(), freePorts.begin(), freePorts.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    }
}

TEST(PlotsrvReadme, EveryFaultItShowsIsOneThatParses) {
    std::ifstream in(VYR_SOURCE_DIR "/tools/plotsrv/README.md");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex shown("--fault ([^ `|]+)");
    int seen = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), shown); it != std::sregex_iterator(); ++it, ++seen) {
        const std::string fault = (*it)[1];
        if (std::regex_search(fault, std::regex("[A-Z]"))) continue;  // the grammar itself (KIND, WHERE, N, MS)
        EXPECT_TRUE(ParseFault(fault).has_value()) << fault;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
