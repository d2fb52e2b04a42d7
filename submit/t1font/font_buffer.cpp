#include "submit/t1font/font_buffer.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kFirstSize = 1024 * 1024;
constexpr std::size_t kGrowth = 64 * 1024;
constexpr int kMaxPiece = 1024;

struct FontBuffer {
    char* data = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
    bool failed = false;
};
FontBuffer g_fontBuffer;

bool Reserve(std::size_t more) {
    FontBuffer& b = g_fontBuffer;
    if (more > SIZE_MAX - b.length) return false;
    if (b.length + more <= b.capacity) return true;
    // A full first block of 1048576 bytes asked for 10 more grows by one step to 1114112.
    std::size_t capacity = b.capacity == 0 ? kFirstSize : b.capacity;
    while (capacity < b.length + more) capacity += kGrowth;
    char* grown = static_cast<char*>(std::realloc(b.data, capacity));
    if (grown == nullptr) return false;
    b.data = grown;
    b.capacity = capacity;
    return true;
}

}  // namespace

bool FontBufferAppend(const char* bytes, std::size_t length) {
    if (!Reserve(length)) {
        g_fontBuffer.failed = true;
        return false;
    }
    if (length > 0) std::memcpy(g_fontBuffer.data + g_fontBuffer.length, bytes, length);
    g_fontBuffer.length += length;
    return true;
}

int FormatPiece(char* text, int size, const char* format, va_list args) {
    const int n = std::vsnprintf(text, static_cast<std::size_t>(size), format, args);
    if (n < 0) return -1;
    // vsnprintf returns the uncut length: 1500 with size 1025 gives 1024.
    return n >= size ? size - 1 : n;
}

int PsPrintf(const char* format, ...) {
    char piece[kMaxPiece + 1];
    va_list args;
    va_start(args, format);
    const int length = FormatPiece(piece, sizeof piece, format, args);
    va_end(args);
    if (length < 0) return -1;
    return FontBufferAppend(piece, static_cast<std::size_t>(length)) ? length : -1;
}

// The view points into the block, so a later append or release can leave it dangling.
std::string_view FontBufferText() { return {g_fontBuffer.data == nullptr ? "" : g_fontBuffer.data, g_fontBuffer.length}; }

bool FontBufferOk() { return !g_fontBuffer.failed; }

void ReleaseFontBuffer() {
    std::free(g_fontBuffer.data);
    g_fontBuffer = FontBuffer{};
}
