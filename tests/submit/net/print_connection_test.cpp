// Print connections of both protocols against plotsrv over loopback: the
// bytes on the wire, what the server stored, and each fault's message and result.
#include "submit/net/print_connection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "net_test_support.h"
#include "platform/net/socket.h"
#include "plotsrv_fixture.h"
#include "run_program.h"
#include "submit/net/job_document.h"
#include "submit/net/net_failure.h"
#include "submit/net/sink.h"
#include "submit/net/socket_helpers.h"

namespace {

// The tests open print connections to a local plotsrv, write known bytes, close, and then compare
// the results with the files the server stored for the job: "wire" for the traffic, "dat" for the
// data and a text record. PrOpen, PrWrite and PrClose speak the packet protocol, and their Ex
// forms the API protocol. Other tests start the server with a --fault option and check the message
// and the return value. Job files are read after the close, because the last data leave only then.
const std::string kOpen = Bytes({0x10, 0x00, 0x03, 0x00, 0x00, 0x20, 0x00});
const std::string kEnd = Bytes({0x11, 0x00, 0x00, 0x00});

// 131 is odd, so the bytes run through all 256 values before they repeat, zero and line breaks
// included. It starts 7, 138, 13. A full packet of 8188 bytes is no multiple of 256, so a lost or
// swapped packet changes the result.
std::string Payload(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

// The length follows the code byte in three bytes, lowest first: 8188 is 0x1FFC, so the packet
// begins 20 FC 1F 00.
std::string DataPacket(const std::string& data) {
    const std::size_t n = data.size();
    return Bytes({0x20, static_cast<int>(n & 0xFF), static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n >> 16)}) + data;
}

class PrintConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLocalLookup();
        // HoldJob is a global that one test sets to 1, so it is cleared here for whatever test
        // runs next.
        HoldJob = 0;
        // Short waits keep the tests with a silent server brief. A test that needs other values
        // sets them again in its body.
        SetNetWaitsForTest({50, 50, 5, 9999});
    }
    void TearDown() override {
        SetNetWaitsForTest({});
        // Every start of the socket library must have been paired with a cleanup, also when an
        // open failed halfway.
        EXPECT_EQ(WSAStartupCount(), 0) << "a path left the socket library started";
    }
};

struct WireCase {
    std::size_t bytes;
    std::size_t piece;                 // written in pieces of this size
    // The sizes must add up to bytes, which the test checks at its end.
    std::vector<std::size_t> packets;  // data packets expected on the wire
};

class PacketWire : public PrintConnectionTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(PacketWire, DataGoesOutInFullPacketsAndTheRestAtClose) {
    const WireCase c = GetParam();
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    PrinterRec* rec = PrOpen("Plotter", nullptr, "plan.tif", "alice");
    ASSERT_NE(rec, nullptr);
    const std::string data = Payload(c.bytes);
    for (std::size_t at = 0; at < data.size(); at += c.piece)
        ASSERT_EQ(PrWrite(rec, data.data() + at, std::min(c.piece, data.size() - at)), 0);
    EXPECT_EQ(PrClose(rec), 0);

    // The record comes once the connection is over and its wire log whole.
    const std::string record = server.JobRecord(1);
    EXPECT_NE(record.find("Bytes=" + std::to_string(c.bytes)), std::string::npos) << record;
    const std::string wire = ReadText(server.JobFile(1, "wire"));
    std::string expected = kOpen + Bytes({0x30, 0xA0, 0x03, 0x00});
    unsigned char doc[kJobDocSize];
    BuildJobDocument(doc, "plan.tif", "alice", nullptr, false);
    expected.append(reinterpret_cast<const char*>(doc), sizeof doc);
    std::size_t at = 0;
    for (std::size_t n : c.packets) {
        expected += DataPacket(data.substr(at, n));
        at += n;
    }
    expected += kEnd;
    EXPECT_EQ(at, data.size());
    EXPECT_EQ(wire.size(), expected.size());
    EXPECT_TRUE(wire == expected) << "the bytes on the wire differ";
    EXPECT_EQ(ReadText(server.JobFile(1, "dat")), data);
    EXPECT_EQ(ReadText(server.JobFile(1, "sent")), Bytes({0x90, 0x10, 0, 0, 0xB0, 0x10, 0, 0, 0x80, 0x10, 0, 0}));
}

