#include "codecs/jpeg/jpeg_writer.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/base/file.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_tables.h"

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

// A block of one colour has only a DC coefficient: each row C[u] with u >= 1
// sums to 0.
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

// Returns a mask of the non-zero AC coefficients (bit k for zigzag position k).
template <std::size_t... K>
inline std::uint64_t QuantizeInZigzagOrder(const std::int32_t* f, std::int32_t* q, std::index_sequence<K...>) {
    std::uint64_t nonzero = 0;
    ((q[K] = f[kNatural<K>] / kZigzagDivisor<K>, nonzero |= static_cast<std::uint64_t>(q[K] != 0) << K), ...);
    return nonzero & ~std::uint64_t{1};
}

// A run of white blocks after a white one: each is a DC difference of 0 and
// the end of block, packed up to five to one write.
constexpr int kWhiteRunChunk = 5;
constexpr std::array<Bits, kWhiteRunChunk + 1> kWhiteAfterWhite = [] {
    std::array<Bits, kWhiteRunChunk + 1> t{};
    for (int n = 1; n <= kWhiteRunChunk; ++n) t[n] = Append(t[n - 1], kUniformBlockBits[kMaxDcDiff]);
    return t;
}();
static_assert(kWhiteAfterWhite[kWhiteRunChunk].length <= 32);

// The AC bits of one block, most significant first: whole 32-bit words, then
// a tail of fewer than 32 bits. 63 coefficients of at most 26 bits each, the
// ZRL codes and the end of block fit in 56 words.
struct AcBits {
    static constexpr int kMaxWords = 56;
    std::uint32_t words[kMaxWords];
    int wordCount = 0;
    std::uint64_t acc = 0;  // the tail: the low tailLength bits
    int tailLength = 0;

    void Put(Bits b) {
        acc = acc << b.length | b.bits;
        tailLength += b.length;
        if (tailLength >= 32) {
            tailLength -= 32;
            words[wordCount++] = static_cast<std::uint32_t>(acc >> tailLength);
        }
    }
};

// Drawings repeat their blocks (straight lines, hatching, text): the coding of
// a mixed block is kept by its 64 bits, direct-mapped. An entry holds the DC
// value and the AC bits of a block whose AC bits fit.
struct CachedBlock {
    static constexpr int kWords = 6;
    std::uint64_t key = 0;  // 0 (a white block) never comes here: the entry is empty
    std::int32_t dc = 0;
    std::uint8_t wordCount = 0;
    std::uint8_t tailLength = 0;
    std::uint32_t tail = 0;
    std::uint32_t words[kWords] = {};
};
constexpr int kCacheBits = 12;

constexpr std::size_t CacheSlot(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> (64 - kCacheBits));
}

constexpr std::size_t kOutputChunk = 1 << 16;


}  // namespace

struct JpegWriter::Encoder {
    UniqueFile file;
    int width = 0;
    int height = 0;
    int blocksPerRow = 0;
    int bands = 0;
    std::uint8_t padBits = 0;  // the last byte's pixels beyond the width: black, like the cleared band
    // The band's 8 lines as the rows' bits (1 = black = sample 0), each line
    // lineBytes long: the row's bytes, then zeros up to whole 8-byte groups.
    std::size_t lineBytes = 0;
    std::vector<std::uint8_t> band;
    int rowsReceived = 0;
    int bandsCoded = 0;
    std::int32_t previousDc = 0;
    std::vector<CachedBlock> cache;

    // Coded bits not yet stored: the low `pending` bits of acc (< 32).
    std::uint64_t acc = 0;
    int pending = 0;
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    bool writeFailed = false;

    std::uint8_t* Line(int y) { return band.data() + lineBytes * static_cast<std::size_t>(y); }

