#include "platform/jpeg/jpeg_writer.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/jpeg/jpeg_tables.h"

namespace {

using jpeg::kCosine;
using jpeg::kDivisors;
using jpeg::kZigzag;

constexpr int kDefaultResolution = 400;
constexpr int kMaxDimension = 65535;  // the 16-bit fields of SOF0, APP0 and DRI

// Samples are only -128 (a set bit: black) and 127 (a clear bit: white), so
// the row pass over one 8-pixel line of a block depends on nothing but the
// line's 8 bits: T[u] = sum over x of C[u][x] * s[x].
using RowTransform = std::array<std::array<std::int32_t, 8>, 256>;
constexpr RowTransform kRowTransform = [] {
    RowTransform t{};
    for (int pattern = 0; pattern < 256; ++pattern) {
        for (int u = 0; u < 8; ++u) {
            std::int32_t sum = 0;
            for (int x = 0; x < 8; ++x) sum += kCosine[u][x] * ((pattern >> (7 - x) & 1) != 0 ? -128 : 127);
            t[pattern][u] = sum;
        }
    }
    return t;
}();

// The two passes run over the C row sums, and those are 0 for u >= 1: a block
// of one colour has only a DC coefficient.
constexpr std::int32_t UniformDc(int pattern) { return 8 * kCosine[0][0] * kRowTransform[pattern][0] / kDivisors[0]; }
constexpr std::int32_t kWhiteDc = UniformDc(0x00);
constexpr std::int32_t kBlackDc = UniformDc(0xff);
static_assert(kWhiteDc == 63 && kBlackDc == -64);

// The column pass folds lines y and 7 - y together: C[v][7 - y] is C[v][y]
// for even v and -C[v][y] for odd v.
constexpr bool CosineRowsMirror() {
    for (int v = 0; v < 8; ++v)
        for (int y = 0; y < 4; ++y)
            if (kCosine[v][7 - y] != (v % 2 == 0 ? kCosine[v][y] : -kCosine[v][y])) return false;
    return true;
}
static_assert(CosineRowsMirror());

struct Bits {
    std::uint32_t bits;  // right-aligned
    int length;          // 0..32
};

constexpr Bits Append(Bits a, Bits b) { return {a.bits << b.length | b.bits, a.length + b.length}; }

// A code followed by the category's low bits of value (of value - 1 when it
// is negative).
constexpr Bits CodedValue(const jpeg::HuffmanCode& code, int category, std::int32_t value) {
    const std::uint32_t low = static_cast<std::uint32_t>(value < 0 ? value - 1 : value) & ((1u << category) - 1);
    return Append({code.bits, code.length}, {low, category});
}

constexpr int CategoryOf(std::int32_t value) {
    return std::bit_width(static_cast<std::uint32_t>(value < 0 ? -value : value));
}

// Every DC value lies in -64..63, so every difference in -127..127.
constexpr int kMaxDcDiff = kWhiteDc - kBlackDc;
using DcTable = std::array<Bits, 2 * kMaxDcDiff + 1>;

constexpr Bits DcDiffBits(std::int32_t diff) {
    const int category = CategoryOf(diff);
    return CodedValue(jpeg::kDcCodes[category], category, diff);
}

constexpr DcTable kDcDiffBits = [] {
    DcTable t{};
    for (int d = -kMaxDcDiff; d <= kMaxDcDiff; ++d) t[d + kMaxDcDiff] = DcDiffBits(d);
    return t;
}();

constexpr Bits kEndOfBlockBits = {jpeg::kAcCodes[jpeg::kEndOfBlock].bits, jpeg::kAcCodes[jpeg::kEndOfBlock].length};
constexpr Bits kZeroRunBits = {jpeg::kAcCodes[jpeg::kZeroRun16].bits, jpeg::kAcCodes[jpeg::kZeroRun16].length};

// A block of one colour: its DC difference and the end of block at once.
constexpr DcTable kUniformBlockBits = [] {
    DcTable t{};
    for (int d = -kMaxDcDiff; d <= kMaxDcDiff; ++d) t[d + kMaxDcDiff] = Append(DcDiffBits(d), kEndOfBlockBits);
    return t;
}();

// Natural index and divisor of zigzag position k as constants, so that each
// division below is by a known number (a multiplication once compiled).
template <std::size_t K>
constexpr std::size_t kNatural = kZigzag[K];
template <std::size_t K>
constexpr std::int32_t kZigzagDivisor = kDivisors[kNatural<K>];

template <std::size_t... K>
inline void QuantizeInZigzagOrder(const std::int32_t* f, std::int32_t* q, std::index_sequence<K...>) {
    ((q[K] = f[kNatural<K>] / kZigzagDivisor<K>), ...);
}

constexpr std::size_t kOutputChunk = 1 << 16;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

struct JpegWriter::Encoder {
    FileHandle file;
    int width = 0;
    int height = 0;
    int blocksPerRow = 0;
    int bands = 0;
    std::uint8_t padBits = 0;  // the last byte's pixels beyond the width: black, like the cleared band
    // The band as bit patterns, block after block: band[8 * b + y] holds
    // line y of block column b (1 = black = sample 0).
    std::vector<std::uint8_t> band;
    int rowsReceived = 0;
    int bandsCoded = 0;
    std::int32_t previousDc = 0;

