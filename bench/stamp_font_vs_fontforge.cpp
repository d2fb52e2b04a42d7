// Stamp fonts against fontforge in the same run, on the same glyphs of the
// same TrueType files: the 95 printable ASCII characters of DejaVu Sans (our
// simple font) and 500 kanji of IPAGothic (our composite font; fontforge
// writes a Type 1 font of the same glyphs, the most it can write of them).
// Each round runs one of ours and one of fontforge's, alternately, each
// writing its font file into the same temporary folder; the medians of
// the rounds are compared. Two measures:
//  - in process: our ConvertStampFont plus writing the program, against
//    the time fontforge's script itself takes to open the file, keep the
//    glyphs and generate the font (its interpreter's start left out);
//  - whole program: stampfont against fontforge -lang=py -script, both
//    started as processes with their output thrown away.
// fontforge runs at its fastest setting (generate without hinting) and at
// its default (with its autohinter). Target: ours at most 0.1 of fontforge's.
// Usage: stamp_font_vs_fontforge [ROUNDS]   (VYR_BENCH_PAIRS, when set, is
// the number of rounds); the compare rows are in milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "compare_row.h"
#include "platform/nls/conversion.h"
#include "submit/t1font/t1font.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* kScript = R"(import fontforge, sys, time
src, out, codes, mode = sys.argv[1:5]
t0 = time.perf_counter()
f = fontforge.open(src)
f.selection.none()
for c in codes.split(","):
    f.selection.select(("more", "unicode"), int(c, 16))
f.selection.invert()
f.clear()
f.generate(out, flags=("no-hints",) if mode == "fastest" else ())
print(time.perf_counter() - t0)
)";

struct Input {
    const char* what;
    const char* face;
    const char* file;
    std::string chars;    // our stamp text, in the face's code page
    std::string unicode;  // the same characters for fontforge, hexadecimal, comma-separated
};

std::string Hex(char16_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(c));
    return buf;
}

Input Ascii() {
    Input in{"95 ASCII of DejaVu Sans (simple font)", "DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
             "", ""};
    for (int c = 0x20; c < 0x7F; ++c) {
        in.chars += static_cast<char>(c);
        in.unicode += (in.unicode.empty() ? "" : ",") + Hex(static_cast<char16_t>(c));
    }
    return in;
}

Input Kanji() {
    Input in{"500 kanji of IPAGothic (composite font)", "IPAGothic",
             "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", " ", "20"};
    int count = 0;
    for (int lead = 0x88; lead <= 0x9F && count < 500; ++lead)
        for (int trail = 0x40; trail <= 0xFC && count < 500; ++trail) {
            if (trail == 0x7F || (lead == 0x88 && trail < 0x9F)) continue;
            const char sj[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char16_t u = 0;
            std::size_t n = 0;
            if (AnsiToUtf16(932, std::string_view(sj, 2), &u, 1, &n) != ConvertStatus::kOk || n != 1) continue;
            in.chars.append(sj, 2);
            in.unicode += "," + Hex(u);
            ++count;
        }
    return in;
}

// Standard output and error to /dev/null while ours runs: the conversion
// prints its diagnostics there, which fontforge's side also discards.
class Quiet {
public:
    Quiet() : m_out(::dup(1)), m_err(::dup(2)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        ::dup2(m_out, 1);
        ::dup2(m_err, 2);
        ::close(m_out);
        ::close(m_err);
    }

private:
    int m_out, m_err;
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double OursInProcess(const Input& in, const std::string& out) {
    Quiet quiet;
    const auto t0 = Clock::now();
    Type1FontName name;
    if (ConvertStampFont(in.chars, in.face, 0, name) != 0) return -1;
    FILE* f = std::fopen(out.c_str(), "wb");
    if (f == nullptr) return -1;
    const auto text = FontBufferText();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return Seconds(t0, Clock::now());
}

double Process(const std::string& command) {
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return Seconds(t0, Clock::now());
}

double ScriptTime(const std::string& path) {
    double t = -1;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &t) != 1) t = -1;
        std::fclose(f);
    }
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Row {
    std::vector<double> ours, oursProcess, ff[2], ffProcess[2];  // [0] fastest, [1] default
};

