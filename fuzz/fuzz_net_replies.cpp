// The print server's replies as the submitter reads them: the packet
// framing of a stream of replies, every reply body parser, the folder text,
// and the API status record. Any bytes give a result; none is read outside
// its reply.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "submit/net/reply_parsers.h"
#include "submit/net/socket_helpers.h"

namespace {

void ParseBody(const std::uint8_t* body) {
    std::string a, b;
    (void)TrayCountOf(body);
    TrayTextsOf(body, &a, &b);
    if (a.size() > 31 || b.size() > 31) __builtin_trap();
    (void)StatusTextOf(body);
    const SpecPage first = SpecPageOf(body, true);
    (void)FolderLines(first.folderText);
    (void)FolderLines(SpecPageOf(body, false).folderText);
}

// The stream as replies arrive on a socket, read packet by packet.
void ReadStream(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    for (std::size_t at = 0; at < size;) {
        const ssize_t n = ::write(fds[1], data + at, size - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    unsigned char buffer[kMaxRecvPacket];
    for (int i = 0; i < 1024; ++i) {
        std::memset(buffer, 0, sizeof buffer);
        if (RecvPacket(fds[0], buffer) != kPacketOk) break;
        ParseBody(buffer + 4);
    }
    ::close(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<std::uint8_t> record(kLpstatRecordSize, 0);
    if (size > 0) std::memcpy(record.data(), data, std::min(size, record.size()));
    const LpstatInfo info = LpstatOf(record.data());
    if (info.programs.size() > kLpstatMaxPrograms) __builtin_trap();
    (void)SpecTextEx(info);
    (void)FolderLines(std::string_view(reinterpret_cast<const char*>(data), size));
    ReadStream(data, size);
    return 0;
}
