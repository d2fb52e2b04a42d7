// Decoding shared out: the lines of a coding depend each on the one before,
// so one thread decodes them all to changing elements, batch by batch, and
// the others paint the batches into the rows. Painting and the page faults
// of a fresh page are most of the cost beside the decoding.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/base/parallel.h"
#include "viewer/codec/mmr_codec.h"
#include "viewer/codec/mmr_state.h"

namespace {

constexpr std::int32_t kBatchRows = 128;
// Below this many lines one thread decodes and paints: the painter's start
// and the hand-overs cost more than they save.
constexpr std::int32_t kMinSharedLines = 4 * kBatchRows;
// One line decoder feeds the painters, and one painter keeps up with it:
// a second one only adds hand-overs (one-strip pages at 14400 pixels load
// slower with three painters than with one).
constexpr int kMaxPainters = 1;
// Entries a batch is given for a row on average: drawings have far fewer
// changes, and a batch ends early when a worst-case line no longer fits.
constexpr std::size_t kEntriesPerRow = 512;

// Consecutive lines as their changing elements, one after another, each
// followed by its sentinels.
struct Batch {
    std::unique_ptr<std::int32_t[]> changes;
    std::size_t capacity = 0;
    std::int32_t starts[kBatchRows] = {};  // where each line's entries begin
    std::int32_t firstRow = 0;
    std::int32_t rows = 0;
};

// Batches go round: the decoder fills a free one and queues it, a painter
// takes the oldest queued one and frees it when its rows are painted. A
// batch is free or queued, never both, so both lists are sized once and
// nothing allocates while the threads run.
class BatchRing {
public:
    // False when there is no memory for them.
    bool Make(std::size_t batches, std::size_t capacity) {
        try {
            m_batches.resize(batches);
            m_free.reserve(batches);
            m_queued.resize(batches);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (Batch& b : m_batches) {
            b.changes.reset(new (std::nothrow) std::int32_t[capacity]);
            if (!b.changes) return false;
            b.capacity = capacity;
            m_free.push_back(&b);
        }
        return true;
    }

    // A free batch; when none is free, the oldest queued one (queued set),
    // which the caller paints before it fills it again: the decoder never
    // waits for a painter that has no core to run on.
    Batch* TakeFree(bool& queued) {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [&] { return !m_free.empty() || m_queuedCount > 0; });
        queued = m_free.empty();
        if (queued) return PopQueued();
        Batch* b = m_free.back();
        m_free.pop_back();
        return b;
    }
    void Queue(Batch* b) {
        {
            std::lock_guard lock(m_mutex);
            m_queued[(m_queuedAt + m_queuedCount++) % m_queued.size()] = b;
        }
        m_filled.notify_one();
    }
    void GiveBack(Batch* b) {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(b);
        }
        m_freed.notify_one();
    }
    // The oldest queued batch, or null once the decoder is done and none is left.
    Batch* TakeQueued() {
        std::unique_lock lock(m_mutex);
        m_filled.wait(lock, [&] { return m_queuedCount > 0 || m_closed; });
        return m_queuedCount == 0 ? nullptr : PopQueued();
    }
    void Close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_filled.notify_all();
    }

private:
    Batch* PopQueued() {
        Batch* b = m_queued[m_queuedAt];
        m_queuedAt = (m_queuedAt + 1) % m_queued.size();
        --m_queuedCount;
        return b;
    }

    std::vector<Batch> m_batches;
    std::vector<Batch*> m_free;
    std::vector<Batch*> m_queued;  // a circle in the order filled, from m_queuedAt
    std::size_t m_queuedAt = 0;
    std::size_t m_queuedCount = 0;
    bool m_closed = false;
    std::mutex m_mutex;
    // One waiter woken per batch: only the decoder waits for a free one,
    // and one painter is enough for a queued one.
    std::condition_variable m_freed;
    std::condition_variable m_filled;
};

}  // namespace

std::int32_t MmrDecoder::DecodeRowsShared(std::uint8_t* rows, std::int32_t count, const MmrRowFormat& format,
                                          int workers) {
    const std::size_t rowBytes = static_cast<std::size_t>(m_rowBytes);
    if (workers < 2 || !m_decoding || m_ended || count < 0 || rows == nullptr || format.stride < rowBytes)
        return DecodeRows(rows, count, format);
    count = std::min(count, RowsLeft());
    if (count < kMinSharedLines) return DecodeRows(rows, count, format);

    const std::size_t lineRoom = mmr::ChangeCapacity(m_width);
    const std::size_t capacity = std::max(kBatchRows * kEntriesPerRow, 2 * lineRoom);
    const auto painters = static_cast<std::size_t>(std::min(workers - 1, kMaxPainters));
    BatchRing ring;
    if (!ring.Make(2 * painters + 2, capacity)) return DecodeRows(rows, count, format);

    const std::int32_t width = m_width;
    const auto paintBatch = [&](const Batch* b) {
        for (std::int32_t k = 0; k < b->rows; ++k)
            mmr::PaintRow(rows + static_cast<std::size_t>(b->firstRow + k) * format.stride,
                          b->changes.get() + b->starts[k], width, rowBytes, format);
    };
    const auto paint = [&] {
        while (Batch* b = ring.TakeQueued()) {
            paintBatch(b);
            ring.GiveBack(b);
        }
    };
    WorkerGroup group;
    for (std::size_t i = 0; i < painters; ++i)
        if (!group.Start(paint)) break;
    if (group.Started() == 0) return DecodeRows(rows, count, format);

    // The reference of each batch's first line is a copy in the run's own
    // lines, where a later call goes on from: the batch it came from may be
    // painted and refilled meanwhile.
    mmr::Stream in{m_data, m_window, m_windowBits};
    const std::int32_t* ref = m_lines[(m_linesDecoded & 1) ^ 1].get();
    std::int32_t done = 0;
    m_errorLine = -1;
    bool failed = false;
    while (done < count && !m_ended) {
        bool queued = false;
        Batch* b = ring.TakeFree(queued);
        if (queued) paintBatch(b);
        b->firstRow = done;
        b->rows = 0;
        std::size_t at = 0;
        while (b->rows < kBatchRows && done < count && b->capacity - at >= lineRoom) {
            std::int32_t* cur = b->changes.get() + at;
            const mmr::LineEnd r = mmr::DecodeLine(in, m_dataEnd, ref, cur, width, m_scratch.get(), rowBytes);
            if (r != mmr::LineEnd::Done) {
                m_ended = true;
                if (r == mmr::LineEnd::Error) {
                    m_errorLine = done;
                    failed = true;
                }
                break;
            }
            b->starts[b->rows++] = static_cast<std::int32_t>(at);
            at += static_cast<std::size_t>(mmr::ChangeCount(cur, width) + mmr::kSentinels);
            ref = cur;
            ++done;
            ++m_linesDecoded;
        }
        if (b->rows == 0) {
            ring.GiveBack(b);
            break;
        }
        std::int32_t* carry = m_lines[(m_linesDecoded & 1) ^ 1].get();
        std::memcpy(carry, ref, static_cast<std::size_t>(mmr::ChangeCount(ref, width) + mmr::kSentinels) * sizeof *ref);
        ref = carry;
        ring.Queue(b);
    }
    ring.Close();
    group.Join();
    m_data = in.p;
    m_window = in.window;
    m_windowBits = in.bits;
    return failed ? -1 : done;
}
