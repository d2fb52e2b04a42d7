// The shared JPEG encoder against libjpeg-turbo on the same drawgen pages at
// 400 dpi: 14400 x 10800 and 14400 x 40000 pixels. Ours takes the 1-bit rows
// it is given in the system (WriteRow); libjpeg-turbo takes the same pixels
// as 8-bit gray (0 black, 255 white), expanded once before any timing, and
// codes them baseline at quality 50: our encoder writes the standard
// luminance table unscaled, which is what libjpeg's quality 50 writes. Both
// write a file in the same temporary folder. --pairs compares in
// interleaved pairs with libjpeg-turbo's faster DCT (integer slow or fast,
// both timed first), and reports quality 75 beside it.
//
// Run:  cmake --build <build> --target jpeg_encode_bench && <build>/bin/jpeg_encode_bench
// The last lines give libjpeg-turbo's time over ours per page (above 1: ours
// is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/bench_main.h"
#include "codecs/jpeg/jpeg_writer.h"
#include "drawgen/drawgen.h"

#ifdef VYR_HAVE_LIBJPEG
#include "bench/libjpeg_gray.h"
#endif

namespace {

constexpr int kWidth = 14400;
constexpr int kDpi = 400;
constexpr int kHeights[] = {10800, 40000};

struct PageData {
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bits;  // 1 bit per pixel, 1 = black
#ifdef VYR_HAVE_LIBJPEG
    std::vector<JSAMPLE> gray;  // 8 bits per pixel
    std::vector<JSAMPROW> rows;
#endif
};

// Each page is drawn and expanded once per run, outside the timing.
const PageData& Page(int height) {
    static std::map<int, std::unique_ptr<PageData>> pages;
    std::unique_ptr<PageData>& page = pages[height];
    if (!page) {
        page = std::make_unique<PageData>();
        const drawgen::PageSpec spec{kWidth, height, kDpi, 7};
        page->height = height;
        page->stride = drawgen::DrawingGenerator(spec).Stride();
        page->bits = drawgen::GeneratePage(spec);
#ifdef VYR_HAVE_LIBJPEG
        page->gray.resize(static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* b = page->bits.data() + page->stride * static_cast<std::size_t>(y);
            JSAMPLE* g = page->gray.data() + static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(y);
            for (int x = 0; x < kWidth; ++x) g[x] = (b[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 0 : 255;
            page->rows.push_back(g);
        }
#endif
    }
    return *page;
}

const BenchDir& Dir() {
    static const BenchDir dir("jpeg_encode_bench");
    return dir;
}

struct Result {
    double seconds = 0;
    std::uintmax_t bytes = 0;
};
std::map<int, Result> g_ours;
std::map<int, Result> g_libjpeg;

struct Ratio {
    ~Ratio() {
        for (const auto& [height, ours] : g_ours) {
            const auto peer = g_libjpeg.find(height);
            if (peer == g_libjpeg.end() || ours.seconds <= 0) continue;
            std::printf(
                "%d x %d: ours %.1f ms (%ju bytes), libjpeg-turbo %.1f ms (%ju bytes): ratio libjpeg/ours %.2f\n",
                kWidth, height, ours.seconds * 1e3, ours.bytes, peer->second.seconds * 1e3, peer->second.bytes,
                peer->second.seconds / ours.seconds);
        }
    }
} g_ratio;

template <typename F>
void Measure(benchmark::State& state, Result& result, const char* name, F encodePage) {
    const int height = static_cast<int>(state.range(0));
    const PageData& page = Page(height);
    const std::string path = Dir().path() + "/" + name + ".jpg";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        encodePage(page, path);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    result.seconds = total / static_cast<double>(state.iterations());
    result.bytes = std::filesystem::file_size(path);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * height);
}

bool EncodeOurs(const PageData& page, const std::string& path) {
    JpegWriter writer;
    if (writer.Open(path.c_str(), kWidth, page.height, kDpi) != 0) return false;
    for (int y = 0; y < page.height; ++y) writer.WriteRow(page.bits.data() + page.stride * static_cast<std::size_t>(y));
    writer.Close();
    return true;
}

void BM_Ours(benchmark::State& state) {
    Measure(state, g_ours[static_cast<int>(state.range(0))], "ours",
            [&](const PageData& page, const std::string& path) {
                if (!EncodeOurs(page, path)) state.SkipWithError("cannot open the output");
            });
}
BENCHMARK(BM_Ours)->Arg(kHeights[0])->Arg(kHeights[1])->Unit(benchmark::kMillisecond)->MinTime(2);

#ifdef VYR_HAVE_LIBJPEG

bool EncodeLibjpeg(const PageData& page, const std::string& path, int quality, J_DCT_METHOD dct) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    StartGrayCompress(c, err, out, kWidth, page.height, kDpi, quality, dct);
    JSAMPROW* rows = const_cast<JSAMPROW*>(page.rows.data());
    while (c.next_scanline < c.image_height)
        jpeg_write_scanlines(&c, rows + c.next_scanline, c.image_height - c.next_scanline);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
    return true;
}

void BM_LibjpegTurbo(benchmark::State& state) {
    Measure(state, g_libjpeg[static_cast<int>(state.range(0))], "libjpeg",
            [&](const PageData& page, const std::string& path) {
                if (!EncodeLibjpeg(page, path, 50, JDCT_ISLOW)) state.SkipWithError("cannot open the output");
            });
}
BENCHMARK(BM_LibjpegTurbo)->Arg(kHeights[0])->Arg(kHeights[1])->Unit(benchmark::kMillisecond)->MinTime(2);

// bench/compare's rows.
int RunPairs(int pairs) {
    int failures = 0;
    for (const int height : kHeights) {
        if (bench::QuickMode() && height > kHeights[0]) continue;
        const PageData& page = Page(height);
        const std::string ours = Dir().path() + "/ours.jpg";
        const std::string peer = Dir().path() + "/libjpeg.jpg";
        auto with = [&](int quality, J_DCT_METHOD dct) {
            return [&page, &peer, &failures, quality, dct] {
                failures += EncodeLibjpeg(page, peer, quality, dct) ? 0 : 1;
            };
        };
        const bench::PairStats dcts = bench::TimePairs(pairs, with(50, JDCT_ISLOW), with(50, JDCT_IFAST));
        const J_DCT_METHOD fastest = dcts.peer < dcts.ours ? JDCT_IFAST : JDCT_ISLOW;
        const char* dctName = fastest == JDCT_IFAST ? "fast integer DCT" : "slow integer DCT";
        std::printf("  libjpeg-turbo on %dx%d: slow integer DCT %.1f ms, fast integer DCT %.1f ms\n", kWidth, height,
                    dcts.ours, dcts.peer);
        const std::string pageName = std::to_string(kWidth) + "x" + std::to_string(height);
        auto oursRun = [&] { failures += EncodeOurs(page, ours) ? 0 : 1; };
        bench::PrintCompareRow(std::string("JPEG encode / libjpeg-turbo quality 50, the same table (") + dctName + ")",
                               pageName, bench::TimePairs(pairs, oursRun, with(50, fastest)), "ms", 1.0);
        bench::PrintCompareRow(std::string("JPEG encode / libjpeg-turbo quality 75 (") + dctName + ", reported)",
                               pageName, bench::TimePairs(pairs, oursRun, with(75, fastest)), "ms", 0);
    }
    return failures == 0 ? 0 : 1;
}

#else
int RunPairs(int) { return 0; }
#endif  // VYR_HAVE_LIBJPEG

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, RunPairs, 5); }
