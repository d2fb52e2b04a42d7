// The shared JPEG encoder against libjpeg-turbo on the same drawgen pages at
// 400 dpi: 14400 x 10800 and 14400 x 40000 pixels. Ours takes the 1-bit rows
// it is given in the system (WriteRow); libjpeg-turbo takes the same pixels
// as 8-bit gray (0 black, 255 white), expanded once before any timing, and
// codes them baseline at quality 75. Both write a file in the same temporary
// folder.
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
#include "platform/jpeg/jpeg_writer.h"
#include "tools/drawgen/drawgen.h"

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

void BM_Ours(benchmark::State& state) {
    Measure(state, g_ours[static_cast<int>(state.range(0))], "ours",
            [&](const PageData& page, const std::string& path) {
                JpegWriter writer;
                if (writer.Open(path.c_str(), kWidth, page.height, kDpi) != 0) {
                    state.SkipWithError("cannot open the output");
                    return;
                }
                for (int y = 0; y < page.height; ++y)
                    writer.WriteRow(page.bits.data() + page.stride * static_cast<std::size_t>(y));
                writer.Close();
            });
}
BENCHMARK(BM_Ours)->Arg(kHeights[0])->Arg(kHeights[1])->Unit(benchmark::kMillisecond)->MinTime(2);

#ifdef VYR_HAVE_LIBJPEG

void BM_LibjpegTurbo(benchmark::State& state) {
    Measure(state, g_libjpeg[static_cast<int>(state.range(0))], "libjpeg",
            [&](const PageData& page, const std::string& path) {
                std::FILE* out = std::fopen(path.c_str(), "wb");
                if (out == nullptr) {
                    state.SkipWithError("cannot open the output");
                    return;
                }
                jpeg_compress_struct c{};
                jpeg_error_mgr err{};
                StartGrayCompress(c, err, out, kWidth, page.height, kDpi);
                JSAMPROW* rows = const_cast<JSAMPROW*>(page.rows.data());
                while (c.next_scanline < c.image_height)
                    jpeg_write_scanlines(&c, rows + c.next_scanline, c.image_height - c.next_scanline);
                jpeg_finish_compress(&c);
                jpeg_destroy_compress(&c);
                std::fclose(out);
            });
}
BENCHMARK(BM_LibjpegTurbo)->Arg(kHeights[0])->Arg(kHeights[1])->Unit(benchmark::kMillisecond)->MinTime(2);

#endif  // VYR_HAVE_LIBJPEG

}  // namespace
