// A data file that another process is still writing while a sender sends it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "jobs_test_support.h"
#include "plotsrv_fixture.h"
#include "submit/jobs/direct_senders.h"
#include "submit/jobs/growing_file.h"
#include "submit/net/sink.h"

namespace {

// Short waits, read once by the senders.
const bool g_fastWaits = ::setenv("VYR_FOLLOW_WAIT_MS", "50", 1) == 0;

constexpr int kChunks = 12;
constexpr int kChunkBytes = 5000;

std::string Chunk(int i) { return std::string(kChunkBytes, static_cast<char>('a' + i % 26)); }

std::string AllChunks() {
    std::string s;
    for (int i = 0; i < kChunks; ++i) s += Chunk(i);
    return s;
}

// Another process appends pieces (by default kChunks pieces, 60 ms apart:
// less than two waits), then closes the file and lives on (the close is
// what counts), or never closes it before the sender gave up.
struct Piece {
    std::string bytes;
    int pauseMs;
};

std::vector<Piece> EvenPieces() {
    std::vector<Piece> pieces;
    for (int i = 0; i < kChunks; ++i) pieces.push_back({Chunk(i), 60});
    return pieces;
}

class Writer {
public:
    Writer(const std::string& path, bool letGo, const std::vector<Piece>& pieces = EvenPieces()) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            const char go = fd >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &go, 1);
            for (std::size_t i = 0; i < pieces.size() && fd >= 0; ++i) {
                (void)!::write(fd, pieces[i].bytes.data(), pieces[i].bytes.size());
                ::usleep(static_cast<useconds_t>(pieces[i].pauseMs) * 1000);
            }
            if (letGo) ::close(fd);
            ::sleep(letGo ? 2 : 3);
            ::_exit(0);
        }
        ::close(ready[1]);
        char go = 'n';
        m_ok = m_pid > 0 && ::read(ready[0], &go, 1) == 1 && go == 'y';
        ::close(ready[0]);
    }
    ~Writer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    bool Ok() const { return m_ok; }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
};

struct GrowCase {
    const char* mode;
    bool letGo;
    int result;
};

class GrowingFileTest : public SenderTest, public ::testing::WithParamInterface<GrowCase> {};

int Send(const char* mode, const std::string& data, const std::string& out, const std::string& settings) {
    if (std::string(mode) == "vyrf2")
        return BuildF2Job(out.c_str(), settings.c_str(), 0, nullptr, nullptr, nullptr, data.c_str(), 5, 0);
    return SendHeaderedFile(nullptr, nullptr, out.c_str(), data.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                            std::string(mode) == "hvbprynto" ? 3 : 4);
}

TEST_P(GrowingFileTest, EveryByteArrivesAndTheSendEndsWithTheWriter) {
    ASSERT_TRUE(g_fastWaits);
    const GrowCase& c = GetParam();
    WriteText(File("grow.plt"), "");
    WriteText(File("job.f2"), "[Job]\n");
    Writer writer(File("grow.plt"), c.letGo);
    ASSERT_TRUE(writer.Ok());
    EXPECT_EQ(Send(c.mode, File("grow.plt"), File("out.bin"), File("job.f2")), c.result);
    const std::string sent = ReadText(File("out.bin"));
    const std::string all = AllChunks();
    ASSERT_GE(sent.size(), all.size());
    EXPECT_EQ(sent.substr(sent.size() - all.size()), all);  // every byte, in order, after any header
    if (std::string(c.mode) == "prynto") {
        EXPECT_EQ(sent.size(), all.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, GrowingFileTest,
                         ::testing::Values(GrowCase{"prynto", true, kJobDone}, GrowCase{"vyrf2", true, kJobDone},
                                           GrowCase{"hvbprynto", true, kJobDone},
                                           GrowCase{"prynto", false, kJobNoFileEntry},
                                           GrowCase{"vyrf2", false, kJobNoFileEntry}),
                         [](const auto& param) {
                             return std::string(param.param.mode) + (param.param.letGo ? "_LetGo" : "_HeldOpen");
                         });

// Over a connection the waits flush what is buffered, so the server sees
// the bytes while the file still grows.
TEST_F(SenderTest, GrowingFileToTheServerArrivesWhole) {
    ASSERT_TRUE(g_fastWaits);
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    WriteText(File("grow.plt"), "");
    Writer writer(File("grow.plt"), true);
    ASSERT_TRUE(writer.Ok());
    EXPECT_EQ(SendHeaderedFile("Plotter1", nullptr, nullptr, File("grow.plt").c_str(), nullptr, nullptr, "u", nullptr,
                               nullptr, 4),
              kJobDone);
    server.JobRecord(1);
    EXPECT_EQ(ReadText(server.JobFile(1, "dat")), AllChunks());
}

// A pause of the writer longer than four waits (but short of thirty)
// flushes what was buffered, so the server has it before the file grows
// again.
TEST_F(SenderTest, WaitsFlushTheConnectionAsKeepAlive) {
    ASSERT_TRUE(g_fastWaits);
    Plotsrv server;
    ASSERT_TRUE(server.Ok());
    WriteText(File("grow.plt"), "");
    Writer writer(File("grow.plt"), true, {{std::string(1000, 'a'), 1000}, {std::string(1000, 'b'), 0}});
    ASSERT_TRUE(writer.Ok());
    EXPECT_EQ(SendHeaderedFile("Plotter1", nullptr, nullptr, File("grow.plt").c_str(), nullptr, nullptr, "u", nullptr,
                               nullptr, 4),
              kJobDone);
    const std::string record = server.JobRecord(1);
    EXPECT_NE(record.find("Packets=1000x2"), std::string::npos) << record;
    EXPECT_EQ(ReadText(server.JobFile(1, "dat")), std::string(1000, 'a') + std::string(1000, 'b'));
}

TEST(WriterLetGo, LeaseAndProcSearchSeeAWriterUntilItCloses) {
    TempDir dir;
    WriteText(dir.File("f"), "x");
    const int reader = ::open(dir.File("f").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(WriterHasLetGo(reader));
    EXPECT_FALSE(WriterSeenInProc(reader));
    const int writer = ::open(dir.File("f").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_FALSE(WriterHasLetGo(reader));
    EXPECT_TRUE(WriterSeenInProc(reader));
    ::close(writer);
    const int another = ::open(dir.File("f").c_str(), O_RDONLY);  // readers do not count
    EXPECT_TRUE(WriterHasLetGo(reader));
    EXPECT_FALSE(WriterSeenInProc(reader));
    ::close(another);
    ::close(reader);
}

// A data file removed while its writer holds it: what was read is sent,
// and the send ends with 13 instead of waiting on.
TEST_F(SenderTest, DataFileRemovedWhileWatchedEndsWith13) {
    ASSERT_TRUE(g_fastWaits);
    WriteText(File("gone.plt"), "abc");
    const int holder = ::open(File("gone.plt").c_str(), O_WRONLY);
    std::thread remover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::unlink(File("gone.plt").c_str());
    });
    EXPECT_EQ(SendHeaderedFile(nullptr, nullptr, File("out.bin").c_str(), File("gone.plt").c_str(), nullptr, nullptr,
                               nullptr, nullptr, nullptr, 4),
              kJobNoFileEntry);
    remover.join();
    ::close(holder);
    EXPECT_EQ(ReadText(File("out.bin")), "abc");
}

}  // namespace