// A full packet carries 8188 bytes, however the data are cut into writes: 8189 bytes give 8188 and
// 1, written at once or byte by byte. 20000 is 2 * 8188 + 3624. 16376 is exactly two packets, and
// no empty third one may follow.
INSTANTIATE_TEST_SUITE_P(Sizes, PacketWire,
                         ::testing::Values(WireCase{0, 1, {}}, WireCase{8188, 8188, {8188}},
                                           WireCase{8189, 8189, {8188, 1}}, WireCase{8189, 1, {8188, 1}},
                                           WireCase{20000, 3000, {8188, 8188, 3624}},
                                           WireCase{16376, 16376, {8188, 8188}}));

TEST_F(PrintConnectionTest, TheJobDocumentCarriesTheNamesAndTheHoldFlag) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    for (int hold : {0, 1}) {
        HoldJob = hold;
        PrinterRec* rec = PrOpen("Plotter", nullptr, "sheet 7.plt", "bob");
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(PrClose(rec), 0);
        const std::string record = server.JobRecord(hold + 1);
        const std::string wire = ReadText(server.JobFile(hold + 1, "wire"));
        ASSERT_GE(wire.size(), kOpen.size() + 4 + kJobDocSize);
        const std::string doc = wire.substr(kOpen.size() + 4, kJobDocSize);
        EXPECT_EQ(doc.substr(0, 6), "JDOC" + Bytes({hold ? 3 : 0, 0}));
        EXPECT_EQ(doc.substr(16, 8), Bytes({'s', 0, 'h', 0, 'e', 0, 'e', 0}));
        EXPECT_NE(record.find("Name=sheet 7.plt"), std::string::npos) << record;
        EXPECT_NE(record.find("User=bob"), std::string::npos) << record;
        EXPECT_NE(record.find(std::string("Hold=") + (hold ? "1" : "0")), std::string::npos) << record;
    }
}

