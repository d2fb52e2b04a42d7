// Type 1 charstrings: the buffer of one glyph's commands, the commands with
// their shortening rules, and the number encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

// A 16.16 value. Wider than 32 bits so that a difference of two 16-bit
// coordinates keeps its value.
using Fixed16 = std::int64_t;
constexpr Fixed16 Units(std::int64_t v) { return v * 65536; }

// Command codes; an escaped command is 12 followed by its second byte.
enum CsCode : int {
    CS_START = -1,  // opens a new buffer with the four leading bytes
    CS_VMOVETO = 4,
    CS_RLINETO = 5,
    CS_HLINETO = 6,
    CS_VLINETO = 7,
    CS_RRCURVETO = 8,
    CS_CLOSEPATH = 9,
    CS_HSBW = 13,
    CS_ENDCHAR = 14,  // closes the buffer and encrypts it
    CS_RMOVETO = 21,
    CS_HMOVETO = 22,
    CS_VHCURVETO = 30,
    CS_HVCURVETO = 31,
    CS_SBW = 12 * 256 + 7,
};

// The charstring under construction: 1000 bytes at first, 500 more whenever
// the next command or number might not fit.
class CsBuffer {
public:
    bool Start();
    bool Reserve(std::size_t needed);
    void Put(std::uint8_t b) { m_data[m_length++] = b; }
    const std::uint8_t* Data() const { return m_data.get(); }
    std::uint8_t* Data() { return m_data.get(); }
    std::size_t Length() const { return m_length; }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_length = 0;
    std::size_t m_capacity = 0;
};

// Appends one number (the integer part of v); false when the buffer cannot
// grow ("AllocCSBuffer alloc error!" on the error stream).
bool CsNumber(CsBuffer& cs, Fixed16 v);

// Appends one command with its arguments (16.16), in its shortest form:
// sbw with no vertical parts as hsbw; rlineto and rmoveto with one zero
// delta as their h or v form; rrcurveto that starts horizontal and ends
// vertical as hvcurveto, or the reverse as vhcurveto. CS_ENDCHAR encrypts
// the whole buffer with the charstring key. False when the buffer cannot
// grow.
bool CsCommand(CsBuffer& cs, int command, std::initializer_list<Fixed16> args = {});