    void Flush() {
        if (used > 0 && std::fwrite(out.data(), 1, used, file.get()) != used) writeFailed = true;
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
    void Marker(jpeg::Marker m) {
        RawByte(0xff);
        RawByte(jpeg::Code(m));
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
    void PutWords(const std::uint32_t* words, int count, std::uint32_t tail, int tailLength) {
        for (int i = 0; i < count; ++i) Put({words[i], 32});
        if (tailLength > 0) Put({tail, tailLength});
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

    void PutDc(std::int32_t dc) {
        Put(kDcDiffBits[dc - previousDc + kMaxDcDiff]);
        previousDc = dc;
    }
    void CodeUniformBlock(std::int32_t dc) {
        Put(kUniformBlockBits[dc - previousDc + kMaxDcDiff]);
        previousDc = dc;
    }
    void CodeWhiteBlocks(int count) {
        CodeUniformBlock(kWhiteDc);
        for (int left = count - 1; left > 0; left -= kWhiteRunChunk) {
            Put(kWhiteAfterWhite[left < kWhiteRunChunk ? left : kWhiteRunChunk]);
        }
    }

    void WriteHeaders(int resolution);
    void CodeBand();
    void CodeMixedBlock(std::uint64_t key);
};

void JpegWriter::Encoder::WriteHeaders(int resolution) {
    Marker(jpeg::Marker::Soi);

    Marker(jpeg::Marker::App0);  // JFIF 1.02, dots per inch
    Raw16(16);
    for (char c : {'J', 'F', 'I', 'F', '\0'}) RawByte(static_cast<std::uint8_t>(c));
    RawByte(1);
    RawByte(2);
    RawByte(1);
    Raw16(resolution);
    Raw16(resolution);
    RawByte(0);  // no thumbnail
    RawByte(0);

    Marker(jpeg::Marker::Dqt);  // table 0, 8-bit entries
    Raw16(67);
    RawByte(0);
    for (std::uint8_t n : kZigzag) RawByte(jpeg::kLuminanceQuantization[n]);

    auto defineTable = [this](std::uint8_t classAndId, const auto& table) {
        Marker(jpeg::Marker::Dht);
        Raw16(static_cast<int>(2 + 1 + table.counts.size() + table.symbols.size()));
        RawByte(classAndId);
        for (std::uint8_t n : table.counts) RawByte(n);
        for (std::uint8_t s : table.symbols) RawByte(s);
    };
    defineTable(0x00, jpeg::kDcLuminance);
    defineTable(0x10, jpeg::kAcLuminance);

    Marker(jpeg::Marker::Dri);  // one restart interval per band
    Raw16(4);
    Raw16(blocksPerRow);

    Marker(jpeg::Marker::Sof0);  // 8-bit, one component 1, 1 x 1, table 0
    Raw16(11);
    RawByte(8);
    Raw16(height);
    Raw16(width);
    RawByte(1);
    RawByte(1);
    RawByte(0x11);
    RawByte(0);

    Marker(jpeg::Marker::Sos);  // component 1, tables 0, coefficients 0..63
    Raw16(8);
    RawByte(1);
    RawByte(1);
    RawByte(0x00);
    RawByte(0);
    RawByte(63);
    RawByte(0);
}

// Byte y of key: the 8 pixels of line y of the block.
void JpegWriter::Encoder::CodeMixedBlock(std::uint64_t key) {
    CachedBlock& slot = cache[CacheSlot(key)];
    if (slot.key == key) {
        PutDc(slot.dc);
        PutWords(slot.words, slot.wordCount, slot.tail, slot.tailLength);
        return;
    }

    std::int32_t sums[4][8];
    std::int32_t differences[4][8];
    for (int y = 0; y < 4; ++y) {
        const auto& top = kRowTransform[key >> (8 * y) & 0xff];
        const auto& bottom = kRowTransform[key >> (8 * (7 - y)) & 0xff];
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
    std::uint64_t nonzero = QuantizeInZigzagOrder(f, q, std::make_index_sequence<64>{});

    AcBits ac;
    int last = 0;
    while (nonzero != 0) {
        const int k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        for (; run >= 16; run -= 16) ac.Put(kZeroRunBits);
        const int category = CategoryOf(q[k]);
        ac.Put(CodedValue(jpeg::kAcCodes[run << 4 | category], category, q[k]));
        last = k;
    }
    if (last != 63) ac.Put(kEndOfBlockBits);

    const auto tail = static_cast<std::uint32_t>(ac.acc & ((std::uint64_t{1} << ac.tailLength) - 1));
    PutDc(q[0]);
    PutWords(ac.words, ac.wordCount, tail, ac.tailLength);
    if (ac.wordCount <= CachedBlock::kWords) {
        slot.key = key;
        slot.dc = q[0];
        slot.wordCount = static_cast<std::uint8_t>(ac.wordCount);
        slot.tailLength = static_cast<std::uint8_t>(ac.tailLength);
        slot.tail = tail;
        std::memcpy(slot.words, ac.words, sizeof(std::uint32_t) * static_cast<std::size_t>(ac.wordCount));
    }
}

void JpegWriter::Encoder::CodeBand() {
    const std::uint8_t* line[8];
    for (int y = 0; y < 8; ++y) line[y] = Line(y);
    // Eight block columns at a time: one test finds them all white.
    for (int group = 0; group < blocksPerRow; group += 8) {
        const int count = blocksPerRow - group < 8 ? blocksPerRow - group : 8;
        std::uint64_t any = 0;
        for (int y = 0; y < 8; ++y) {
            std::uint64_t w;
            std::memcpy(&w, line[y] + group, sizeof w);
            any |= w;
        }
        if (any == 0) {
            CodeWhiteBlocks(count);
            continue;
        }
        for (int b = group; b < group + count; ++b) {
            // Built in a register: bytes stored one by one and read back as
            // one word would stall the load.
            std::uint64_t key = 0;
            for (int y = 0; y < 8; ++y) key |= static_cast<std::uint64_t>(line[y][b]) << (8 * y);
            if (key == 0) {
                CodeUniformBlock(kWhiteDc);
            } else if (key == ~std::uint64_t{0}) {
                CodeUniformBlock(kBlackDc);
            } else {
                CodeMixedBlock(key);
            }
        }
    }
    EndData();
    if (bandsCoded + 1 < bands) Marker(jpeg::RestartMarker(bandsCoded));
    ++bandsCoded;
    previousDc = 0;
}

JpegWriter::JpegWriter() = default;

JpegWriter::~JpegWriter() { Close(); }

int JpegWriter::Open(const char* name, int width, int height, int resolution) {
    Close();
    m_bWriteFailed = false;
    if (name == nullptr || width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension) return -1;
    UniqueFile file = OpenFile(name, "wb");
    if (!file) return -1;
    std::unique_ptr<Encoder> e;
    try {
        e = std::make_unique<Encoder>();
        e->blocksPerRow = (width + 7) / 8;
        e->lineBytes = (static_cast<std::size_t>(e->blocksPerRow) + 7) / 8 * 8;
        e->band.assign(e->lineBytes * 8, 0);
        for (int y = 0; y < 8; ++y)
            std::memset(e->Line(y), 0xff, static_cast<std::size_t>(e->blocksPerRow));  // cleared: black
        e->cache.resize(std::size_t{1} << kCacheBits);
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
    std::uint8_t* to = e->Line(line);
    std::memcpy(to, row, static_cast<std::size_t>(e->blocksPerRow));
    to[e->blocksPerRow - 1] |= e->padBits;
    ++e->rowsReceived;
    if (line == 7) e->CodeBand();
    return 0;
}

int JpegWriter::Close() {
    Encoder* e = m_encoder.get();
    if (e == nullptr) return 0;
    // Rows never given, the tail of the last band among them, are cleared.
    for (int line = e->rowsReceived - e->bandsCoded * 8; e->bandsCoded < e->bands; line = 0) {
        for (int y = line; y < 8; ++y) std::memset(e->Line(y), 0xff, static_cast<std::size_t>(e->blocksPerRow));
        e->CodeBand();
    }
    e->Marker(jpeg::Marker::Eoi);
    e->Flush();
    m_bWriteFailed = e->writeFailed || std::fclose(e->file.release()) != 0;
    m_encoder.reset();
    return 0;
}