TEST_F(PrintConnectionTest, ApiProtocolSendsBlocksOfOneMebibyteAndEndsTheJob) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    PrinterRec* rec = PrOpenEx("Plotter", "big.rtl", "carol", nullptr);
    ASSERT_NE(rec, nullptr);
    const std::string data = Payload((1u << 20) + 1);
    ASSERT_EQ(PrWriteEx(rec, data.data(), data.size()), 0);
    EXPECT_EQ(PrCloseEx(rec), 0);
    // Every block each way: the open, the data, the end of the job and the close.
    server.JobRecord(1);
    const std::string wire = ReadText(server.JobFile(1, "wire"));
    const std::string expected = Bytes({0x04, 0, 0, 0, 0, 0, 0, 0}) +
                                 Bytes({0x11, 0xF5, 0, 0, 0x00, 0x00, 0x10, 0x00}) + data.substr(0, 1u << 20) +
                                 Bytes({0x11, 0xF5, 0, 0, 1, 0, 0, 0}) + data.substr(1u << 20) +
                                 Bytes({0x11, 0xF6, 0, 0, 0, 0, 0, 0}) + Bytes({0x0F, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(wire == expected) << "wire holds " << wire.size() << " bytes";
    EXPECT_EQ(ReadText(server.JobFile(1, "sent")),
              Bytes({0x04, 0, 0xF0, 0, 0, 0, 0, 0}) + Bytes({0x11, 0xF6, 0xFA, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadText(server.JobFile(1, "dat")), data);

    // The same blocks when the data come in pieces that straddle them.
    rec = PrOpenEx("Plotter", "big.rtl", "carol", nullptr);
    ASSERT_NE(rec, nullptr);
    for (std::size_t at = 0; at < data.size(); at += 700000)
        ASSERT_EQ(PrWriteEx(rec, data.data() + at, std::min<std::size_t>(700000, data.size() - at)), 0);
    EXPECT_EQ(PrCloseEx(rec), 0);
    server.JobRecord(2);
    EXPECT_TRUE(ReadText(server.JobFile(2, "wire")) == expected);
}

struct FaultCase {
    const char* name;
    std::vector<std::string> fault;
    const char* stream;  // "stdout" or "stderr"
    const char* message;
    const char* reason;  // what LastNetFailure says after the server's address
};

class PacketOpenFault : public PrintConnectionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PacketOpenFault, TheOpenFailsWithItsMessage) {
    const FaultCase c = GetParam();
    Plotsrv server(c.fault);
    ASSERT_TRUE(server.Ok());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ClearNetFailure();
    PrinterRec* rec = PrOpen("Plotter", nullptr, "a.plt", "u");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rec, nullptr);
    if (rec) PrClose(rec);
    const std::string& where = std::string(c.stream) == "stdout" ? out : err;
    EXPECT_NE(where.find(c.message), std::string::npos) << "stdout: " << out << "\nstderr: " << err;
    const std::string why = LastNetFailure();
    EXPECT_EQ(why.rfind("127.0.0.1:" + std::to_string(server.PrintPort()), 0), 0u) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Faults, PacketOpenFault,
                         ::testing::Values(FaultCase{"Refused",
                                                     {"--fault", "refuse@open"},
                                                     "stderr",
                                                     "Version: 202",
                                                     " refused the open request (reply 90 00, expected 90 10)"},
                                           FaultCase{"WrongCode",
                                                     {"--fault", "wrong-code@jobdoc"},
                                                     "stderr",
                                                     "Version: 202",
                                                     " refused the job document (reply B1 10, expected B0 10)"},
                                           FaultCase{"TooLarge",
                                                     {"--fault", "too-large@open"},
                                                     "stderr",
                                                     "Receive error! Too large packet.\n",
                                                     " answered the open request with a packet longer than 256 bytes"},
                                           FaultCase{"Short",
                                                     {"--fault", "short@jobdoc"},
                                                     "stderr",
                                                     "Version: 202",
                                                     " closed the connection during the job document"},
                                           // A reset may come before the end of the stream.
                                           FaultCase{"ClosedAtConnect",
                                                     {"--fault", "refuse@connect"},
                                                     "stderr",
                                                     "Version: 202",
                                                     " during the open request"},
                                           FaultCase{"Slow",
                                                     {"--fault", "close@open", "--fault", "slow:100"},
                                                     "stderr",
                                                     "Version: 202",
                                                     " closed the connection during the open request"}),
                         [](const auto& p) { return p.param.name; });

TEST_F(PrintConnectionTest, OpenWithoutServerOrLookupFails) {
    ::testing::internal::CaptureStdout();
    ClearNetFailure();
    EXPECT_EQ(PrOpen("Elsewhere", nullptr, "a", "u"), nullptr);
    EXPECT_EQ(LastNetFailure(), "no print server is known for the printer Elsewhere");
    ClearNetFailure();
    EXPECT_EQ(PrOpenEx("Elsewhere\n", "a", "u", nullptr), nullptr);
    EXPECT_EQ(LastNetFailure(), "no print server is known for the printer Elsewhere");
    // The API protocol finds its server only through the printer name.
    EXPECT_EQ(PrOpenEx(nullptr, "a", "u", "127.0.0.1"), nullptr);
    EXPECT_EQ(LastNetFailure(), "no printer was named to find the print server by");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(PrintConnectionTest, NoListenerGivesTheConnectMessageWithTheWinsockCode) {
    int port = 0;
    {
        Plotsrv gone;  // a port that was just free and is closed again
        ASSERT_TRUE(gone.Ok());
        // The port must be read while the server lives. Leaving the block stops it, and the
        // variable set below then points PrOpen at a port where nobody listens.
        port = gone.PrintPort();
    }
    ScopedEnv env("VYR_PORT_PRINT", std::to_string(port).c_str());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(PrOpen(nullptr, "127.0.0.1", "a", "u"), nullptr);
    // 10061 is the Winsock code for a refused connection, expected here on every platform.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Socket connection error. (connect failed. Error Code:[10061]) " + std::to_string(port) + "\n");
}

TEST_F(PrintConnectionTest, UnknownHostGivesTheResolveMessage) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(PrOpen(nullptr, "no-such-host.invalid", "a", "u"), nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The name ends in .invalid, which is reserved and never resolves. The check covers the
    // beginning up to "110", because the last digits of the code depend on how the resolver fails.
    EXPECT_EQ(out.rfind("Unable to resolve hostname[no-such-host.invalid].\nError Code:[110", 0), 0u) << out;
}

TEST_F(PrintConnectionTest, AServerThatClosesMidJobFailsTheWriteAndLaterCalls) {
    Plotsrv server({"--fault", "close@data:10000"});
    ASSERT_TRUE(server.Ok());
    PrinterRec* rec = PrOpen("Plotter", nullptr, "a", "u");
    ASSERT_NE(rec, nullptr);
    const std::string data = Payload(1 << 20);
    int failedAt = -1;
    ::testing::internal::CaptureStderr();
    // Writes can still succeed for a while after the server has closed, as the system buffers
    // them. The loop therefore sends up to 256 MiB and asks only that some write fails.
    for (int i = 0; i < 256 && failedAt < 0; ++i)
        if (PrWrite(rec, data.data(), data.size()) != 0) failedAt = i;
    ::testing::internal::GetCapturedStderr();
    EXPECT_GE(failedAt, 0) << "no write failed";
    // The failed write drops the socket but not the record: later calls return an error, and
    // PrClose still has to be called on it.
    EXPECT_EQ(rec->socket, -1);
    EXPECT_EQ(PrWrite(rec, "x", 1), 1);
    EXPECT_EQ(PrFlush(rec), 1);
    EXPECT_NE(PrClose(rec), 0);
    EXPECT_NE(server.JobRecord(1).find("Complete=0"), std::string::npos);
}

TEST_F(PrintConnectionTest, AServerThatStopsReadingFailsAfterTheRetries) {
    Plotsrv server({"--fault", "stop-reading@data:0"});
    ASSERT_TRUE(server.Ok());
    PrinterRec* rec = PrOpen("Plotter", nullptr, "a", "u");
    ASSERT_NE(rec, nullptr);
    const std::string data = Payload(1 << 20);
    int rc = 0;
    // Nothing fails until the socket buffers are full, so up to 64 MiB are offered. After that the
    // retries run out and the write returns 1.
    for (int i = 0; i < 64 && rc == 0; ++i) rc = PrWrite(rec, data.data(), data.size());
    EXPECT_EQ(rc, 1);
    PrClose(rec);
}

TEST_F(PrintConnectionTest, ApiProtocolGivesUpOnAServerThatStopsReading) {
    // Replaces the waits from SetUp, so giving up takes less time; TearDown restores the defaults.
    SetNetWaitsForTest({50, 50, 1, 100});
    Plotsrv server({"--fault", "stop-reading@data:0"});
    ASSERT_TRUE(server.Ok());
    PrinterRec* rec = PrOpenEx("Plotter", "a", "u", nullptr);
    ASSERT_NE(rec, nullptr);
    const std::string data = Payload(1 << 20);
    ::testing::internal::CaptureStderr();
    int rc = 0;
    for (int i = 0; i < 256 && rc == 0; ++i) rc = PrWriteEx(rec, data.data(), data.size());
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("write err\n") != std::string::npos, true);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(PrCloseEx(rec), 1);
}

TEST_F(PrintConnectionTest, StoredJobPackPassesInspection) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    // 9000 bytes do not fit into one packet, and the payload contains line breaks. The inspection
    // must therefore go by BinSize and not look for the end of a line.
    const std::string pack = "##JobPack2\n##JobSettingStart\nJobName=j\n##JobSettingEnd\n"
                             "##FileBodyStart=1\nBinSize=9000\n===" + Payload(9000) + "##FileBodyEnd=1\n";
    PrinterRec* rec = PrOpen("Plotter", nullptr, "j", "u");
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(PrWrite(rec, pack.data(), pack.size()), 0);
    ASSERT_EQ(PrClose(rec), 0);
    const std::string command = std::string(VYR_BINARY_DIR "/bin/plotsrv --inspect ") + server.JobFile(1, "dat");
    std::FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string shown;
    char line[512];
    while (std::fgets(line, sizeof line, p)) shown += line;
    // pclose returns a wait status, from which WEXITSTATUS takes the exit code of plotsrv.
    EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0) << shown;
    EXPECT_NE(shown.find("FileBody 1: 9000 bytes"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Document.Name: j"), std::string::npos) << shown;
}

TEST_F(PrintConnectionTest, AnEndOfJobNotAcceptedMakesTheCloseFail) {
    Plotsrv server({"--fault", "error@end"});
    ASSERT_TRUE(server.Ok());
    PrinterRec* rec = PrOpen("Plotter", nullptr, "a", "u");
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(PrWrite(rec, "abc", 3), 0);
    ClearNetFailure();
    EXPECT_NE(PrClose(rec), 0);
    EXPECT_EQ(LastNetFailure(), "127.0.0.1:" + std::to_string(server.PrintPort()) +
                                    " refused the end of the job (reply 80 00, expected 80 10)");
}

// The program prints why a job failed: the open's and the close's failures
// have no text of their own.
TEST_F(PrintConnectionTest, AFailedJobSaysWhichServerDidWhat) {
    struct Case {
        const char* fault;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {"refuse@open", 11, " refused the open request (reply 90 00, expected 90 10)\n"},
        {"wrong-code@jobdoc", 11, " refused the job document (reply B1 10, expected B0 10)\n"},
        {"error@end", 12, " refused the end of the job (reply 80 00, expected 80 10)\n"},
    };
    TempDir dir;
    WriteText(dir.File("plan.plt"), Payload(100));
    for (const Case& c : cases) {
        Plotsrv server({"--fault", c.fault});
        ASSERT_TRUE(server.Ok());
        const ProgramResult r = RunProgram(
            {VYR_BINARY_DIR "/bin/vyrprint", "-prynto", "-s", "127.0.0.1", dir.File("plan.plt")}, dir.path());
        EXPECT_EQ(r.status, c.status) << c.fault;
        EXPECT_NE(r.err.find("Version: 202\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("vyrprint: 127.0.0.1:" + std::to_string(server.PrintPort()) + c.reason), std::string::npos)
            << c.fault << ": " << r.err;
    }
}

class ApiOpenFault : public PrintConnectionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ApiOpenFault, TheOpenFailsWithItsMessage) {
    const FaultCase c = GetParam();
    Plotsrv server(c.fault);
    ASSERT_TRUE(server.Ok());
    ::testing::internal::CaptureStderr();
    ClearNetFailure();
    PrinterRec* rec = PrOpenEx("Plotter", "a", "u", nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(rec, nullptr);
    if (rec) PrCloseEx(rec);
    EXPECT_FALSE(ApiLibraryStarted());
    EXPECT_EQ(LastNetFailure(), "127.0.0.1:" + std::to_string(server.ApiPort()) + c.reason);
}

INSTANTIATE_TEST_SUITE_P(Faults, ApiOpenFault,
                         ::testing::Values(FaultCase{"Busy",
                                                     {"--fault", "busy@api-open"},
                                                     "stderr",
                                                     "request  err\n",
                                                     " was busy for the open request (status F3)"},
                                           FaultCase{"Refused",
                                                     {"--fault", "refuse@api-open"},
                                                     "stderr",
                                                     "request  err\n",
                                                     " refused the open request (status EE)"},
                                           FaultCase{"Short",
                                                     {"--fault", "short@api-open"},
                                                     "stderr",
                                                     "read err\n",
                                                     " closed the connection during the open request"},
                                           FaultCase{"Closed",
                                                     {"--fault", "close@api-open"},
                                                     "stderr",
                                                     "read err\n",
                                                     " closed the connection during the open request"}),
                         [](const auto& p) { return p.param.name; });

TEST_F(PrintConnectionTest, ApiJobFailuresAfterTheOpen) {
    {
        Plotsrv server({"--fault", "error@api-end"});
        ASSERT_TRUE(server.Ok());
        PrinterRec* rec = PrOpenEx("Plotter", "a", "u", nullptr);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(PrWriteEx(rec, "abc", 3), 0);
        ClearNetFailure();
        EXPECT_EQ(PrCloseEx(rec), 1);
        EXPECT_EQ(LastNetFailure(),
                  "127.0.0.1:" + std::to_string(server.ApiPort()) + " did not accept the end of the job (status 00)");
    }
    {
        Plotsrv server({"--fault", "close@data:0"});
        ASSERT_TRUE(server.Ok());
        PrinterRec* rec = PrOpenEx("Plotter", "a", "u", nullptr);
        ASSERT_NE(rec, nullptr);
        const std::string data = Payload(1 << 20);
        ::testing::internal::CaptureStderr();
        int rc = 0;
        for (int i = 0; i < 64 && rc == 0; ++i) rc = PrWriteEx(rec, data.data(), data.size());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 1);
        EXPECT_NE(err.find("write err\n"), std::string::npos) << err;
        EXPECT_EQ(PrWriteEx(rec, "x", 1), 1);
        EXPECT_EQ(PrCloseEx(rec), 1);
    }
}

TEST_F(PrintConnectionTest, SinksOpenByDestinationAndWriteFilesWhole) {
    Sink sink;
    // Empty strings count as absent, the same as null, so no destination is left. A path that
    // cannot be created is a different result.
    EXPECT_EQ(OpenSink(nullptr, "", "", "a", "u", 0, &sink), kJobNoDestination);
    EXPECT_EQ(OpenSink(nullptr, nullptr, "/nonexistent-dir/x", "a", "u", 0, &sink), kJobOpenFailed);
    EXPECT_EQ(SinkWrite(nullptr, nullptr, "x", 1, 0), 1);
    TempDir dir;
    WriteText(dir.File("in"), Payload(20000));
    ASSERT_EQ(OpenSink(nullptr, nullptr, dir.File("out").c_str(), "a", "u", 0, &sink), kJobDone);
    std::FILE* in = std::fopen(dir.File("in").c_str(), "rb");
    unsigned long long copied = 0;
    EXPECT_EQ(SinkCopyStream(sink, in, &copied), kJobDone);
    std::fclose(in);
    EXPECT_EQ(copied, 20000u);
    // The sink must be closed before the file is read back, or buffered data could be absent.
    SinkClose(sink);
    EXPECT_EQ(ReadText(dir.File("out")), Payload(20000));
}

TEST_F(PrintConnectionTest, SinkToTheServerCarriesAStream) {
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    // The index selects the protocol, and one server takes both jobs, so the files are those of
    // job 1 and job 2.
    for (int verApi : {0, 1}) {
        Sink sink;
        ASSERT_EQ(OpenSink("Plotter", nullptr, nullptr, "f.dat", "u", verApi, &sink), kJobDone);
        TempDir dir;
        WriteText(dir.File("in"), Payload(50000));
        std::FILE* in = std::fopen(dir.File("in").c_str(), "rb");
        // The count of copied bytes is optional; null is accepted. In packets, 50000 bytes are six
        // full ones and a rest of 872, which has to arrive as well.
        EXPECT_EQ(SinkCopyStream(sink, in, nullptr), kJobDone);
        EXPECT_EQ(SinkFlush(sink), 0);
        std::fclose(in);
        SinkClose(sink);
        EXPECT_EQ(ReadText(server.JobFile(verApi + 1, "dat")), Payload(50000));
    }
}

}  // namespace
