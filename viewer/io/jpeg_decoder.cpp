#include "viewer/io/jpeg_decoder.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/base/byte_order.h"
#include "platform/base/file.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "viewer/io/input_file.h"
#include "viewer/io/jpeg_idct.h"

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

class FileSource final : public JpegByteSource {
public:
    explicit FileSource(UniqueFile file) : m_file(std::move(file)) {}
    std::size_t Read(std::uint8_t* dst, std::size_t capacity) override {
        return std::fread(dst, 1, capacity, m_file.get());
    }

private:
    UniqueFile m_file;
};

class MemorySource final : public JpegByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::size_t Read(std::uint8_t* dst, std::size_t capacity) override {
        const std::size_t n = capacity < m_bytes.size() ? capacity : m_bytes.size();
        if (n != 0) std::memcpy(dst, m_bytes.data(), n);
        m_bytes = m_bytes.subspan(n);
        return n;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

// Codes up to this length are found with one look-up; longer ones are
// compared length by length, which gives the same symbol as reading one bit
// at a time because canonical codes are prefix-free.
constexpr int kFastBits = 9;

// Entropy-coded bits, most significant first: count valid bits at the top
// of acc, the rest 0. acc holds only whole data bytes and what is left of the
// current one, so count % 8 is the unused part of the current byte.
struct BitBuffer {
    std::uint64_t acc = 0;
    int count = 0;
    void Consume(int n) {
        acc <<= n;
        count -= n;
    }
};

// v, size bits, as a signed value: a leading 0 bit means negative.
inline std::int32_t Extend(std::int32_t v, int size) { return v < (1 << (size - 1)) ? v + 1 - (1 << size) : v; }

// A table that no DHT defined has no codes: nothing matches.
struct HuffmanLookup {
    std::uint16_t fast[1 << kFastBits] = {};  // (length << 8) | symbol; 0: no code of kFastBits or fewer bits
    // AC tables: code and value bits together when both fit in kFastBits:
    // length | run << 8 | value << 16; 0 when they do not.
    std::uint32_t acFast[1 << kFastBits] = {};
    // Last code of each length, -1 when there is none.
    std::int32_t maxCode[17] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t offset[17] = {};  // symbol index = offset[length] + code
    std::uint8_t symbols[256] = {};
};

void BuildHuffman(HuffmanLookup& t, const std::uint8_t counts[16], const std::uint8_t* symbols, int total) {
    t = HuffmanLookup{};
    std::memcpy(t.symbols, symbols, static_cast<std::size_t>(total));
    std::int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        t.offset[length] = index - code;
        t.maxCode[length] = n != 0 ? code + n - 1 : -1;
        for (int i = 0; i < n; ++i, ++code, ++index) {
            // A table with too many short codes runs out of code space; the
            // codes past it can never match and get no fast entry.
            if (length > kFastBits || code >= (1 << length)) continue;
            const int shift = kFastBits - length;
            const auto entry = static_cast<std::uint16_t>((length << 8) | symbols[index]);
            for (int j = code << shift; j < (code + 1) << shift; ++j) t.fast[j] = entry;
        }
        code <<= 1;
    }
    for (int i = 0; i < (1 << kFastBits); ++i) {
        const int length = t.fast[i] >> 8;
        const int run = (t.fast[i] >> 4) & 15;
        const int size = t.fast[i] & 15;
        if (t.fast[i] == 0 || size == 0 || length + size > kFastBits) continue;
        const std::int32_t v = (i >> (kFastBits - length - size)) & ((1 << size) - 1);
        t.acFast[i] = static_cast<std::uint32_t>(length + size) | static_cast<std::uint32_t>(run << 8) |
                      (static_cast<std::uint32_t>(static_cast<std::uint16_t>(Extend(v, size))) << 16);
    }
}

}  // namespace

struct JpegDecoder::State {
    std::unique_ptr<JpegByteSource> source;

    // Input window: bytes [pos, len) of buf are not read yet.
    std::unique_ptr<std::uint8_t[]> buf;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool eof = false;

    int width = 0;
    int height = 0;
    int xDensity = 0;

