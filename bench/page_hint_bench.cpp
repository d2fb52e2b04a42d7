// The page buffer's huge-page hint, with memory free and with free memory
// in pieces: a one-strip 14400 x 40000 Group 4 drawing (72 MB of rows)
// decoded by the previewer's MMR decoder into a freshly mapped buffer, as
// LoadPage decodes a page vyrscan wrote, in interleaved pairs. The buffer
// has MADV_HUGEPAGE or no hint, and is faulted in by the decoding thread
// alone (as LoadPage does) or also by three threads ahead of it
// (bench/prefault_ahead.h). Ratio = the row's way / no hint, decoded alone.
//
// "--fragment MB" first maps MB of memory, touches it and gives back every
// other 4 KiB page. "--squeeze" does that with the memory the kernel says
// is available (free, and caches it can drop) but 6 GB, takes what is left
// of the free 2 MiB blocks as huge pages, and holds every run's buffer, so
// that a huge page must be reclaimed or compacted first, as when stress-ng
// --vm holds most of the memory; the row says how many 2 MiB blocks were
// free (/proc/buddyinfo) before and after the pieces. The pieces are held
// until the end.
//
//   page_hint_bench [--fragment MB | --squeeze]   (VYR_BENCH_PAIRS pairs, default 9)
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/compare_row.h"
#include "bench/fresh_buffer.h"
#include "bench/prefault_ahead.h"
#include "drawgen/drawgen.h"
#include "viewer/codec/mmr_codec.h"

namespace {

constexpr int kWidth = 14400;
constexpr int kHeight = 40000;
constexpr std::size_t kRowBytes = kWidth / 8;
constexpr int kHelpers = 3;
// What --squeeze leaves to the rest of the machine: others build here too.
constexpr std::size_t kLeaveMb = 6144;

// The page coded by our encoder, band by band.
std::vector<std::uint8_t> CodedPage() {
    const drawgen::DrawingGenerator gen({kWidth, kHeight, 400, 1});
    constexpr int kBand = 512;
    std::vector<std::uint8_t> band(gen.Stride() * kBand);
    std::vector<std::uint8_t> coded;
    MmrEncodeStart(kWidth);
    for (int y = 0; y < kHeight; y += kBand) {
        const int rows = std::min(kBand, kHeight - y);
        gen.RenderRows(y, rows, band.data(), gen.Stride());
        std::int32_t lines = 0;
        std::size_t size = 0;
        const MmrBuffer out = EncodeMMR(band.data(), gen.Stride() * static_cast<std::size_t>(rows), lines, size);
        coded.insert(coded.end(), out.get(), out.get() + size);
    }
    std::size_t tail = 0;
    const MmrBuffer finish = MmrEncodeFinish(tail);
    coded.insert(coded.end(), finish.get(), finish.get() + tail);
    return coded;
}

// With --squeeze the buffers are held until the end: given back, their
// 2 MiB blocks would serve the next run without any compaction.
std::vector<std::unique_ptr<bench::FreshBuffer>> g_held;
bool g_holdBuffers = false;

void Decode(const std::vector<std::uint8_t>& coded, bench::PageHint hint, bool ahead) {
    auto page = std::make_unique<bench::FreshBuffer>(kRowBytes * kHeight, hint);
    std::optional<bench::PrefaultAhead> helpers;
    if (ahead) helpers.emplace(page->data(), kRowBytes * kHeight, kHelpers);
    MmrDecoder decoder;
    decoder.Start(coded.data(), kWidth, kHeight, coded.size());
    if (decoder.DecodeRows(page->data(), kHeight, {kRowBytes, MmrPolarity::BlackIsOne, MmrRowStart::Zeroed}) !=
        kHeight) {
        std::fputs("page_hint_bench: the page did not decode\n", stderr);
        std::exit(1);
    }
    helpers.reset();
    if (g_holdBuffers) g_held.push_back(std::move(page));
}

// Touched memory with every other page given back; null when none was asked.
void* Fragment(std::size_t megabytes) {
    if (megabytes == 0) return nullptr;
    const std::size_t bytes = megabytes << 20;
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* bytesAt = static_cast<std::uint8_t*>(p);
    ::madvise(p, bytes, MADV_NOHUGEPAGE);
    for (std::size_t at = 0; at < bytes; at += pageSize) bytesAt[at] = 1;
    for (std::size_t at = pageSize; at < bytes; at += 2 * pageSize) ::madvise(bytesAt + at, pageSize, MADV_DONTNEED);
    return p;
}

// A line of /proc/meminfo, in MB.
std::size_t MemInfoMb(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    std::string name;
    std::size_t kb = 0;
    std::string unit;
    while (in >> name >> kb) {
        std::getline(in, unit);
        if (name == key + ":") return kb / 1024;
    }
    return 0;
}

// Free blocks of 2 MiB or more, counted in 2 MiB (orders 9 and up of every zone).
std::size_t FreeHugeBlocks() {
    std::ifstream in("/proc/buddyinfo");
    std::string line;
    std::size_t blocks = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string node, id, zone, name;  // "Node 0, zone Normal"
        words >> node >> id >> zone >> name;
        std::size_t count = 0;
        for (int order = 0; words >> count; ++order)
            if (order >= 9) blocks += count << (order - 9);
    }
    return blocks;
}

