// The packet protocol: print channel and status channel.
#include <cstdio>
#include <cstring>
#include <memory>

#include "submit/net/job_document.h"
#include "submit/net/socket_helpers.h"
#include "tools/plotsrv/connection.h"
#include "tools/plotsrv/sessions.h"

namespace {

// Larger bodies than any request of the protocols; a peer sending one is cut off.
constexpr std::size_t kMaxBody = 1u << 20;

// A bare four-byte reply without a body. Requests 10, 30 and 41 are answered with their code plus
// 0x80 (90, B0, C1), but the end of a job, 11, is answered with 80.
std::vector<std::uint8_t> Ack(std::uint8_t command) { return {command, 0x10, 0x00, 0x00}; }

struct PrintJob {
    Connection& conn;
    const ServerContext& ctx;
    std::unique_ptr<JobWriter> job;
    std::vector<std::uint8_t> body;
    std::uint64_t dataBytes = 0;

    JobWriter& Job() {
        // Begun on first use, so a connection that closes before sending a header takes no job
        // number and leaves no files.
        if (!job) job = ctx.store->Begin("packet");
        return *job;
    }

    // The data packet's fault: close or stop reading once N bytes came.
    bool DataFault() {
        const Fault* f = conn.FaultAt(FaultPlace::kData);
        // True means go on. The test runs after whole packets: with N = 10000 and packets of 4096
        // bytes, 4096 and 8192 pass and 12288 triggers the fault. Without N it triggers at the
        // first packet.
        if (!f || dataBytes < static_cast<std::uint64_t>(f->arg < 0 ? 0 : f->arg)) return true;
        if (f->kind == FaultKind::kStopReading) conn.StopReading();
        return f->kind != FaultKind::kClose && f->kind != FaultKind::kStopReading;
    }

    bool Handle(const std::uint8_t* header) {
        switch (header[0]) {
        case 0x10: return conn.ReplyPacket(FaultPlace::kOpen, Ack(0x90));
        case 0x30:
            Job().SetDocument(ParseJobDocument(body.data(), body.size()));
            return conn.ReplyPacket(FaultPlace::kJobDoc, Ack(0xB0));
        case 0x11: {
            // A job whose data did not reach the disk is not accepted.
            std::vector<std::uint8_t> reply = Ack(0x80);
            if (!Job().EndOfJob()) reply[1] = 0x00;
            return conn.ReplyPacket(FaultPlace::kEnd, reply);
        }
        default:
            std::fprintf(stderr, "plotsrv: unknown print request %02X\n", header[0]);
            return false;
        }
    }
};

// The header and the body's length; false at the end or for a body too long.
bool ReadHeader(Connection& conn, std::uint8_t* header, std::size_t* length, bool printChannel) {
    if (!conn.Read(header, 4)) return false;
    const std::size_t size = printChannel ? PrintPacketSize(header) : StatusPacketSize(header);
    // A size below 4 wraps around to a huge unsigned number, so this test turns it down as well.
    if (size - 4 > kMaxBody) {
        std::fprintf(stderr, "plotsrv: packet of %zu bytes refused\n", size);
        return false;
    }
    *length = size - 4;
    return true;
}

bool ReadPacket(Connection& conn, std::uint8_t* header, std::vector<std::uint8_t>& body, bool printChannel) {
    std::size_t length = 0;
    if (!ReadHeader(conn, header, &length, printChannel)) return false;
    body.resize(length);
    return body.empty() || conn.Read(body.data(), body.size());
}

// Reads four bytes, low byte first: 02 00 00 00 gives 2. A body that is too short gives 0, which a
// tray request takes as the question for the tray count. The cast keeps the top byte from being
// shifted into the sign bit of an int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (b.size() < at + 4) return 0;
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool HandleStatus(Connection& conn, const ServerContext& ctx, const std::uint8_t* header,
                  const std::vector<std::uint8_t>& body) {
    switch (header[0]) {
    case 0x1A: {
        const std::uint32_t index = Le32(body, 0);
        // The index goes along so that a tray fault with N can be limited to that one tray.
        return conn.ReplyPacket(index == 0 ? FaultPlace::kTrayCount : FaultPlace::kTray, TrayReply(ctx.settings, index),
                                static_cast<long>(index));
    }
    case 0x19: return conn.ReplyPacket(FaultPlace::kStatus, StatusReply(ctx.settings));
    case 0x30: {
        // A body without a page number asks for page 0.
        const unsigned page = body.size() >= 2 ? body[0] | (body[1] << 8) : 0;
        return conn.ReplyPacket(page == 0 ? FaultPlace::kSpec : FaultPlace::kSpec2, SpecReply(ctx.settings, page));
    }
    case 0x41: return conn.ReplyPacket(FaultPlace::kBye, Ack(0xC1));
    default:
        std::fprintf(stderr, "plotsrv: unknown status request %02X\n", header[0]);
        return false;
    }
}

}  // namespace

void ServePrintChannel(UniqueSocket s, const ServerContext& ctx) {
    Connection conn(std::move(s), ctx.faults, ctx.live);
    PrintJob job{conn, ctx, nullptr, {}, 0};
    // Every reply comes after the first packet, which began the job.
    conn.SetSentTap([&job](const std::uint8_t* p, std::size_t n) {
        if (job.job) job.job->Sent(p, n);
    });
    std::uint8_t header[4];
    std::size_t length = 0;
    while (ReadHeader(conn, header, &length, true)) {
        JobWriter& writer = job.Job();
        writer.Wire(header, 4);
        if (header[0] == 0x20) {
            // Data are taken where they arrived: the server keeps up with any sender.
            writer.Packet(length);
            const bool whole = conn.Consume(length, [&](const std::uint8_t* p, std::size_t n) {
                writer.DataBytes(p, n);
                writer.Wire(p, n);
            });
            job.dataBytes += length;
            if (!whole || !job.DataFault()) break;
            continue;
        }
        job.body.resize(length);
        if (length > 0 && !conn.Read(job.body.data(), length)) break;
        writer.Wire(job.body.data(), length);
        if (!job.Handle(header)) break;
    }
}

void ServeStatusChannel(UniqueSocket s, const ServerContext& ctx) {
    Connection conn(std::move(s), ctx.faults, ctx.live);
    std::uint8_t header[4];
    std::vector<std::uint8_t> body;
    while (ReadPacket(conn, header, body, false)) {
        if (!HandleStatus(conn, ctx, header, body)) break;
    }
}
