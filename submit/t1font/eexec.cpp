/*
 * Turns plain bytes into the encrypted hexadecimal part of a font program and appends it to
 * FontBuffer. One running key and byte count, g_eexec, carry over from call to call, so the pieces
 * of a section form a single cipher stream and must be written in order. EexecBegin restarts the
 * key, EexecPrintf and EexecWrite continue it, and EexecTrailer ends the section in clear text.
 */
#include "submit/t1font/eexec.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "submit/t1font/font_buffer.h"

namespace {

constexpr int kMaxText = 512;
constexpr int kBytesPerLine = 64;
constexpr std::uint8_t kLeadingBytes[4] = {71, 36, 181, 202};

struct EexecState {
    std::uint16_t key = kEexecKey;
    int count = 0;  // bytes of this section, for the line ends
};
EexecState g_eexec;

}  // namespace

std::uint16_t Type1Encrypt(std::uint8_t* bytes, std::size_t length, std::uint16_t key) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<std::uint8_t>(bytes[i] ^ (key >> 8));
        // With key 55665 a zero byte becomes 217 and the next key is 54849.
        key = static_cast<std::uint16_t>((c + key) * 52845u + 22719u);
        bytes[i] = c;
    }
    return key;
}

bool EexecWrite(const std::uint8_t* bytes, std::size_t length) {
    static const char kHex[] = "0123456789abcdef";
    char out[3 * kBytesPerLine];
    std::size_t at = 0;
    bool ok = true;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = bytes[i];
        g_eexec.key = Type1Encrypt(&c, 1, g_eexec.key);
        out[at++] = kHex[c >> 4];
        out[at++] = kHex[c & 15];
        if (++g_eexec.count % kBytesPerLine == 0) out[at++] = '\n';
        // Flushes once fewer than three bytes are free, since one input byte can add two digits
        // and a line end.
        if (at + 3 > sizeof out) {
            ok = FontBufferAppend(out, at) && ok;
            at = 0;
        }
    }
    return FontBufferAppend(out, at) && ok;
}

void EexecBegin() {
    g_eexec.key = kEexecKey;
    EexecWrite(kLeadingBytes, sizeof kLeadingBytes);
    g_eexec.count = 0;
}

void EexecPrintf(const char* format, ...) {
    char text[kMaxText + 1];
    va_list args;
    va_start(args, format);
    const int n = FormatPiece(text, sizeof text, format, args);
    va_end(args);
    // The length comes from n, not strlen, so a zero byte printed through %c is encrypted too.
    if (n > 0) EexecWrite(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(n));
}

void EexecTrailer() {
    PsPrintf("\n");
    for (int line = 0; line < 8; ++line) PsPrintf("%s\n", "0000000000000000000000000000000000000000000000000000000000000000");
    PsPrintf("\ncleartomark\n");
}