// Takes the free 2 MiB blocks but `leave`, as huge pages, and holds them.
void* EatHugeBlocks(std::size_t leave) {
    const std::size_t blocks = FreeHugeBlocks();
    if (blocks <= leave) return nullptr;
    constexpr std::size_t kBlock = std::size_t{2} << 20;
    const std::size_t bytes = (blocks - leave) * kBlock;
    void* p = ::mmap(nullptr, bytes + kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* at = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + kBlock - 1) & ~(kBlock - 1));
    ::madvise(at, bytes, MADV_HUGEPAGE);
    for (std::size_t off = 0; off < bytes && FreeHugeBlocks() > leave; off += kBlock) at[off] = 1;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t fragmentMb = 0;
    bool squeeze = false;
    if (argc == 3 && std::string(argv[1]) == "--fragment") fragmentMb = std::strtoul(argv[2], nullptr, 10);
    if (argc == 2 && std::string(argv[1]) == "--squeeze") squeeze = true;
    const std::vector<std::uint8_t> coded = CodedPage();
    const std::size_t blocksBefore = FreeHugeBlocks();
    if (squeeze) {
        const std::size_t availableMb = MemInfoMb("MemAvailable");
        fragmentMb = availableMb > kLeaveMb + 1024 ? availableMb - kLeaveMb : 0;
    }
    void* held = Fragment(fragmentMb);
    void* eaten = nullptr;
    if (squeeze) {
        eaten = EatHugeBlocks(4);
        g_holdBuffers = true;
    }
    std::string state = "memory free";
    if (fragmentMb > 0) {
        state = "free memory in pieces (" + std::to_string(fragmentMb) + " MB";
        if (squeeze)
            state += ", free 2 MiB blocks " + std::to_string(blocksBefore) + " -> " + std::to_string(FreeHugeBlocks());
        state += ")";
    }
    const int pairs = bench::PairCount(9);
    const auto none = [&] { Decode(coded, bench::PageHint::None, false); };
    bench::PrintCompareRow("one-strip decode into a fresh buffer, MADV_HUGEPAGE / no hint, " + state, "14400x40000",
                           bench::TimePairs(
                               pairs, [&] { Decode(coded, bench::PageHint::Huge, false); }, none),
                           "ms", 0);
    bench::PrintCompareRow("the same, MADV_HUGEPAGE + faulted ahead by 3 threads / no hint, " + state, "14400x40000",
                           bench::TimePairs(
                               pairs, [&] { Decode(coded, bench::PageHint::Huge, true); }, none),
                           "ms", 0);
    bench::PrintCompareRow("the same, no hint + faulted ahead by 3 threads / no hint, " + state, "14400x40000",
                           bench::TimePairs(
                               pairs, [&] { Decode(coded, bench::PageHint::None, true); }, none),
                           "ms", 0);
    if (squeeze) std::fprintf(stderr, "page_hint_bench: free 2 MiB blocks at the end: %zu\n", FreeHugeBlocks());
    (void)held;
    (void)eaten;
    return 0;
}
