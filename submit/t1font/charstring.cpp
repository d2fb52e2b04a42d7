/*
 * Builds the Type 1 charstring of one glyph in a growing byte buffer. CS_START opens the buffer,
 * each later command is reduced to its shortest form and appended as numbers followed by its code,
 * and CS_ENDCHAR encrypts everything in place. Room is reserved before bytes are written, because
 * Put does not check. After CS_ENDCHAR the buffer must not be added to until the next CS_START.
 */
#include "submit/t1font/charstring.h"

#include <cstdio>
#include <new>
#include <vector>

#include "submit/t1font/eexec.h"

namespace {

constexpr std::size_t kFirstSize = 1000;
constexpr std::size_t kGrowth = 500;
// These go in front of the commands and are encrypted with them; a Type 1 interpreter by default
// drops the first four bytes after decrypting.
constexpr std::uint8_t kLeadingBytes[4] = {71, 36, 181, 202};

bool PutCommand(CsBuffer& cs, int command, const std::vector<Fixed16>& args) {
    // The worst case is five bytes per number and two for an escaped command: six arguments
    // reserve 32 bytes. No byte of the command is written when this fails.
    if (!cs.Reserve(5 * args.size() + 2)) return false;
    for (Fixed16 a : args)
        if (!CsNumber(cs, a)) return false;
    // Escaped codes hold both bytes in one int: CS_SBW is 12 * 256 + 7 = 3079 and goes out as 12,
    // 7.
    if (command > 255) {
        cs.Put(static_cast<std::uint8_t>(command >> 8));
        cs.Put(static_cast<std::uint8_t>(command & 0xFF));
    } else {
        cs.Put(static_cast<std::uint8_t>(command));
    }
    return true;
}

// The shorter equivalent of a command, tested in the documented order.
void Shorten(int& command, std::vector<Fixed16>& a) {
    switch (command) {
        case CS_SBW:
            if (a.size() == 4 && a[1] == 0 && a[3] == 0) command = CS_HSBW, a = {a[0], a[2]};
            break;
        case CS_RLINETO:
        case CS_RMOVETO: {
            if (a.size() != 2) break;
            const bool line = command == CS_RLINETO;
            // The horizontal form is tested first, so a move by 0, 0 becomes hmoveto 0.
            if (a[1] == 0) command = line ? CS_HLINETO : CS_HMOVETO, a = {a[0]};
            else if (a[0] == 0) command = line ? CS_VLINETO : CS_VMOVETO, a = {a[1]};
            break;
        }
        case CS_RRCURVETO:
            if (a.size() != 6) break;
            // The arguments are dx1 dy1 dx2 dy2 dx3 dy3. With dy1 and dx3 zero the remaining four
            // suffice; the reverse case drops dx1 and dy3.
            if (a[1] == 0 && a[4] == 0) command = CS_HVCURVETO, a = {a[0], a[2], a[3], a[5]};
            else if (a[0] == 0 && a[5] == 0) command = CS_VHCURVETO, a = {a[1], a[2], a[3], a[4]};
            break;
        default:
            break;
    }
}

}  // namespace

bool CsBuffer::Reserve(std::size_t needed) {
    // The length never exceeds the capacity, so the unsigned subtraction cannot wrap.
    if (m_capacity - m_length >= needed) return true;
    std::size_t capacity = m_capacity;
    while (capacity - m_length < needed) capacity += kGrowth;
    // The old buffer stays intact until the copy is done, so a failure loses nothing. With 990 of
    // 1000 bytes used, a need of 32 grows it to 1500.
    auto grown = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[capacity]);
    if (grown == nullptr) {
        std::fprintf(stderr, "AllocCSBuffer alloc error!\n");
        return false;
    }
    if (m_length > 0) std::copy(m_data.get(), m_data.get() + m_length, grown.get());
    m_data = std::move(grown);
    m_capacity = capacity;
    return true;
}

bool CsBuffer::Start() {
    m_data.reset(new (std::nothrow) std::uint8_t[kFirstSize]);
    m_length = 0;
    m_capacity = m_data ? kFirstSize : 0;
    if (!m_data) {
        std::fprintf(stderr, "AllocCSBuffer alloc error!\n");
        return false;
    }
    for (std::uint8_t b : kLeadingBytes) Put(b);
    return true;
}

bool CsNumber(CsBuffer& cs, Fixed16 value) {
    if (!cs.Reserve(5)) return false;
    // The shift rounds down rather than towards zero: -1.5 becomes -2.
    const std::int64_t v = value >> 16;
    if (v >= -107 && v <= 107) {
        cs.Put(static_cast<std::uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        // Two bytes: 500 gives 392, written as 248 and 136.
        cs.Put(static_cast<std::uint8_t>((v - 108) / 256 + 247));
        cs.Put(static_cast<std::uint8_t>((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
        // The same scheme on the magnitude: -500 is written as 252 and 136.
        cs.Put(static_cast<std::uint8_t>((-v - 108) / 256 + 251));
        cs.Put(static_cast<std::uint8_t>((-v - 108) % 256));
    } else {
        const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        // Marker 255 and four bytes, high byte first: 2000 becomes 255, 0, 0, 7, 208.
        cs.Put(255);
        for (int shift = 24; shift >= 0; shift -= 8) cs.Put(static_cast<std::uint8_t>(u >> shift));
    }
    return true;
}

bool CsCommand(CsBuffer& cs, int command, std::initializer_list<Fixed16> args) {
    if (command == CS_START) return cs.Start();
    std::vector<Fixed16> a(args);
    Shorten(command, a);
    if (!PutCommand(cs, command, a)) return false;
    if (command == CS_ENDCHAR) Type1Encrypt(cs.Data(), cs.Length(), kCharstringKey);
    return true;
}
