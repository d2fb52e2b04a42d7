// The app's own PWG raster reader against libcups' reader: the same
// streams, written by libcups or built byte by byte, read through both with
// the same calls must give the same headers, bytes and failures.
#include <cups/raster.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hosts/printer-app/raster_interpose.h"
#include "hosts/printer-app/raster_page.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Source {
    const Bytes* bytes;
    std::size_t at = 0, piece;  // piece: most bytes a read gives
};

ssize_t ReadSource(void* ctx, unsigned char* buffer, size_t length) {
    auto* s = static_cast<Source*>(ctx);
    const std::size_t n = std::min({length, s->piece, s->bytes->size() - s->at});
    if (n) std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return static_cast<ssize_t>(n);
}

ssize_t WriteBytes(void* ctx, unsigned char* buffer, size_t length) {
    static_cast<Bytes*>(ctx)->insert(static_cast<Bytes*>(ctx)->end(), buffer, buffer + length);
    return static_cast<ssize_t>(length);
}

// The raster calls of one side: the program's (this test links the app's
// definitions) or libcups' own, found past them.
struct RasterCalls {
    cups_raster_t* (*open)(cups_raster_iocb_t, void*, cups_mode_t);
    unsigned (*header)(cups_raster_t*, cups_page_header2_t*);
    unsigned (*pixels)(cups_raster_t*, unsigned char*, unsigned);
    void (*close)(cups_raster_t*);
};

const RasterCalls kOurs = {cupsRasterOpenIO, cupsRasterReadHeader2, cupsRasterReadPixels, cupsRasterClose};

const RasterCalls& Libcups() {
    static const RasterCalls calls = {
        reinterpret_cast<decltype(RasterCalls::open)>(dlsym(RTLD_NEXT, "cupsRasterOpenIO")),
        reinterpret_cast<decltype(RasterCalls::header)>(dlsym(RTLD_NEXT, "cupsRasterReadHeader2")),
        reinterpret_cast<decltype(RasterCalls::pixels)>(dlsym(RTLD_NEXT, "cupsRasterReadPixels")),
        reinterpret_cast<decltype(RasterCalls::close)>(dlsym(RTLD_NEXT, "cupsRasterClose")),
    };
    return calls;
}

// Everything a reader gave, in order: whether the stream opened, then per
// page its header and its lines' reads (chunk bytes a call; 0: a line).
struct Reading {
    bool opened = false;
    std::vector<std::string> events;
};

Reading Read(const RasterCalls& calls, const Bytes& stream, unsigned chunk = 0, std::size_t piece = 1u << 20) {
    Reading out;
    Source src{&stream, 0, piece};
    cups_raster_t* r = calls.open(ReadSource, &src, CUPS_RASTER_READ);
    out.opened = r != nullptr;
    if (!r) return out;
    for (int page = 0; page < 8; ++page) {
        cups_page_header2_t h;
        std::memset(&h, 0x5a, sizeof h);
        const unsigned ok = calls.header(r, &h);
        out.events.push_back("header " + std::to_string(ok) + std::string(reinterpret_cast<const char*>(&h), sizeof h));
        if (!ok) break;
        // Lines this test can hold; longer ones are tried once.
        const unsigned step = chunk ? chunk : std::min(h.cupsBytesPerLine, 1u << 16);
        Bytes buffer(step);
        const std::uint64_t total = std::uint64_t{h.cupsBytesPerLine} * h.cupsHeight;
        for (std::uint64_t done = 0; done < total && done < (1u << 24); done += step) {
            std::memset(buffer.data(), 0xa5, step);
            const unsigned got = calls.pixels(r, buffer.data(), step);
            out.events.push_back("pixels " + std::to_string(got) +
                                 std::string(buffer.begin(), buffer.begin() + (got ? step : 0)));
            if (!got) break;
        }
    }
    calls.close(r);
    return out;
}

void ExpectSameAsLibcups(const Bytes& stream, unsigned chunk = 0, std::size_t piece = 1u << 20) {
    const Reading ours = Read(kOurs, stream, chunk, piece);
    const Reading theirs = Read(Libcups(), stream, chunk, piece);
    ASSERT_EQ(ours.opened, theirs.opened);
    ASSERT_EQ(ours.events.size(), theirs.events.size());
    for (std::size_t i = 0; i < ours.events.size(); ++i)
        ASSERT_TRUE(ours.events[i] == theirs.events[i])
            << "event " << i << " differs: " << theirs.events[i].substr(0, 12);
}