bool Round(const Input& in, const BenchDir& dir, const std::string& stampfont, Row& row) {
    const std::string d = dir.path() + "/";
    const double ours = OursInProcess(in, d + "ours.ps");
    const double oursProcess = Process(stampfont + " --face '" + in.face + "' --chars-file " + d + "chars -o " + d +
                                       "ours-cli.ps >/dev/null 2>&1");
    if (ours < 0 || oursProcess < 0) return false;
    row.ours.push_back(ours);
    row.oursProcess.push_back(oursProcess);
    const char* modes[2] = {"fastest", "default"};
    for (int m = 0; m < 2; ++m) {
        const double p = Process("fontforge -quiet -lang=py -script " + d + "ff.py " + in.file + " " + d + "ff.pfa " +
                                 in.unicode + " " + modes[m] + " >" + d + "ff.time 2>/dev/null");
        const double s = ScriptTime(d + "ff.time");
        if (p < 0 || s < 0) return false;
        row.ffProcess[m].push_back(p);
        row.ff[m].push_back(s);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::PairCount(7);
    if (std::system("command -v fontforge >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "fontforge is missing (scripts/install-deps.sh installs fontforge-nox)\n");
        return 2;
    }
    const std::string self = argv[0];
    const std::string stampfont = self.substr(0, self.rfind('/') + 1) + "stampfont";
    BenchDir dir("stampfont-bench");
    if (FILE* f = std::fopen((dir.path() + "/ff.py").c_str(), "w")) std::fputs(kScript, f), std::fclose(f);
    std::printf("stamp fonts against fontforge, medians of %d interleaved rounds (seconds)\n", rounds);
    bool met = true;
    for (const Input& in : {Ascii(), Kanji()}) {
        // stampfont puts a blank in front of its text.
        if (FILE* f = std::fopen((dir.path() + "/chars").c_str(), "wb"))
            std::fwrite(in.chars.data() + (in.chars[0] == ' '), 1, in.chars.size() - (in.chars[0] == ' '), f),
                std::fclose(f);
        Row row;
        OursInProcess(in, dir.path() + "/warm.ps");  // fontconfig's start once, outside the rounds
        for (int r = 0; r < rounds; ++r)
            if (!Round(in, dir, stampfont, row)) return std::fprintf(stderr, "a run failed: %s\n", in.what), 1;
        const double ours = Median(row.ours), oursP = Median(row.oursProcess);
        std::printf("\n%s\n", in.what);
        std::printf("  in process:   ours %.4f  fontforge fastest %.4f  default %.4f  ratio %.4f (default %.4f)\n",
                    ours, Median(row.ff[0]), Median(row.ff[1]), ours / Median(row.ff[0]), ours / Median(row.ff[1]));
        std::printf("  whole program: ours %.4f  fontforge fastest %.4f  default %.4f  ratio %.4f (default %.4f)\n",
                    oursP, Median(row.ffProcess[0]), Median(row.ffProcess[1]), oursP / Median(row.ffProcess[0]),
                    oursP / Median(row.ffProcess[1]));
        met = met && ours / Median(row.ff[0]) <= 0.1 && oursP / Median(row.ffProcess[0]) <= 0.1;
        const auto ms = [](std::vector<double> v) {
            for (double& x : v) x *= 1000;
            return v;
        };
        bench::PrintCompareRow(std::string("stamp font, in process / fontforge fastest: ") + in.what, "-",
                               bench::StatsOfPairs(ms(row.ours), ms(row.ff[0])), "ms", 0.1);
        bench::PrintCompareRow(std::string("stampfont / fontforge -script fastest, whole programs: ") + in.what, "-",
                               bench::StatsOfPairs(ms(row.oursProcess), ms(row.ffProcess[0])), "ms", 0.1);
    }
    std::printf("\ntarget: ratio at most 0.1 against fontforge's fastest setting: %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
