// The API protocol on its one port: print jobs and the status record.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "submit/net/socket_helpers.h"
#include "tools/plotsrv/connection.h"
#include "tools/plotsrv/sessions.h"

namespace {

struct ApiSession {
    Connection& conn;
    const ServerContext& ctx;
    std::unique_ptr<JobWriter> job;
    std::uint64_t dataBytes = 0;
    // What moved before the job began (the open, a status request): the
    // job's wire log starts with it; a connection without a job drops it.
    std::vector<std::uint8_t> earlyWire, earlySent;

    JobWriter& Job() {
        if (!job) {
            job = ctx.store->Begin("api");
            job->Wire(earlyWire.data(), earlyWire.size());
            job->Sent(earlySent.data(), earlySent.size());
        }
        return *job;
    }

    void Wire(const unsigned char* raw) {
        if (job)
            job->Wire(raw, kApiBlockSize);
        else
            earlyWire.insert(earlyWire.end(), raw, raw + kApiBlockSize);
    }
    void Sent(const std::uint8_t* p, std::size_t n) {
        if (job)
            job->Sent(p, n);
        else
            earlySent.insert(earlySent.end(), p, p + n);
    }

    // n bytes of job data, read in pieces; false when the connection ends.
    bool Data(std::uint32_t n) {
        Job().Packet(n);
        const Fault* f = conn.FaultAt(FaultPlace::kData);
        // A fault without an argument has -1 and so acts before the first data byte; with no fault
        // the limit is never reached.
        const std::uint64_t limit = f ? static_cast<std::uint64_t>(f->arg < 0 ? 0 : f->arg) : UINT64_MAX;
        while (n > 0) {
            // With a limit of 1000 and a packet of 1500, 1000 bytes are taken and the fault acts
            // on the next turn. A packet ending exactly at 1000 still succeeds, and the fault
            // waits for the next one. Kinds other than these two have no effect on data.
            if (dataBytes >= limit) {
                if (f->kind == FaultKind::kStopReading) conn.StopReading();
                if (f->kind == FaultKind::kClose || f->kind == FaultKind::kStopReading) return false;
            }
            // Up to the fault's limit at a time, taken where the bytes arrived.
            const std::uint64_t room = dataBytes < limit ? limit - dataBytes : n;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
            JobWriter& writer = Job();
            if (!conn.Consume(take, [&](const std::uint8_t* p, std::size_t k) {
                    writer.DataBytes(p, k);
                    writer.Wire(p, k);
                }))
                return false;
            dataBytes += take;
            n -= static_cast<std::uint32_t>(take);
        }
        return true;
    }

    // Short cuts the record, a wrong code spoils the block after it; the
    // other faults act on the first reply block.
    bool Lpstat() {
        using R = Connection::Replied;
        const Fault* f = conn.FaultAt(FaultPlace::kLpstat);
        const bool inRecord = f && (f->kind == FaultKind::kShort || f->kind == FaultKind::kWrongCode);
        // A fault meant for the record must not touch this block, so it is sent under kAny, where
        // FaultAt finds nothing that ParseFault can produce.
        const R first = conn.ReplyBlock(inRecord ? FaultPlace::kAny : FaultPlace::kLpstat, 0x19, 0x00, 0x00);
        if (first == R::kEnded) return false;
        // The altered status takes the place of the record: none is sent, but the connection goes
        // on with the next block.
        if (first == R::kAltered) return true;
        const auto record = LpstatRecordBytes(ctx.settings);
        if (inRecord && f->kind == FaultKind::kShort) {
            // Without a usable argument a quarter of the record is sent. An argument as large as
            // the record would cut nothing and counts as unusable.
            const std::size_t keep = f->arg >= 0 && static_cast<std::size_t>(f->arg) < record.size()
                                         ? static_cast<std::size_t>(f->arg) : record.size() / 4;
            conn.Write(record.data(), keep);
            return false;
        }
        if (!conn.Write(record.data(), record.size())) return false;
        // A short record has returned above, so inRecord can only mean a wrong code here.
        const std::uint8_t last = inRecord ? 0x00 : 0xFA;
        return conn.ReplyBlock(FaultPlace::kAny, 0x19, 0x00, last) != R::kEnded;
    }

    bool Handle(const ApiBlock& b) {
        using R = Connection::Replied;
        if (b.command == 0x04) return conn.ReplyBlock(FaultPlace::kApiOpen, 0x04, 0x00, 0xF0) != R::kEnded;
        if (b.command == 0x11 && b.subCommand == 0xF5) return Data(b.value);
        if (b.command == 0x11 && b.subCommand == 0xF6) {
            // A job whose data did not reach the disk is answered as a server error.
            const std::uint8_t status = Job().EndOfJob() ? 0xFA : 0xE0;
            return conn.ReplyBlock(FaultPlace::kApiEnd, 0x11, 0xF6, status) != R::kEnded;
        }
        if (b.command == 0x19) return Lpstat();
        if (b.command == 0x0F) return false;
        std::fprintf(stderr, "plotsrv: unknown API command %02X %02X\n", b.command, b.subCommand);
        return false;
    }
};

}  // namespace

void ServeApi(UniqueSocket s, const ServerContext& ctx) {
    Connection conn(std::move(s), ctx.faults, ctx.live);
    ApiSession session{conn, ctx, nullptr, 0, {}, {}};
    conn.SetSentTap([&session](const std::uint8_t* p, std::size_t n) { session.Sent(p, n); });
    unsigned char raw[kApiBlockSize];
    while (conn.Read(raw, sizeof raw)) {
        const ApiBlock block = DecodeApiBlock(raw);
        session.Wire(raw);
        if (!session.Handle(block)) break;
    }
}