using Pattern = std::function<unsigned char(unsigned x, unsigned y, unsigned page)>;

struct PageSpec {
    const char* name;
    unsigned width, height, pages;
    const char* type;  // the PWG raster type
    Pattern pixel;     // a byte of the line at x
};

// Written by libcups' own PWG writer.
Bytes WritePwg(const PageSpec& spec) {
    Bytes out;
    cups_raster_t* r = cupsRasterOpenIO(WriteBytes, &out, CUPS_RASTER_WRITE_PWG);
    EXPECT_NE(r, nullptr);
    for (unsigned page = 0; page < spec.pages; ++page) {
        cups_page_header2_t h;
        pwg_media_t* media = pwgMediaForPWG("iso_a4_210x297mm");
        EXPECT_TRUE(cupsRasterInitPWGHeader(&h, media, spec.type, 300, 300, "one-sided", nullptr));
        h.cupsWidth = spec.width;
        h.cupsHeight = spec.height;
        h.cupsBytesPerLine = (spec.width * h.cupsBitsPerPixel + 7) / 8;
        EXPECT_TRUE(cupsRasterWriteHeader2(r, &h));
        Bytes line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < spec.height; ++y) {
            for (unsigned x = 0; x < line.size(); ++x) line[x] = spec.pixel(x, y, page);
            EXPECT_EQ(cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(r);
    return out;
}

unsigned char Noise(unsigned x, unsigned y, unsigned page) {
    std::uint32_t v = x * 2654435761u ^ (y + 1) * 40503u ^ page * 977u;
    v ^= v >> 13;
    return static_cast<unsigned char>(v * 0x9E3779B1u >> 24);
}

const PageSpec kPages[] = {
    {"all white", 300, 40, 1, "sgray_8", [](unsigned, unsigned, unsigned) { return 0xff; }},
    {"all black", 300, 40, 1, "sgray_8", [](unsigned, unsigned, unsigned) { return 0x00; }},
    {"random", 517, 30, 1, "sgray_8", Noise},
    {"long runs", 2000, 20, 1, "sgray_8",
     [](unsigned x, unsigned y, unsigned) { return (x / (97 + y)) % 2 ? 0x00 : 0xff; }},
    {"runs and literals", 1000, 25, 1, "sgray_8",
     [](unsigned x, unsigned y, unsigned p) { return x % 300 < 150 ? 0x80 : Noise(x, y, p); }},
    {"one pixel wide", 1, 50, 1, "sgray_8", [](unsigned, unsigned y, unsigned) { return y % 3 ? 0 : 0xff; }},
    {"seven wide", 7, 50, 1, "sgray_8", Noise},
    {"an A0 roll's width", 13244, 12, 1, "sgray_8",
     [](unsigned x, unsigned y, unsigned p) { return x % 1000 < 10 ? Noise(x, y, p) : 0xff; }},
    {"repeated lines", 640, 300, 1, "sgray_8",
     [](unsigned x, unsigned y, unsigned) { return (y / 40 + x / 64) % 2 ? 0x20 : 0xe0; }},
    {"several pages", 333, 21, 4, "sgray_8",
     [](unsigned x, unsigned y, unsigned p) { return p % 2 ? Noise(x, y, p) : (x + p) % 256; }},
    {"16-bit gray", 200, 10, 2, "sgray_16", Noise},
    {"rgb", 123, 17, 1, "srgb_8", [](unsigned x, unsigned y, unsigned) { return x % 3 ? y : 0x40; }},
    {"device black", 100, 10, 1, "black_8", Noise},
};

TEST(PwgRasterReader, ReadsWhatLibcupsWroteAsLibcupsReadsIt) {
    for (const PageSpec& spec : kPages) {
        SCOPED_TRACE(spec.name);
        const Bytes stream = WritePwg(spec);
        ExpectSameAsLibcups(stream);
        Read(kOurs, stream);
        EXPECT_TRUE(RasterHeaderFromOwnReader());
        // Lines read in parts and several at a time, from a stream that
        // arrives in small pieces.
        ExpectSameAsLibcups(stream, 5, 7);
        ExpectSameAsLibcups(stream, 2 * ((spec.width * (std::strstr(spec.type, "16") ? 2 : 1)) + 1));
    }
}

// A stream built by hand: sync word, a header with these fields, then the
// given line bytes.
struct HeaderFields {
    unsigned width = 8, height = 2, bitsPerPixel = 8, bitsPerColor = 8, bytesPerLine = 8;
    unsigned colorSpace = CUPS_CSPACE_SW, colorOrder = CUPS_ORDER_CHUNKED, numColors = 1;
};

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

Bytes Page(const HeaderFields& f, const Bytes& lines) {
    Bytes b(sizeof(cups_page_header2_t));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
    Put32(b, offsetof(cups_page_header2_t, cupsWidth), f.width);
    Put32(b, offsetof(cups_page_header2_t, cupsHeight), f.height);
    Put32(b, offsetof(cups_page_header2_t, cupsBitsPerPixel), f.bitsPerPixel);
    Put32(b, offsetof(cups_page_header2_t, cupsBitsPerColor), f.bitsPerColor);
    Put32(b, offsetof(cups_page_header2_t, cupsBytesPerLine), f.bytesPerLine);
    Put32(b, offsetof(cups_page_header2_t, cupsColorSpace), f.colorSpace);
    Put32(b, offsetof(cups_page_header2_t, cupsColorOrder), f.colorOrder);
    Put32(b, offsetof(cups_page_header2_t, cupsNumColors), f.numColors);
    b.insert(b.end(), lines.begin(), lines.end());
    return b;
}

Bytes Stream(std::initializer_list<Bytes> pages, const char* sync = "RaS2") {
    Bytes b(sync, sync + 4);
    for (const Bytes& p : pages) b.insert(b.end(), p.begin(), p.end());
    return b;
}

TEST(PwgRasterReader, OddCodesAndHeadersAsLibcups) {
    HeaderFields k;
    k.colorSpace = CUPS_CSPACE_K;
    HeaderFields rgb;
    rgb.bitsPerPixel = 24;
    rgb.bytesPerLine = 24;
    rgb.colorSpace = CUPS_CSPACE_SRGB;
    const auto with = [](HeaderFields f, auto change) {
        change(f);
        return f;
    };
    const HeaderFields gray;
    struct Case {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"the rest of a gray line is white", Stream({Page(gray, {0, 1, 0x10, 0x20, 128, 0, 128})})},
        {"the rest of a black line is black", Stream({Page(k, {0, 1, 0x10, 0x20, 128, 0, 128})})},
        {"the rest of an rgb line", Stream({Page(rgb, {1, 0, 1, 2, 3, 128, 0, 254, 9, 9, 9, 8, 8, 8, 128})})},
        {"a literal run past the line's end",
         Stream({Page(gray, {0, 129, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})})},
        {"a repeat past the line's end", Stream({Page(gray, {0, 100, 7, 0, 3, 1, 3, 2})})},
        {"a line repeated past the page's end", Stream({Page(gray, {9, 7, 0x33}), Page(gray, {0, 128, 0, 128})})},
        {"pages of several colour orders",
         Stream({Page(with(gray, [](auto& f) { f.colorOrder = CUPS_ORDER_PLANAR; }), {3, 128}),
                 Page(with(gray, [](auto& f) { f.colorOrder = CUPS_ORDER_BANDED; }), {1, 128})})},
        {"no bits a pixel", Stream({Page(with(gray, [](auto& f) { f.bitsPerPixel = 0; }), {1, 128})})},
        {"241 bits a pixel", Stream({Page(with(gray, [](auto& f) { f.bitsPerPixel = 241; }), {1, 128})})},
        {"17 bits a colour", Stream({Page(with(gray, [](auto& f) { f.bitsPerColor = 17; }), {1, 128})})},
        {"no bytes a line", Stream({Page(with(gray, [](auto& f) { f.bytesPerLine = 0; }), {1, 128})})},
        {"no lines", Stream({Page(with(gray, [](auto& f) { f.height = 0; }), {1, 128})})},
        {"a line not of whole pixels", Stream({Page(with(rgb, [](auto& f) { f.bytesPerLine = 25; }), {1, 128})})},
        {"bytes a line past 2 GiB",
         Stream({Page(with(gray, [](auto& f) { f.bytesPerLine = 0x80000000u; }), {1, 128})})},
        {"no colour count: from the gray space",
         Stream({Page(with(gray, [](auto& f) { f.numColors = 0; }), {1, 128})})},
        {"no colour count: from a device space", Stream({Page(with(gray,
                                                                   [](auto& f) {
                                                                       f.numColors = 0;
                                                                       f.colorSpace = CUPS_CSPACE_DEVICE3;
                                                                   }),
                                                              {1, 128})})},
        {"no colour count: six for low-bit KCMYcm", Stream({Page(with(gray,
                                                                      [](auto& f) {
                                                                          f.numColors = 0;
                                                                          f.colorSpace = CUPS_CSPACE_KCMYcm;
                                                                          f.bitsPerPixel = 4;
                                                                          f.bitsPerColor = 1;
                                                                          f.bytesPerLine = 4;
                                                                      }),
                                                                 {1, 128})})},
        {"no colour count and an unknown space", Stream({Page(with(gray,
                                                                   [](auto& f) {
                                                                       f.numColors = 0;
                                                                       f.colorSpace = 21;
                                                                   }),
                                                              {1, 128})})},
        {"1-bit pixels", Stream({Page(with(gray,
                                           [](auto& f) {
                                               f.bitsPerPixel = f.bitsPerColor = 1;
                                               f.bytesPerLine = 1;
                                           }),
                                      {1, 0, 0x55})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameAsLibcups(c.stream);
        ExpectSameAsLibcups(c.stream, 3, 2);
    }
}

TEST(PwgRasterReader, CutStreamsFailAsInLibcups) {
    const Bytes whole = WritePwg(kPages[4]);
    std::mt19937 random(7);
    std::vector<std::size_t> cuts = {0, 2, 4, 5, 1000, 4 + 1796, 4 + 1797, whole.size() - 1};
    for (int i = 0; i < 40; ++i) cuts.push_back(random() % whole.size());
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes stream(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        ExpectSameAsLibcups(stream);
        const Reading ours = Read(kOurs, stream);
        ASSERT_FALSE(ours.events.empty() && ours.opened);
        // A cut in the lines is a failed read, not a short page.
        const bool failedRead = std::any_of(ours.events.begin(), ours.events.end(),
                                            [](const std::string& e) { return e.rfind("pixels 0", 0) == 0; });
        EXPECT_EQ(failedRead, cut >= 4 + 1796);
    }
}

TEST(PwgRasterReader, EveryReadAfterAFailedOneFails) {
    // Cut inside a line that is given twice, and inside one given once.
    HeaderFields f;
    f.height = 4;
    for (const Bytes& stream : {Stream({Page(f, {1, 2, 5})}), Stream({Page(f, {0, 128, 0, 2, 5})})}) {
        Source src{&stream, 0, 1u << 20};
        cups_raster_t* r = cupsRasterOpenIO(ReadSource, &src, CUPS_RASTER_READ);
        ASSERT_NE(r, nullptr);
        cups_page_header2_t h;
        ASSERT_TRUE(cupsRasterReadHeader2(r, &h));
        unsigned char line[8];
        while (cupsRasterReadPixels(r, line, sizeof line)) {
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cupsRasterReadPixels(r, line, sizeof line), 0u);
        EXPECT_EQ(cupsRasterReadPixels(r, line, 3), 0u);
        EXPECT_FALSE(cupsRasterReadHeader2(r, &h));
        cupsRasterClose(r);
    }
}

TEST(PwgRasterReader, OtherSyncWordsGoToLibcupsOrAreRefused) {
    const Bytes page = Page(HeaderFields{}, Bytes(16, 0x42));
    for (const char* sync : {"RaSt", "RaS3", "tSaR", "2SaR", "RaSx", "PK\3\4"}) {
        SCOPED_TRACE(sync);
        ExpectSameAsLibcups(Stream({page}, sync));
        ExpectSameAsLibcups(Stream({page}, sync), 3, 1);
    }
    EXPECT_FALSE(Read(kOurs, Stream({page}, "RaSx")).opened);
    EXPECT_TRUE(Read(kOurs, Stream({page}, "RaS3")).opened);
}

TEST(PwgRasterReader, LinesLongerThanTheDriverTakesAreRefusedUnread) {
    HeaderFields huge;
    huge.width = huge.bytesPerLine = 0x7fffff00u;
    const Bytes stream = Stream({Page(huge, {0, 128})});
    const Reading ours = Read(kOurs, stream);
    ASSERT_TRUE(ours.opened);
    ASSERT_GE(ours.events.size(), 2u);
    EXPECT_EQ(ours.events[0].substr(0, 8), "header 1");
    EXPECT_EQ(ours.events[1].substr(0, 8), "pixels 0");

    HeaderFields widest;
    widest.width = widest.bytesPerLine = kMaxPageWidth;
    ExpectSameAsLibcups(Stream({Page(widest, {1, 128})}));
}

}  // namespace
