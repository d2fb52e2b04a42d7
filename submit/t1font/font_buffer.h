// FontBuffer: the one growing text buffer of the process that receives the
// font program, and PsPrintf, which appends to it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

// vsnprintf into text (size bytes with the terminator); the length kept,
// a longer text cut, or -1.
int FormatPiece(char* text, int size, const char* format, va_list args);

// Formats at most 1024 bytes (a longer text is cut) and appends them.
// Returns the bytes appended, or -1 when the buffer cannot grow.
int PsPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends bytes as they are; false when the buffer cannot grow.
bool FontBufferAppend(const char* bytes, std::size_t length);

// The program so far; its length is the "BinSize=" of the stamp font block.
std::string_view FontBufferText();

// False once an append failed since the last release: the program is cut.
bool FontBufferOk();

// Frees the buffer; the next append starts a new one.
void ReleaseFontBuffer();
