// The previewer's JPEG decoder against libjpeg-turbo on the same file: a
// drawgen page of 14400 x 10800 pixels at 400 dpi, gray 0 (black) and 255
// (white), coded once as baseline grayscale JFIF at quality 75. Both sides
// open the file and read every row.
//
// Run:  cmake --build <build> --target jpeg_decode_bench && <build>/bin/jpeg_decode_bench
// The last line gives our time over libjpeg-turbo's (below 1 is faster).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "platform/base/file.h"
#include "drawgen/drawgen.h"
#include "viewer/io/page_reader.h"

#ifdef VYR_HAVE_LIBJPEG
#include "bench/libjpeg_gray.h"
#endif

namespace {

// Codes one drawing to a temporary JPEG on first use, then times two decoders that each open that
// file and read it row by row into a single row buffer. The Google Benchmark functions leave their
// mean times in two globals, which a static object prints as a ratio when the program exits. The
// pairs mode goes through bench::TimePairs instead and leaves those globals at zero. Without
// VYR_HAVE_LIBJPEG no benchmark is registered and the pairs mode does nothing.
constexpr int kWidth = 14400;
constexpr int kHeight = 10800;
constexpr int kDpi = 400;

#ifdef VYR_HAVE_LIBJPEG

// The page, coded once per run into a private temporary file.
class PageFile {
public:
    PageFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/jpeg_decode_bench-XXXXXX";
        // mkstemp writes the final name into pattern itself, so the path can be taken only after
        // this call.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        m_path = pattern;
        UniqueFile out(::fdopen(fd, "wb"));
        if (!out) throw std::runtime_error("cannot open the temporary file");