    // Coded bits not yet stored: the low `pending` bits of acc (< 32).
    std::uint64_t acc = 0;
    int pending = 0;
    std::vector<std::uint8_t> out;
    std::size_t used = 0;

    void Flush() {
        if (used > 0) std::fwrite(out.data(), 1, used, file.get());
        used = 0;
    }
    void RawByte(std::uint8_t b) {
        out[used++] = b;
        if (used >= kOutputChunk) Flush();
    }
    void Raw16(int value) {
        RawByte(static_cast<std::uint8_t>(value >> 8));
        RawByte(static_cast<std::uint8_t>(value));
    }
    void Marker(std::uint8_t code) {
        RawByte(0xff);
        RawByte(code);
    }
    void DataByte(std::uint8_t b) {
        out[used++] = b;
        if (b == 0xff) out[used++] = 0x00;
    }
    // Four coded bytes, most significant first, each FF followed by 00.
    void DataWord(std::uint32_t w) {
        if (((~w - 0x01010101u) & w & 0x80808080u) == 0) {  // no FF byte
            out[used] = static_cast<std::uint8_t>(w >> 24);
            out[used + 1] = static_cast<std::uint8_t>(w >> 16);
            out[used + 2] = static_cast<std::uint8_t>(w >> 8);
            out[used + 3] = static_cast<std::uint8_t>(w);
            used += 4;
        } else {
            for (int shift = 24; shift >= 0; shift -= 8) DataByte(static_cast<std::uint8_t>(w >> shift));
        }
        if (used >= kOutputChunk) Flush();
    }
    void Put(Bits b) {
        acc = acc << b.length | b.bits;
        pending += b.length;
        if (pending >= 32) {
            pending -= 32;
            DataWord(static_cast<std::uint32_t>(acc >> pending));
        }
    }
    // Fills the last byte with 1 bits and stores what is left.
    void EndData() {
        if (pending % 8 != 0) {
            const int fill = 8 - pending % 8;
            acc = acc << fill | ((1u << fill) - 1);
            pending += fill;
        }
        while (pending > 0) {
            pending -= 8;
            DataByte(static_cast<std::uint8_t>(acc >> pending));
        }
        if (used >= kOutputChunk) Flush();
    }