    std::uint16_t quant[4][64] = {};  // natural order
    HuffmanLookup huffman[2][4];      // [class][id]
    int quantSel = 0;
    int dcSel = 0;
    int acSel = 0;
    int restartInterval = 0;
    int restartCount = 0;
    std::int32_t dcPred = 0;  // wraps at 32 bits; only hostile files get there

    // stop: a marker or the end of the input follows; no more bytes go into
    // the bit buffer until a restart.
    BitBuffer bits;
    bool stop = false;

    // One MCU row: 8 rows of stripWidth samples.
    std::unique_ptr<std::uint8_t[]> strip;
    std::size_t stripWidth = 0;
    int mcuColumns = 0;
    int row = 0;
    bool failed = false;

    JpegBlock block{};  // all 0 between blocks
    std::int64_t lastDc = 0;
    std::uint8_t lastSample = JpegUniformSample(0);

    // --- bytes ---

    // Keeps what is unread, appends what the source gives. False when the
    // source has nothing more.
    bool Refill() {
        if (eof) return false;
        const std::size_t keep = len - pos;
        if (keep != 0 && pos != 0) std::memmove(buf.get(), buf.get() + pos, keep);
        pos = 0;
        len = keep;
        const std::size_t n = source->Read(buf.get() + keep, kChunk - keep);
        if (n == 0 || n > kChunk - keep) {
            eof = true;
            return false;
        }
        len += n;
        return true;
    }

    int ReadByte() {
        if (pos == len && !Refill()) return -1;
        return buf[pos++];
    }

    int Read16() {
        const int hi = ReadByte();
        const int lo = ReadByte();
        return hi < 0 || lo < 0 ? -1 : (hi << 8) | lo;
    }

    bool ReadBytes(std::uint8_t* dst, std::size_t n) {
        while (n != 0) {
            if (pos == len && !Refill()) return false;
            const std::size_t take = n < len - pos ? n : len - pos;
            std::memcpy(dst, buf.get() + pos, take);
            pos += take;
            dst += take;
            n -= take;
        }
        return true;
    }

    bool Skip(std::size_t n) {
        while (n != 0) {
            if (pos == len && !Refill()) return false;
            const std::size_t take = n < len - pos ? n : len - pos;
            pos += take;
            n -= take;
        }
        return true;
    }

