// The encrypted part of a Type 1 font program (eexec) and the Type 1
// encryption that it and the charstrings share.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint16_t kEexecKey = 55665;
inline constexpr std::uint16_t kCharstringKey = 4330;

// Encrypts the bytes in place with the running key: c = p xor (key >> 8);
// key = (c + key) * 52845 + 22719 (mod 65536). Returns the next key.
std::uint16_t Type1Encrypt(std::uint8_t* bytes, std::size_t length, std::uint16_t key);

// Starts an encrypted section in FontBuffer: the key 55665, the four
// leading bytes, then a new count of bytes for the line ends.
void EexecBegin();

// Formats at most 512 bytes and writes them encrypted.
void EexecPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Encrypts the bytes and appends each as two lower-case hexadecimal digits,
// a line end after every 64 bytes of the section. False when FontBuffer
// cannot grow.
bool EexecWrite(const std::uint8_t* bytes, std::size_t length);

// The clear-text end of an encrypted section: a line end, 512 zeros in eight
// lines of 64, a line end and cleartomark.
void EexecTrailer();