    void WriteHeaders(int resolution);
    void CodeBand();
    void CodeUniformBlock(std::int32_t dc) {
        Put(kUniformBlockBits[dc - previousDc + kMaxDcDiff]);
        previousDc = dc;
    }
    void CodeBlock(const std::uint8_t* lines);
};

void JpegWriter::Encoder::WriteHeaders(int resolution) {
    Marker(0xd8);  // SOI

    Marker(0xe0);  // APP0: JFIF 1.02, dots per inch
    Raw16(16);
    for (char c : {'J', 'F', 'I', 'F', '\0'}) RawByte(static_cast<std::uint8_t>(c));
    RawByte(1);
    RawByte(2);
    RawByte(1);
    Raw16(resolution);
    Raw16(resolution);
    RawByte(0);  // no thumbnail
    RawByte(0);

    Marker(0xdb);  // DQT: table 0, 8-bit entries
    Raw16(67);
    RawByte(0);
    for (std::uint8_t n : kZigzag) RawByte(jpeg::kLuminanceQuantization[n]);

    auto huffmanTable = [this](std::uint8_t classAndId, const auto& spec) {
        Marker(0xc4);  // DHT
        Raw16(static_cast<int>(2 + 1 + spec.counts.size() + spec.symbols.size()));
        RawByte(classAndId);
        for (std::uint8_t n : spec.counts) RawByte(n);
        for (std::uint8_t s : spec.symbols) RawByte(s);
    };
    huffmanTable(0x00, jpeg::kDcLuminance);
    huffmanTable(0x10, jpeg::kAcLuminance);

    Marker(0xdd);  // DRI: one restart interval per band
    Raw16(4);
    Raw16(blocksPerRow);

    Marker(0xc0);  // SOF0: 8-bit, one component 1, 1 x 1, table 0
    Raw16(11);
    RawByte(8);
    Raw16(height);
    Raw16(width);
    RawByte(1);
    RawByte(1);
    RawByte(0x11);
    RawByte(0);

    Marker(0xda);  // SOS: component 1, tables 0, coefficients 0..63
    Raw16(8);
    RawByte(1);
    RawByte(1);
    RawByte(0x00);
    RawByte(0);
    RawByte(63);
    RawByte(0);
}

void JpegWriter::Encoder::CodeBlock(const std::uint8_t* lines) {
    std::int32_t sums[4][8];
    std::int32_t differences[4][8];
    for (int y = 0; y < 4; ++y) {
        const auto& top = kRowTransform[lines[y]];
        const auto& bottom = kRowTransform[lines[7 - y]];
        for (int u = 0; u < 8; ++u) {
            sums[y][u] = top[u] + bottom[u];
            differences[y][u] = top[u] - bottom[u];
        }
    }
    std::int32_t f[64];
    for (int v = 0; v < 8; ++v) {
        const auto& h = v % 2 == 0 ? sums : differences;
        const std::int32_t* c = kCosine[v];
        for (int u = 0; u < 8; ++u) f[v * 8 + u] = c[0] * h[0][u] + c[1] * h[1][u] + c[2] * h[2][u] + c[3] * h[3][u];
    }
    std::int32_t q[64];
    QuantizeInZigzagOrder(f, q, std::make_index_sequence<64>{});

    Put(kDcDiffBits[q[0] - previousDc + kMaxDcDiff]);
    previousDc = q[0];

    std::uint64_t nonzero = 0;
    for (int k = 1; k < 64; ++k) nonzero |= static_cast<std::uint64_t>(q[k] != 0) << k;
    int last = 0;
    while (nonzero != 0) {
        const int k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        for (; run >= 16; run -= 16) Put(kZeroRunBits);
        const int category = CategoryOf(q[k]);
        Put(CodedValue(jpeg::kAcCodes[run << 4 | category], category, q[k]));
        last = k;
    }
    if (last != 63) Put(kEndOfBlockBits);
}

void JpegWriter::Encoder::CodeBand() {
    for (int b = 0; b < blocksPerRow; ++b) {
        const std::uint8_t* lines = &band[static_cast<std::size_t>(b) * 8];
        std::uint64_t key;
        std::memcpy(&key, lines, sizeof key);
        if (key == 0) {
            CodeUniformBlock(kWhiteDc);
        } else if (key == ~std::uint64_t{0}) {
            CodeUniformBlock(kBlackDc);
        } else {
            CodeBlock(lines);
        }
    }
    EndData();
    if (bandsCoded + 1 < bands) Marker(static_cast<std::uint8_t>(0xd0 + bandsCoded % 8));
    ++bandsCoded;
    previousDc = 0;
}

JpegWriter::JpegWriter() = default;

JpegWriter::~JpegWriter() { Close(); }

int JpegWriter::Open(const char* name, int width, int height, int resolution) {
    Close();
    if (name == nullptr || width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension) return -1;
    FileHandle file(std::fopen(name, "wb"));
    if (!file) return -1;
    std::unique_ptr<Encoder> e;
    try {
        e = std::make_unique<Encoder>();
        e->blocksPerRow = (width + 7) / 8;
        e->band.assign(static_cast<std::size_t>(e->blocksPerRow) * 8, 0xff);  // cleared: black
        e->out.resize(kOutputChunk + 16);  // room for one stuffed word past the chunk
    } catch (const std::bad_alloc&) {
        return -1;
    }
    e->file = std::move(file);
    e->width = width;
    e->height = height;
    e->bands = (height + 7) / 8;
    e->padBits = static_cast<std::uint8_t>(width % 8 == 0 ? 0 : 0xff >> (width % 8));
    if (resolution <= 0) resolution = kDefaultResolution;
    e->WriteHeaders(resolution > kMaxDimension ? kMaxDimension : resolution);
    m_encoder = std::move(e);
    return 0;
}

int JpegWriter::WriteRow(const std::uint8_t* row) {
    Encoder* e = m_encoder.get();
    if (e == nullptr || e->rowsReceived >= e->height) return 0;
    const int line = e->rowsReceived % 8;
    std::uint8_t* to = e->band.data() + line;
    for (int b = 0; b < e->blocksPerRow; ++b) to[static_cast<std::size_t>(b) * 8] = row[b];
    to[static_cast<std::size_t>(e->blocksPerRow - 1) * 8] |= e->padBits;
    ++e->rowsReceived;
    if (line == 7) e->CodeBand();
    return 0;
}

int JpegWriter::Close() {
    Encoder* e = m_encoder.get();
    if (e == nullptr) return 0;
    // Rows never given, the tail of the last band among them, are cleared.
    for (int line = e->rowsReceived - e->bandsCoded * 8; e->bandsCoded < e->bands; line = 0) {
        for (int b = 0; b < e->blocksPerRow; ++b) {
            std::memset(&e->band[static_cast<std::size_t>(b) * 8 + static_cast<std::size_t>(line)], 0xff,
                        static_cast<std::size_t>(8 - line));
        }
        e->CodeBand();
    }
    e->Marker(0xd9);  // EOI
    e->Flush();
    m_encoder.reset();
    return 0;
}