    // The next marker code; -1 at the end of the input or when more than
    // limit bytes pass without one, -2 for a code that no stream may hold.
    // Stuffed FF 00 pairs are passed over, and so are fill bytes (a run of
    // FF) in front of a marker.
    int ReadMarker(std::uint64_t limit = ~std::uint64_t{0}) {
        std::uint64_t passed = 0;
        for (;;) {
            while (pos < len) {
                const void* ff = std::memchr(buf.get() + pos, 0xFF, len - pos);
                const std::size_t to =
                    ff == nullptr ? len
                                  : static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - buf.get()) + 1;
                passed += to - pos;
                pos = to;
                if (passed > limit) return -1;
                if (ff == nullptr) break;
                int code;
                do code = ReadByte();
                while (code == 0xFF && ++passed <= limit);
                if (code < 0 || passed > limit) return -1;
                if (code == 0) continue;
                if (code >= 3 && code <= 191) return -2;
                return code;
            }
            if (!Refill()) return -1;
        }
    }

    // --- bits ---

    // Takes whole data bytes into the bit buffer until it holds more than 56
    // bits or a marker or the end of the input comes.
    BitBuffer FillBits(BitBuffer b) {
        while (b.count <= 56 && !stop) {
            if (len - pos < 2 && !Refill()) {
                // The input has ended; a last byte counts unless it is FF,
                // which would need a stuffed 00 after it.
                if (pos < len && buf[pos] != 0xFF) {
                    b.acc |= std::uint64_t{buf[pos++]} << (56 - b.count);
                    b.count += 8;
                    continue;
                }
                stop = true;
                break;
            }
            const std::uint8_t* p = buf.get() + pos;
            const std::uint8_t* const end = buf.get() + len;
            while (b.count <= 56 && end - p >= 2) {
                if (end - p >= 8) {
                    // As many bytes as fit at once, when none of them is FF.
                    const std::uint64_t w = LoadBigEndian64(p);
                    const int n = (64 - b.count) >> 3;
                    const std::uint64_t inv = ~w;
                    const std::uint64_t ff = (inv - 0x0101010101010101u) & ~inv & 0x8080808080808080u;
                    if ((ff >> (64 - 8 * n)) == 0) {
                        b.acc |= (w & (~std::uint64_t{0} << (64 - 8 * n))) >> b.count;
                        b.count += 8 * n;
                        p += n;
                        continue;
                    }
                }
                const std::uint8_t v = p[0];
                if (v == 0xFF) {
                    if (p[1] != 0) {
                        stop = true;
                        break;
                    }
                    p += 2;
                } else {
                    ++p;
                }
                b.acc |= std::uint64_t{v} << (56 - b.count);
                b.count += 8;
            }
            pos = static_cast<std::size_t>(p - buf.get());
        }
        return b;
    }

    [[gnu::always_inline]] JpegError DecodeSymbol(const HuffmanLookup& t, BitBuffer& b, int& symbol) {
        if (b.count < 16) b = FillBits(b);
        const unsigned entry = t.fast[b.acc >> (64 - kFastBits)];
        if (entry != 0) {
            const int length = static_cast<int>(entry >> 8);
            if (length > b.count) return JpegError::DataEnded;
            b.Consume(length);
            symbol = static_cast<int>(entry & 0xFF);
            return JpegError::None;
        }
        for (int length = kFastBits + 1; length <= 16; ++length) {
            if (length > b.count) return JpegError::DataEnded;
            const auto code = static_cast<std::int32_t>(b.acc >> (64 - length));
            if (code <= t.maxCode[length]) {
                symbol = t.symbols[t.offset[length] + code];
                b.Consume(length);
                return JpegError::None;
            }
        }
        return JpegError::BadHuffmanCode;
    }

    // size bits (1..16) extended to a signed value (T.81 F.2.2.1).
    [[gnu::always_inline]] bool ReceiveExtend(BitBuffer& b, int size, std::int32_t& value) {
        if (b.count < size) {
            b = FillBits(b);
            if (b.count < size) return false;
        }
        value = Extend(static_cast<std::int32_t>(b.acc >> (64 - size)), size);
        b.Consume(size);
        return true;
    }

    // At the end of a restart interval: the whole bytes taken ahead are data
    // bytes that the marker search would pass over anyway, so it starts
    // where the input stands; what is left of the current byte stays unless
    // a restart marker follows.
    BitBuffer Restart(BitBuffer b) {
        const int keep = b.count & 7;
        b.acc = keep != 0 ? b.acc & ~(~std::uint64_t{0} >> keep) : 0;
        b.count = keep;
        stop = false;
        const int code = ReadMarker();
        if (code < 0) {
            stop = true;  // fails only if more data are needed
        } else if (jpeg::IsRestart(code)) {
            b = BitBuffer{};
            dcPred = 0;
        }
        return b;
    }

    // --- blocks ---

    [[gnu::always_inline]] JpegError DecodeBlock(BitBuffer& b, std::uint8_t* out, std::size_t stride) {
        const HuffmanLookup& dc = huffman[0][dcSel];
        const HuffmanLookup& ac = huffman[1][acSel];
        const std::uint16_t* q = quant[quantSel];
        int symbol;
        if (JpegError e = DecodeSymbol(dc, b, symbol); e != JpegError::None) return e;
        if (symbol > 16) return JpegError::BadDcSize;
        if (symbol != 0) {
            std::int32_t diff;
            if (!ReceiveExtend(b, symbol, diff)) return JpegError::DataEnded;
            dcPred = static_cast<std::int32_t>(static_cast<std::uint32_t>(dcPred) + static_cast<std::uint32_t>(diff));
        }
        const std::int64_t dcCoef = std::int64_t{dcPred} * q[0];

        std::uint8_t touched[63];
        int touchedCount = 0;
        std::int64_t absSum = 0;
        unsigned rowMask = 0;
        for (int k = 1; k < 64;) {
            int run, n;
            std::int32_t value;
            if (b.count < 16) b = FillBits(b);
            const std::uint32_t fast = ac.acFast[b.acc >> (64 - kFastBits)];
            if (fast != 0 && static_cast<int>(fast & 31) <= b.count) {
                // Code and value bits in one look-up.
                run = static_cast<int>((fast >> 8) & 15);
                if (k + run > 63) return JpegError::BadCoefficients;
                b.Consume(static_cast<int>(fast & 31));
                value = static_cast<std::int16_t>(fast >> 16);
            } else {
                if (JpegError e = DecodeSymbol(ac, b, symbol); e != JpegError::None) return e;
                run = symbol >> 4;
                const int size = symbol & 15;
                if (size == 0) {
                    if (run == 0) break;  // EOB
                    if (run != 15 || k + 15 > 63) return JpegError::BadCoefficients;
                    k += 16;  // ZRL
                    continue;
                }
                if (k + run > 63) return JpegError::BadCoefficients;
                if (!ReceiveExtend(b, size, value)) return JpegError::DataEnded;
            }
            k += run;
            n = jpeg::kZigzag[k++];
            const std::int64_t f = std::int64_t{value} * q[n];
            block.coef[n] = f;
            absSum += f < 0 ? -f : f;
            rowMask |= 1u << (n >> 3);
            touched[touchedCount++] = static_cast<std::uint8_t>(n);
        }

        if (touchedCount == 0) {
            if (dcCoef != lastDc) {
                lastDc = dcCoef;
                lastSample = JpegUniformSample(dcCoef);
            }
            const std::uint64_t fill = 0x0101010101010101u * lastSample;
            for (int y = 0; y < 8; ++y) std::memcpy(out + y * stride, &fill, 8);
            return JpegError::None;
        }
        block.coef[0] = dcCoef;
        block.absSum = absSum + (dcCoef < 0 ? -dcCoef : dcCoef);
        block.rowMask = static_cast<std::uint8_t>(rowMask | 1);
        JpegInverseTransform(block, out, stride);
        block.coef[0] = 0;
        for (int i = 0; i < touchedCount; ++i) block.coef[touched[i]] = 0;
        return JpegError::None;
    }

    // The bit buffer and the stride are local copies here: the coefficient
    // and sample stores would otherwise make the compiler reload them after
    // each store.
    JpegError DecodeMcuRow() {
        BitBuffer b = bits;
        const std::size_t stride = stripWidth;
        std::uint8_t* out = strip.get();
        JpegError e = JpegError::None;
        for (int column = 0; column < mcuColumns; ++column, out += 8) {
            if (e = DecodeBlock(b, out, stride); e != JpegError::None) break;
            if (restartInterval != 0 && ++restartCount == restartInterval) {
                restartCount = 0;
                b = Restart(b);
            }
        }
        bits = b;
        return e;
    }

    // --- headers ---

    // Segment length, checked to cover itself; -1 when it cannot.
    int SegmentLength() {
        const int length = Read16();
        return length < 2 ? -1 : length - 2;
    }

    JpegError ReadFrame() {
        std::uint8_t f[9];  // length, precision, height, width, count, id, sampling, table
        if (!ReadBytes(f, 2) || !ReadBytes(f + 2, 1)) return JpegError::Malformed;
        if (f[2] != 8) return JpegError::NotEightBit;
        if (!ReadBytes(f + 3, 5)) return JpegError::Malformed;
        if (f[7] != 1) return JpegError::NotOneComponent;
        std::uint8_t c[3];
        if (!ReadBytes(c, 3)) return JpegError::Malformed;
        if (c[1] != 0x11) return JpegError::NotSampled1x1;
        if (c[2] > 3) return JpegError::BadTableId;
        height = (f[3] << 8) | f[4];
        width = (f[5] << 8) | f[6];
        quantSel = c[2];
        if (width == 0 || height == 0) return JpegError::ZeroSize;
        return JpegError::None;
    }

    JpegError ReadHuffmanTables() {
        int left = SegmentLength();
        if (left < 0) return JpegError::Malformed;
        while (left > 17) {
            std::uint8_t head[17];
            if (!ReadBytes(head, 17)) return JpegError::Malformed;
            left -= 17;
            const int cls = head[0] >> 4;
            const int id = head[0] & 15;
            if (cls > 1 || id > 3) return JpegError::BadTableId;
            int total = 0;
            for (int i = 1; i <= 16; ++i) total += head[i];
            if (total > 256) return JpegError::BadHuffmanTable;
            if (total > left) break;  // the symbols do not fit: the segment ends here
            std::uint8_t symbols[256];
            if (!ReadBytes(symbols, static_cast<std::size_t>(total))) return JpegError::Malformed;
            left -= total;
            BuildHuffman(huffman[cls][id], head + 1, symbols, total);
        }
        return JpegError::None;
    }

    JpegError ReadQuantTables() {
        int left = SegmentLength();
        if (left < 0) return JpegError::Malformed;
        for (bool first = true; left > 64; first = false) {
            const int head = ReadByte();
            if (head < 0) return JpegError::Malformed;
            if ((head >> 4) != 0) {
                if (first) return JpegError::BadQuantTable;
                break;
            }
            std::uint8_t values[64];
            if (!ReadBytes(values, 64)) return JpegError::Malformed;
            left -= 65;
            for (int k = 0; k < 64; ++k) quant[head & 3][jpeg::kZigzag[k]] = values[k];
        }
        return JpegError::None;
    }

    // True when the segment is a JFIF APP0 with all its fields.
    bool ReadApp0(JpegError& error) {
        const int left = SegmentLength();
        if (left < 0) {
            error = JpegError::Malformed;
            return false;
        }
        static constexpr std::uint8_t kJfif[5] = {'J', 'F', 'I', 'F', 0};
        std::uint8_t id[5];
        if (left < 5) {
            if (!Skip(static_cast<std::size_t>(left))) error = JpegError::Malformed;
            return false;
        }
        if (!ReadBytes(id, 5)) {
            error = JpegError::Malformed;
            return false;
        }
        // version (2), units (1), X density (2), Y density (2), thumbnail size (2)
        std::uint8_t fields[9];
        const bool jfif = std::memcmp(id, kJfif, 5) == 0 && left - 5 >= 9;
        if (jfif && !ReadBytes(fields, 9)) {
            error = JpegError::Malformed;
            return false;
        }
        if (!Skip(static_cast<std::size_t>(left - 5 - (jfif ? 9 : 0)))) {
            error = JpegError::Malformed;
            return false;
        }
        if (jfif) xDensity = (fields[3] << 8) | fields[4];
        return jfif;
    }

    JpegError ReadScanHeader() {
        std::uint8_t s[3];  // length (2), count
        if (!ReadBytes(s, 3)) return JpegError::Malformed;
        if (s[2] != 1) return JpegError::NotOneComponent;
        std::uint8_t c[5];  // id, tables, spectral selection (2), approximation
        if (!ReadBytes(c, 2)) return JpegError::Malformed;
        if ((c[1] >> 4) > 2 || (c[1] & 15) > 2) return JpegError::BadTableId;
        if (!ReadBytes(c + 2, 3)) return JpegError::Malformed;
        dcSel = c[1] >> 4;
        acSel = c[1] & 15;
        return JpegError::None;
    }

    // Where the headers stop, so that an endless input or a file of zeros
    // ends: a segment holds at most 65535 bytes, so more than that between
    // two markers is no JPEG; and a stream from the system's writer has a
    // dozen segments before SOS, where even an ICC profile in 255 pieces
    // stays far below kMaxHeaderSegments.
    static constexpr std::uint64_t kMaxGap = 65536;
    static constexpr int kMaxHeaderSegments = 1024;

    JpegError ReadHeaders() {
        for (;;) {
            const int code = ReadMarker(kMaxGap);
            if (code < 0) return JpegError::NoStartOfImage;
            if (code == jpeg::Code(jpeg::Marker::Soi)) break;
        }
        bool frame = false, tables = false, quantTables = false, jfif = false;
        for (int segment = 0;; ++segment) {
            if (segment >= kMaxHeaderSegments) return JpegError::Malformed;
            const int code = ReadMarker(kMaxGap);
            if (code < 0) return JpegError::Malformed;
            JpegError e = JpegError::None;
            switch (static_cast<jpeg::Marker>(code)) {
                case jpeg::Marker::Sof0:
                    e = ReadFrame();
                    frame = true;
                    break;
                case jpeg::Marker::Dht:
                    e = ReadHuffmanTables();
                    tables = true;
                    break;
                case jpeg::Marker::Dqt:
                    e = ReadQuantTables();
                    quantTables = true;
                    break;
                case jpeg::Marker::Dri: {
                    const int length = Read16();
                    const int interval = Read16();
                    if (length < 0 || interval < 0) return JpegError::Malformed;
                    restartInterval = interval;
                    break;
                }
                case jpeg::Marker::Dnl:
                    if (Read16() < 0 || Read16() < 0) return JpegError::Malformed;
                    break;
                case jpeg::Marker::App0:
                    if (ReadApp0(e)) jfif = true;
                    break;
                case jpeg::Marker::Eoi:
                    return JpegError::EndOfImage;
                case jpeg::Marker::Sos:
                    if (e = ReadScanHeader(); e != JpegError::None) return e;
                    if (!frame) return JpegError::NoFrame;
                    if (!tables) return JpegError::NoHuffmanTables;
                    if (!quantTables) return JpegError::NoQuantTables;
                    if (!jfif) return JpegError::NoJfif;
                    return JpegError::None;
                default:
                    if (jpeg::IsSkippedSegment(code)) {
                        const int left = SegmentLength();
                        if (left < 0 || !Skip(static_cast<std::size_t>(left))) return JpegError::Malformed;
                    }
                    // Any other marker is passed over; the search goes on.
                    break;
            }
            if (e != JpegError::None) return e;
        }
    }

    bool SetUpStrip() {
        mcuColumns = (width + 7) / 8;
        stripWidth = static_cast<std::size_t>(mcuColumns) * 8;
        strip.reset(new (std::nothrow) std::uint8_t[stripWidth * 8]);
        return strip != nullptr;
    }
};

