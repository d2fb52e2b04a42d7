// Our sockets in the Winsock shape: the error numbers the messages print,
// host resolution, the start/stop counter and the movable ports.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>

#include "platform/net/net.h"
#include "test_fs.h"

namespace {

TEST(WsaErrors, ErrnoValuesGiveWinsockNumbers) {
    // EPIPE shares 10054 with ECONNRESET, so a send to a closed peer reads as a reset connection,
    // and 0 stays 0 so that success is not turned into an error.
    const std::pair<int, int> cases[] = {
        {EWOULDBLOCK, 10035}, {EAGAIN, 10035},      {ECONNREFUSED, 10061}, {ECONNRESET, 10054},
        {EPIPE, 10054},       {ETIMEDOUT, 10060},   {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
        {ENOTSOCK, 10038},    {EADDRINUSE, 10048},  {EINTR, 10004},        {0, 0},
    };
    for (const auto& [err, code] : cases) EXPECT_EQ(WsaErrorFromErrno(err), code) << err;
}

TEST(ResolveHost, DottedFirstThenByName) {
    HostAddress a;
    int length = 0;
    ASSERT_EQ(ResolveHost("10.1.2.3", &a, &length), ResolveStatus::kOk);
    // inet_addr gives the address in network byte order, so HostAddress must hold it in that order
    // too.
    EXPECT_EQ(a.address, ::inet_addr("10.1.2.3"));
    // localhost may list ::1 first; the IPv4 address is the one taken.
    ASSERT_EQ(ResolveHost("localhost", &a, &length), ResolveStatus::kOk);
    EXPECT_EQ(a.address, ::inet_addr("127.0.0.1"));
    EXPECT_EQ(ResolveHost("no-such-host.invalid", &a, &length), ResolveStatus::kNotFound);
    // The resolver decides which lookup error an unknown name gives, so any value from
    // WSAHOST_NOT_FOUND through WSANO_DATA is accepted.
    EXPECT_GE(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_LE(WSAGetLastError(), WSANO_DATA);
}

TEST(WsaStartup, CountsStartsAndStops) {
    WSADATA data{};
    ASSERT_EQ(WSAStartupCount(), 0);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    // A refused version is not counted: 2.2 and 1.1 raise the count to 2, 0.9 leaves it there, so
    // the third WSACleanup below is the one that fails.
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartupCount(), 2);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSAStartupCount(), 0);
}

TEST(Ports, DefaultsAndTheEnvironment) {
    // 0 and 65536 lie just outside the valid port range and 12x has trailing text, so they give
    // the default 7235, as do an unset and an empty variable.
    const struct {
        const char* value;
        unsigned short expected;
    } cases[] = {{nullptr, 7235}, {"", 7235}, {"9100", 9100}, {"0", 7235}, {"65536", 7235}, {"12x", 7235}};
    for (const auto& c : cases) {
        ScopedEnv status("VYR_PORT_STATUS", c.value);
        EXPECT_EQ(PortStatus(), c.expected) << (c.value ? c.value : "unset");
    }
    ScopedEnv print("VYR_PORT_PRINT", nullptr);
    ScopedEnv api("VYR_PORT_API", "18000");
    EXPECT_EQ(PortPrint(), 7236);
    EXPECT_EQ(PortApi(), 18000);
}

}  // namespace