        const drawgen::DrawingGenerator page({kWidth, kHeight, kDpi, 7});
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        StartGrayCompress(c, err, out.get(), kWidth, kHeight, kDpi);
        // Eight rows at a time keep the gray copy at 14400 * 8 = 115200 bytes instead of about 155
        // MB for the page.
        std::vector<std::uint8_t> bits(page.Stride() * 8);
        std::vector<JSAMPLE> gray(static_cast<std::size_t>(kWidth) * 8);
        for (int y = 0; y < kHeight; y += 8) {
            const int n = kHeight - y < 8 ? kHeight - y : 8;
            page.RenderRows(y, n, bits.data(), page.Stride());
            JSAMPROW rows[8];
            for (int r = 0; r < n; ++r) {
                const std::uint8_t* b = bits.data() + static_cast<std::size_t>(r) * page.Stride();
                JSAMPLE* g = gray.data() + static_cast<std::size_t>(r) * kWidth;
                // Pixel 0 is the top bit of its byte: x = 10 reads byte 1 shifted right by 5. A
                // set bit is black and becomes 0, a clear one 255.
                for (int x = 0; x < kWidth; ++x) g[x] = (b[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 0 : 255;
                rows[r] = g;
            }
            jpeg_write_scanlines(&c, rows, static_cast<JDIMENSION>(n));
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
    }
    ~PageFile() { ::unlink(m_path.c_str()); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// The first call draws and codes the page, which is slow, so callers fetch the path before they
// start a clock. The file is removed when the static is destroyed at exit.
const PageFile& Page() {
    static const PageFile file;
    return file;
}

// Seconds per page of each side, for the closing ratio.
double g_oursSeconds = 0;
double g_libjpegSeconds = 0;

// Prints from its destructor, after main has returned and both benchmarks have had their turn. If
// either was filtered out its time is still 0 and nothing is printed, which also avoids a division
// by zero.
struct Ratio {
    ~Ratio() {
        if (g_oursSeconds > 0 && g_libjpegSeconds > 0)
            std::printf("ours %.1f ms, libjpeg-turbo %.1f ms per page: ratio %.3f\n", g_oursSeconds * 1e3,
                        g_libjpegSeconds * 1e3, g_oursSeconds / g_libjpegSeconds);
    }
} g_ratio;

template <typename F>
void Measure(benchmark::State& state, double& seconds, F decodePage) {
    const char* path = Page().Path();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        decodePage(path);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // A mean over the iterations, unlike the medians of the pairs mode. The library may call a
    // benchmark several times while it settles the iteration count; each call overwrites the
    // value, so the last one stands.
    seconds = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

// The row needs one byte per pixel because a grayscale file decodes to grayscale by default. There
// is no result to check: libjpeg's standard error handler ends the process on a fatal error.
void DecodeLibjpeg(const char* path, std::vector<JSAMPLE>& row, J_DCT_METHOD dct) {
    UniqueFile in(std::fopen(path, "rb"));
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, in.get());
    jpeg_read_header(&d, TRUE);
    // Has to sit between these two calls: reading the header resets the decompression parameters
    // to defaults, and starting the decompression puts the chosen DCT to use.
    d.dct_method = dct;
    jpeg_start_decompress(&d);
    JSAMPROW rows[1] = {row.data()};
    while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, rows, 1);
    benchmark::DoNotOptimize(row.data());
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

// Makes a new reader for each call, so its setup counts in the time just as creating the
// decompressor does for the peer. Returns false when the reader does not accept the file.
bool DecodeOurs(const char* path, std::vector<std::uint8_t>& row) {
    const std::unique_ptr<PageReader> reader = MakeJpegPageReader();
    ReaderPage page;
    if (reader->Open(path, page) != ReaderVerdict::Accepted) return false;
    for (int y = 0; y < page.height; ++y) reader->ReadRow(row.data(), row.size());
    benchmark::DoNotOptimize(row.data());
    reader->Close();
    return true;
}

void BM_LibjpegTurbo(benchmark::State& state) {
    std::vector<JSAMPLE> row(kWidth);
    Measure(state, g_libjpegSeconds, [&](const char* path) { DecodeLibjpeg(path, row, JDCT_ISLOW); });
}

void BM_Ours(benchmark::State& state) {
    std::vector<std::uint8_t> row(kWidth);
    Measure(state, g_oursSeconds, [&](const char* path) {
        if (!DecodeOurs(path, row)) state.SkipWithError("our reader refused the page");
    });
}

// bench/compare's row: interleaved pairs against libjpeg-turbo's faster
// DCT (integer slow or fast, both timed first), row by row into one row.
int RunPairs(int pairs) {
    const char* path = Page().Path();
    std::vector<JSAMPLE> peerRow(kWidth);
    std::vector<std::uint8_t> row(kWidth);
    int failures = 0;
    // Builds a run without arguments, as TimePairs expects. dct is copied because the parameter is
    // gone by the time the run is called; the path and row outlive it and are held by reference.
    auto with = [&](J_DCT_METHOD dct) { return [&, dct] { DecodeLibjpeg(path, peerRow, dct); }; };
    // Both sides are libjpeg-turbo here, so "ours" holds the slow DCT's median and "peer" the fast
    // one's. A tie picks the slow DCT.
    const bench::PairStats dcts = bench::TimePairs(pairs, with(JDCT_ISLOW), with(JDCT_IFAST));
    const J_DCT_METHOD fastest = dcts.peer < dcts.ours ? JDCT_IFAST : JDCT_ISLOW;
    std::printf("  libjpeg-turbo: slow integer DCT %.1f ms, fast integer DCT %.1f ms\n", dcts.ours, dcts.peer);
    bench::PrintCompareRow(std::string("JPEG decode / libjpeg-turbo (") +
                               (fastest == JDCT_IFAST ? "fast integer DCT" : "slow integer DCT") + ")",
                           std::to_string(kWidth) + "x" + std::to_string(kHeight),
                           bench::TimePairs(
                               pairs, [&] { failures += DecodeOurs(path, row) ? 0 : 1; }, with(fastest)),
                           "ms", 1.0);
    // The count includes the warm-up, so 5 pairs make 6 decodes of ours. One refusal is enough for
    // exit code 1, though the row has been printed by then.
    return failures == 0 ? 0 : 1;
}

BENCHMARK(BM_LibjpegTurbo)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->MinTime(3);

#else
int RunPairs(int) { return 0; }
#endif  // VYR_HAVE_LIBJPEG

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, RunPairs, 5); }
