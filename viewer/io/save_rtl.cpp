// The RTL header carries the length of the coded data, so the data are
// collected first: up to 4 MiB in memory, the rest in a spill file in the
// temporary folder. The spill file is created exclusively and unlinked at
// once, so it is gone however the save ends.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/paths.h"
#include "codecs/formats/rtl_layout.h"
#include "viewer/io/save_mmr.h"
#include "viewer/io/save_writers.h"

namespace {

constexpr std::size_t kMemoryPart = std::size_t{4} << 20;
constexpr std::size_t kCopyPiece = std::size_t{4} << 20;
// A variable, so that SetRtlMemoryLimitForTest can change it; Keep reads it on each call.
std::size_t g_memoryLimit = kMemoryPart;

// Tries the temporary folder first, then the current directory. After the unlink the descriptor
// alone keeps the file alive, so closing it frees the space. An empty UniqueFd means that neither
// folder worked.
UniqueFd CreateSpill() {
    for (const std::string& dir : {GetTempDirectory(), std::string(".")}) {
        std::string path;
        UniqueFd fd = CreateTempFile(dir, "RTLtmp", &path);
        if (fd) {
            ::unlink(path.c_str());
            return fd;
        }
    }
    return UniqueFd();
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is repeated; a result of 0 counts as a failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Nothing reaches the target before Finish: the coded rows gather through Keep, and Finish then
// writes prologue, memory part, spilled part and trailer in that order.
class RtlRowWriter : public RowWriter {
public:
    bool Start(SaveTarget& target, std::int32_t width, std::int32_t height, std::int32_t resolution) override {
        m_file = target.Stream();
        if (m_file == nullptr || resolution <= 0) return false;
        m_width = width;
        m_height = height;
        m_resolution = resolution;
        return m_coder.Start(width);
    }
    bool AddRow(const std::uint8_t* row, std::size_t) override {
        return m_coder.Code(row, [&](const std::uint8_t* p, std::size_t n) { return Keep(p, n); });
    }
    bool Finish() override {
        // The closing block goes through Keep too and must do so before the prologue is built,
        // because m_coded has to include it.
        if (!m_coder.Finish([&](const std::uint8_t* p, std::size_t n) { return Keep(p, n); })) return false;
        const std::string prologue = RtlPrologue(
            {m_width, m_height, m_resolution, static_cast<long long>(m_coded), RtlWidthOrder::LeastSignificantFirst});
        return Put(prologue.data(), prologue.size()) && Put(m_memory.data(), m_memory.size()) && CopySpill() &&
               Put(kRtlTrailer.data(), kRtlTrailer.size());
    }

private:
    bool Put(const void* p, std::size_t n) { return n == 0 || std::fwrite(p, 1, n, m_file) == n; }

    bool Keep(const std::uint8_t* p, std::size_t n) {
        m_coded += n;
        // The inner min stops the subtraction from wrapping when more is held than the limit
        // allows. With a limit of 10, 8 bytes held and 5 arriving, room is 2: 2 bytes go to memory
        // and 3 to the spill file. Room is 0 from then on, so memory followed by spill file stays
        // the right order.
        const std::size_t room = g_memoryLimit - std::min(g_memoryLimit, m_memory.size());
        const std::size_t here = std::min(room, n);
        try {
            m_memory.insert(m_memory.end(), p, p + here);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (here == n) return true;
        // Created at the first overflow, so a page that fits in memory opens no spill file.
        if (!m_spill) m_spill = CreateSpill();
        if (!m_spill || !WriteAll(m_spill.Get(), p + here, n - here)) return false;
        m_spilled += n - here;
        return true;
    }

    // pread takes its own offset, so the file position that WriteAll left at the end does not
    // matter. Short reads are continued; reading 0 bytes while some are still due fails the save.
    bool CopySpill() {
        if (m_spilled == 0) return true;
        std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kCopyPiece]);
        if (piece == nullptr) return false;
        off_t at = 0;
        for (std::size_t left = m_spilled; left > 0;) {
            const std::size_t want = std::min(left, kCopyPiece);
            const ssize_t got = ::pread(m_spill.Get(), piece.get(), want, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || !Put(piece.get(), static_cast<std::size_t>(got))) return false;
            at += got;
            left -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Borrowed: the SaveTarget owns the stream and closes it.
    std::FILE* m_file = nullptr;
    MmrRowCoder m_coder;
    std::vector<std::uint8_t> m_memory;
    UniqueFd m_spill;
    std::size_t m_coded = 0;
    std::size_t m_spilled = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_resolution = 0;
};

}  // namespace

void SetRtlMemoryLimitForTest(std::size_t bytes) { g_memoryLimit = bytes; }

bool SaveRtl(const PageImage& page, SaveTarget& target) {
    RtlRowWriter writer;
    return WritePageRows(page, writer, target, page.resolution > 0 ? page.resolution : 400);
}
