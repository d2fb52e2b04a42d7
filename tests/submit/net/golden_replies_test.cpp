// The status, specification and status-record replies of one fixed printer,
// written out byte by byte. plotsrv must send exactly these bytes and
// vyrprint's readers must take the printer's state from exactly these bytes;
// neither side is checked against the other's layout, so a wrong offset on
// either side fails here.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plotsrv_fixture.h"
#include "submit/net/reply_parsers.h"

namespace {

constexpr char kPrinter[] =
    "[Status]\nText=Ready to plot\nRoll1=A0 Plain|914mm\nRoll2=A1 Bond|594mm\nTrays=2\n"
    "[Spec]\nModel=MODEL-06\nRolls=2\nManualFeed=1\nPage1=Folder=FX\\nFolderMode1=Fan\\n\n"
    "Page2=FolderMode2=Roll\\n\nModelCode=0x10A\nFolderType=5\nProgram1=Fan fold\nProgram2=Cross\n";

// Bytes at a place of a reply; every byte no run names is zero.
struct Run {
    std::size_t at;
    std::string bytes;
};

Run Hex(std::size_t at, const char* hex) {
    std::string bytes;
    for (const char* p = hex; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return {at, bytes};
}

Run Text(std::size_t at, const char* text) { return {at, text}; }

enum class Port { kStatus, kApi };

struct Golden {
    const char* name;
    Port port;
    Run request;
    std::size_t size;
    std::vector<Run> reply;
    // What vyrprint reads from the reply (null: it only looks at the code).
    std::function<void(const std::vector<std::uint8_t>&)> read;
};

std::vector<std::uint8_t> Bytes(std::size_t size, const std::vector<Run>& runs) {
    std::vector<std::uint8_t> out(size, 0);
    for (const Run& r : runs) std::memcpy(out.data() + r.at, r.bytes.data(), r.bytes.size());
    return out;
}

// A status-channel body as vyrprint reads it: in a zero-cleared area.
std::vector<std::uint8_t> BodyArea(const std::vector<std::uint8_t>& packet) {
    std::vector<std::uint8_t> area(kReplyBodyArea, 0);
    std::memcpy(area.data(), packet.data() + 4, std::min(packet.size() - 4, area.size()));
    return area;
}

const Golden kReplies[] = {
    {"TrayCount",
     Port::kStatus,
     Hex(0, "1A 00 04 00 00 00 00 00"),
     8,
     {Hex(0, "9A 10 04 00 02")},
     [](const auto& r) { EXPECT_EQ(TrayCountOf(BodyArea(r).data()), 2u); }},
    {"SecondTray",
     Port::kStatus,
     Hex(0, "1A 00 04 00 02 00 00 00"),
     68,
     {Hex(0, "9A 10 40 00"), Text(4, "A1 Bond"), Text(36, "594mm")},
     [](const auto& r) {
         std::string text1, text2;
         TrayTextsOf(BodyArea(r).data(), &text1, &text2);
         EXPECT_EQ(text1, "A1 Bond");
         EXPECT_EQ(text2, "594mm");
     }},
    {"TrayBeyondTheRolls", Port::kStatus, Hex(0, "1A 00 04 00 03 00 00 00"), 4, {Hex(0, "9A 00 00 00")}, nullptr},
    {"Status",
     Port::kStatus,
     Hex(0, "19 00 00 00"),
     18,
     {Hex(0, "99 10 0E 00"), Text(4, "Ready to plot")},
     [](const auto& r) { EXPECT_EQ(StatusTextOf(BodyArea(r).data()), "Ready to plot"); }},
    {"SpecFirstPage",
     Port::kStatus,
     Hex(0, "30 00 04 00 00 00 09 04"),
     256,
     {Hex(0, "B0 10 FC 00"), Text(4, "MODEL-06"), Hex(36, "02 03 00 00 00"), Text(41, "Folder=FX\nFolderMode1=Fan\n"),
      Hex(255, "01")},
     [](const auto& r) {
         const SpecPage page = SpecPageOf(BodyArea(r).data(), true);
         EXPECT_EQ(page.model, "MODEL-06");
         EXPECT_EQ(page.rollCount, 2);
         EXPECT_EQ(page.flags, 3u);
         EXPECT_EQ(page.folderText, "Folder=FX\nFolderMode1=Fan\n");
         EXPECT_TRUE(page.more);
     }},
    {"SpecLastPage",
     Port::kStatus,
     Hex(0, "30 00 04 00 01 00 09 04"),
     256,
     {Hex(0, "B1 10 FC 00"), Text(4, "FolderMode2=Roll\n")},
     [](const auto& r) {
         const SpecPage page = SpecPageOf(BodyArea(r).data(), false);
         EXPECT_EQ(page.folderText, "FolderMode2=Roll\n");
         EXPECT_FALSE(page.more);
     }},
    {"SpecBeyondThePages", Port::kStatus, Hex(0, "30 00 04 00 02 00 09 04"), 4, {Hex(0, "B1 00 00 00")}, nullptr},
    // The first block, the 4632-byte record from byte 8, the closing block.
    {"StatusRecord",
     Port::kApi,
     Hex(0, "19 00 00 00 00 00 00 00"),
     8 + 4632 + 8,
     {Hex(0, "19 00 00 00"), Hex(8 + 4, "0A 01 00 00"), Text(8 + 48, "Ready to plot"), Hex(8 + 176, "02 00 00 00"),
      Text(8 + 180, "A0 Plain"), Text(8 + 212, "914mm"), Text(8 + 268, "A1 Bond"), Text(8 + 300, "594mm"),
      Hex(8 + 621, "05"), Hex(8 + 628, "02 00 00 00"), Text(8 + 632, "Fan fold"), Text(8 + 672, "Cross"),
      Hex(8 + 4632, "19 00 FA 00")},
     [](const auto& r) {
         const LpstatInfo info = LpstatOf(r.data() + 8);
         EXPECT_EQ(info.modelCode, 0x10Au);
         EXPECT_EQ(info.statusText, "Ready to plot");
         EXPECT_EQ(info.rollCount, 2);
         EXPECT_EQ(info.rollText1[0], "A0 Plain");
         EXPECT_EQ(info.rollText2[0], "914mm");
         EXPECT_EQ(info.rollText1[1], "A1 Bond");
         EXPECT_EQ(info.rollText2[1], "594mm");
         EXPECT_EQ(info.rollText1[2], "");
         EXPECT_EQ(info.folderType, 5);
         EXPECT_EQ(info.programs, (std::vector<std::string>{"Fan fold", "Cross"}));
     }},
};

class GoldenReply : public ::testing::TestWithParam<Golden> {};

// Reads n bytes, waiting at most 5 s for each piece.
std::vector<std::uint8_t> ReadExactly(int fd, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) break;
        const ssize_t k = ::recv(fd, out.data() + got, n - got, 0);
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
    }
    out.resize(got);
    return out;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendRun(int fd, const Run& r) {
    return ::send(fd, r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(r.bytes.size());
}

TEST_P(GoldenReply, PlotsrvSendsTheseBytes) {
    const Golden& g = GetParam();
    TempDir dir;
    WriteText(dir.File("printer.ini"), kPrinter);
    Plotsrv server({"--settings", dir.File("printer.ini")});
    ASSERT_TRUE(server.Ok());
    const Fd conn{Connect(g.port == Port::kApi ? server.ApiPort() : server.StatusPort())};
    const int fd = conn.fd;
    ASSERT_GE(fd, 0);
    if (g.port == Port::kApi) {
        ASSERT_TRUE(SendRun(fd, Hex(0, "04 00 00 00 00 00 00 00")));
        EXPECT_EQ(ReadExactly(fd, 8), Bytes(8, {Hex(0, "04 00 F0 00")}));
    }
    ASSERT_TRUE(SendRun(fd, g.request));
    const std::vector<std::uint8_t> got = ReadExactly(fd, g.size);
    const std::vector<std::uint8_t> want = Bytes(g.size, g.reply);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(static_cast<int>(got[i]), static_cast<int>(want[i])) << "byte " << i;
}

TEST(GoldenReplies, VyrprintReadsThePrinterFromTheseBytes) {
    for (const Golden& g : kReplies) {
        SCOPED_TRACE(g.name);
        if (g.read) g.read(Bytes(g.size, g.reply));
    }
}

INSTANTIATE_TEST_SUITE_P(FixedPrinter, GoldenReply, ::testing::ValuesIn(kReplies),
                         [](const auto& p) { return p.param.name; });

}  // namespace
