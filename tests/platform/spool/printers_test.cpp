#include "platform/spool/printers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_fs.h"

using namespace std::string_literals;

namespace {

struct Listed {
    std::string name, server, port;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> Enumerate(DWORD flags, DWORD* error = nullptr) {
    DWORD needed = 0, returned = 0;
    std::vector<Listed> out;
    // Success without a buffer means there is nothing to list, so the result stays empty.
    if (EnumPrinters(flags, nullptr, 2, nullptr, 0, &needed, &returned)) return out;
    if (error) *error = GetLastError();
    // A real failure gives one marker entry, so a test cannot mistake it for an empty list.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {{"<failed>", "", ""}};
    std::vector<BYTE> buffer(needed);
    // One byte short is refused and says again what it needs.
    EXPECT_FALSE(EnumPrinters(flags, nullptr, 2, buffer.data(), needed - 1, &needed, &returned));
    EXPECT_TRUE(EnumPrinters(flags, nullptr, 2, buffer.data(), needed, &needed, &returned));
    const auto* info = reinterpret_cast<const PRINTER_INFO_2*>(buffer.data());
    // The strings are copied because the records' pointers must not be used once the buffer is
    // gone.
    for (DWORD i = 0; i < returned; ++i) out.push_back({info[i].pPrinterName, info[i].pServerName, info[i].pPortName});
    return out;
}

class PrintersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No scheduler: only the printers file counts.
        m_cups = std::make_unique<ScopedEnv>("CUPS_SERVER", m_dir.File("no-cups.sock").c_str());
    }
    // Call this at most once in a test: a second call would build the new override before the old
    // one is destroyed.
    void Use(const std::string& text) {
        WriteText(m_dir.File("printers.ini"), text);
        m_env = std::make_unique<ScopedEnv>("VYR_PRINTERS", m_dir.File("printers.ini").c_str());
    }
    // Declared first, so it is destroyed after the overrides that hold paths inside it.
    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_cups, m_env;
};

TEST_F(PrintersTest, FileOrderFlagsAndRepeatedNames) {
    // "plot" repeats "Plot" in another case and is dropped, keeping port IP_1. Remote, which has a
    // Server, is listed as a connection; Bare has no keys and still counts as local.
    Use("[Plot]\nPort=IP_1\n[Remote]\nServer=\\\\srv\nPort=\\\\srv\\q\n[plot]\nPort=other\n[Bare]\n");
    const DWORD both = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    EXPECT_EQ(Enumerate(both), (std::vector<Listed>{{"Plot", "", "IP_1"}, {"Remote", "\\\\srv", "\\\\srv\\q"}, {"Bare", "", ""}}));
    EXPECT_EQ(Enumerate(PRINTER_ENUM_LOCAL), (std::vector<Listed>{{"Plot", "", "IP_1"}, {"Bare", "", ""}}));
    EXPECT_EQ(Enumerate(PRINTER_ENUM_CONNECTIONS), (std::vector<Listed>{{"Remote", "\\\\srv", "\\\\srv\\q"}}));
}

TEST_F(PrintersTest, NoPrintersIsAnEmptyListNotAFailure) {
    // Starting at 7 shows that the call itself writes the zero count.
    DWORD needed = 7, returned = 7;
    {
        ScopedEnv none("VYR_PRINTERS", nullptr);
        EXPECT_TRUE(EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
        EXPECT_EQ(returned, 0u);
    }
    ScopedEnv missing("VYR_PRINTERS", m_dir.File("absent.ini").c_str());
    EXPECT_TRUE(EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(returned, 0u);
}

TEST_F(PrintersTest, UnreadableFileAndOtherLevelsFail) {
    // A directory is present but cannot be read as a file, so it fails where an absent file gives
    // an empty list.
    ScopedEnv dir("VYR_PRINTERS", m_dir.path().c_str());
    DWORD error = 0;
    EXPECT_EQ(Enumerate(PRINTER_ENUM_LOCAL, &error), (std::vector<Listed>{{"<failed>", "", ""}}));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

// A printers file that holds no settings lists no printers: the null device
// quietly, a device, a FIFO whose writer never closes it, or a file past the
// limit with a line that names it; none is read to its end.
TEST_F(PrintersTest, FilesThatHoldNoSettingsListNoPrinters) {
    const std::string fifo = m_dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "[Plot]\n", 7), 7);
    WriteText(m_dir.File("empty.ini"), "");
    WriteText(m_dir.File("big.ini"), "[Plot]\n");
    std::filesystem::resize_file(m_dir.File("big.ini"), (1u << 20) + 1);
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/null", ""},
        {m_dir.File("empty.ini"), ""},
        {"/dev/zero", "VYR_PRINTERS: /dev/zero: a printers file must be a regular file; it is taken as empty\n"},
        {fifo, "VYR_PRINTERS: " + fifo + ": a printers file must be a regular file; it is taken as empty\n"},
        {m_dir.File("big.ini"),
         "VYR_PRINTERS: " + m_dir.File("big.ini") + ": a printers file is at most 1 MiB; it is taken as empty\n"},
    };
    for (const auto& [file, message] : cases) {
        ScopedEnv env("VYR_PRINTERS", file.c_str());
        DWORD needed = 7, returned = 7;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned)) << file;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), message);
        EXPECT_EQ(returned, 0u) << file;
    }
    ::close(writer);
}

TEST_F(PrintersTest, JunkFileGivesWhatItsSectionsSay) {
    // The s suffix keeps the leading zero byte in the text. "[A" names a printer even without its
    // closing bracket, while "[]" adds none.
    Use("\x00\xfe\xff\n[A\n[]\nPort=x\n[\x01]\nPort\n==\n"s);
    const auto list = Enumerate(PRINTER_ENUM_LOCAL);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "A");
    EXPECT_EQ(list[1].name, "\x01");
}

}  // namespace
