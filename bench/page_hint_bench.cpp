// The page buffer's huge-page hint, with memory free and with free memory
// in pieces: a 14400 x 40000 page buffer (72 MB) mapped fresh and painted
// row by row, as a load paints it, with MADV_HUGEPAGE and without, in
// interleaved pairs. "--fragment MB" first maps MB of memory, touches it and
// gives back every other 4 KiB page, so that the kernel has no 2 MiB block
// free without compacting (what stress-ng --vm leaves behind); the pieces
// are held until the end. Ratio = with the hint / without.
//
//   page_hint_bench [--fragment MB]      (VYR_BENCH_PAIRS pairs, default 9)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/compare_row.h"
#include "bench/fresh_buffer.h"

namespace {

constexpr std::size_t kRowBytes = 14400 / 8;
constexpr std::size_t kRows = 40000;

void Paint(bench::PageHint hint) {
    bench::FreshBuffer page(kRowBytes * kRows, hint);
    for (std::size_t r = 0; r < kRows; ++r) std::memset(page.data() + r * kRowBytes, r & 0xFF, kRowBytes);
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

}  // namespace

int main(int argc, char** argv) {
    std::size_t fragmentMb = 0;
    if (argc == 3 && std::string(argv[1]) == "--fragment") fragmentMb = std::strtoul(argv[2], nullptr, 10);
    void* held = Fragment(fragmentMb);
    const std::string state =
        fragmentMb > 0 ? "free memory in pieces (" + std::to_string(fragmentMb) + " MB)" : "memory free";
    const bench::PairStats s = bench::TimePairs(
        bench::PairCount(9), [] { Paint(bench::PageHint::Huge); }, [] { Paint(bench::PageHint::None); });
    bench::PrintCompareRow("page buffer painted, MADV_HUGEPAGE / no hint, " + state, "14400x40000", s, "ms", 0);
    (void)held;
    return 0;
}