std::unique_ptr<JpegByteSource> OpenJpegFileSource(const char* path) {
    if (path == nullptr) return nullptr;
    // Only a regular file: a device or a pipe may never end.
    UniqueFile f = OpenRegularStream(path);
    if (!f) return nullptr;
    return std::make_unique<FileSource>(std::move(f));
}

std::unique_ptr<JpegByteSource> MakeJpegMemorySource(std::span<const std::uint8_t> bytes) {
    return std::make_unique<MemorySource>(bytes);
}

JpegDecoder::JpegDecoder() = default;
JpegDecoder::~JpegDecoder() = default;

JpegError JpegDecoder::Open(std::unique_ptr<JpegByteSource> source) {
    Close();
    if (source == nullptr) return m_error = JpegError::NoStartOfImage;
    std::unique_ptr<State> s(new (std::nothrow) State());
    if (s == nullptr) return m_error = JpegError::NoMemory;
    s->source = std::move(source);
    s->buf.reset(new (std::nothrow) std::uint8_t[kChunk]);
    if (s->buf == nullptr) return m_error = JpegError::NoMemory;
    if (JpegError e = s->ReadHeaders(); e != JpegError::None) return m_error = e;
    if (!s->SetUpStrip()) return m_error = JpegError::NoMemory;
    (void)JpegIdctTable();
    m_state = std::move(s);
    return JpegError::None;
}

const std::uint8_t* JpegDecoder::NextRow() {
    State* s = m_state.get();
    if (s == nullptr || s->failed || s->row >= s->height) return nullptr;
    const int line = s->row % 8;
    if (line == 0) {
        if (JpegError e = s->DecodeMcuRow(); e != JpegError::None) {
            s->failed = true;
            m_error = e;
            return nullptr;
        }
    }
    ++s->row;
    return s->strip.get() + static_cast<std::size_t>(line) * s->stripWidth;
}

void JpegDecoder::Close() {
    m_state.reset();
    m_error = JpegError::None;
}

int JpegDecoder::Width() const { return m_state ? m_state->width : 0; }
int JpegDecoder::Height() const { return m_state ? m_state->height : 0; }
int JpegDecoder::XDensity() const { return m_state ? m_state->xDensity : 0; }
