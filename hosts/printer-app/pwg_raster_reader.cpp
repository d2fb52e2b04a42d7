#include "hosts/printer-app/pwg_raster_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t kInputChunk = 1u << 16;
constexpr std::size_t kHeaderBytes = sizeof(cups_page_header2_t);
static_assert(kHeaderBytes == 1796);
// The big-endian words of a header: from AdvanceDistance through cupsReal
// (the strings and the vendor data after them are bytes).
constexpr std::size_t kFirstWord = offsetof(cups_page_header2_t, AdvanceDistance);
constexpr std::size_t kEndWords = offsetof(cups_page_header2_t, cupsString);

bool WhiteIsHigh(cups_cspace_t space) {
    switch (space) {
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SW:
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_RGBW:
        case CUPS_CSPACE_ADOBERGB:
            return true;
        default:
            return false;
    }
}

// The colours of a page whose header leaves them out, as libcups derives
// them from the colour space; 0 for a space it does not know.
unsigned ColoursOf(const cups_page_header2_t& h) {
    const unsigned space = h.cupsColorSpace;
    switch (space) {
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_K:
        case CUPS_CSPACE_WHITE:
        case CUPS_CSPACE_GOLD:
        case CUPS_CSPACE_SILVER:
        case CUPS_CSPACE_SW:
            return 1;
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_CMY:
        case CUPS_CSPACE_YMC:
        case CUPS_CSPACE_CIEXYZ:
        case CUPS_CSPACE_CIELab:
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_ADOBERGB:
            return 3;
        case CUPS_CSPACE_RGBA:
        case CUPS_CSPACE_CMYK:
        case CUPS_CSPACE_YMCK:
        case CUPS_CSPACE_KCMY:
        case CUPS_CSPACE_GMCK:
        case CUPS_CSPACE_GMCS:
        case CUPS_CSPACE_RGBW:
            return 4;
        case CUPS_CSPACE_KCMYcm:
            return h.cupsBitsPerPixel < 8 ? 6 : 4;
        default:
            if (space >= CUPS_CSPACE_ICC1 && space <= CUPS_CSPACE_ICCF) return 3;
            if (space >= CUPS_CSPACE_DEVICE1 && space <= CUPS_CSPACE_DEVICEF) return space - CUPS_CSPACE_DEVICE1 + 1;
            return 0;
    }
}

}  // namespace

PwgRasterReader::PwgRasterReader(cups_raster_iocb_t read, void* ctx, std::size_t maxLineBytes)
    : m_read(read), m_ctx(ctx), m_maxLine(maxLineBytes), m_in(kInputChunk) {}

bool PwgRasterReader::ReadSync(unsigned char sync[4], std::size_t* got) {
    *got = 0;
    while (*got < 4) {
        const ssize_t n = m_read(m_ctx, sync + *got, 4 - *got);
        if (n <= 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return *got == 4 && std::memcmp(sync, "RaS2", 4) == 0;
}

bool PwgRasterReader::Fill() {
    m_at = m_end = 0;
    const ssize_t n = m_read(m_ctx, m_in.data(), m_in.size());
    if (n <= 0) return false;
    m_end = static_cast<std::size_t>(std::min<std::size_t>(static_cast<std::size_t>(n), m_in.size()));
    return true;
}

bool PwgRasterReader::Read(unsigned char* out, std::size_t n) {
    while (n > 0) {
        if (m_at == m_end && !Fill()) return false;
        const std::size_t take = n < m_end - m_at ? n : m_end - m_at;
        std::memcpy(out, m_in.data() + m_at, take);
        m_at += take;
        out += take;
        n -= take;
    }
    return true;
}

bool PwgRasterReader::ReadByte(unsigned char* b) {
    if (m_at == m_end && !Fill()) return false;
    *b = m_in[m_at++];
    return true;
}

bool PwgRasterReader::ReadHeader(cups_page_header2_t* header) {
    m_lines = 0;
    m_repeats = 0;
    m_lineAt = 0;
    cups_page_header2_t& h = m_header;
    auto* raw = reinterpret_cast<unsigned char*>(&h);
    if (m_failed || !Read(raw, kHeaderBytes)) {
        std::memset(header, 0, sizeof *header);
        return false;
    }
    for (std::size_t at = kFirstWord; at < kEndWords; at += 4) {
        std::uint32_t w;
        std::memcpy(&w, raw + at, 4);
        w = __builtin_bswap32(w);
        std::memcpy(raw + at, &w, 4);
    }
    if (h.cupsNumColors == 0) h.cupsNumColors = ColoursOf(h);
    m_bpp = (h.cupsColorOrder == CUPS_ORDER_CHUNKED ? h.cupsBitsPerPixel + 7 : h.cupsBitsPerColor + 7) / 8;
    if (m_bpp == 0) m_bpp = 1;
    const bool ok = h.cupsNumColors > 0 && h.cupsBitsPerPixel > 0 && h.cupsBitsPerPixel <= 240 &&
                    h.cupsBitsPerColor > 0 && h.cupsBitsPerColor <= 16 && h.cupsBytesPerLine > 0 &&
                    h.cupsBytesPerLine <= 0x7fffffff && h.cupsHeight != 0 && h.cupsBytesPerLine % m_bpp == 0;
    if (!ok) {
        std::memset(header, 0, sizeof *header);
        return false;
    }
    // The same count of lines libcups takes (a planar page has one a colour).
    m_lines = h.cupsColorOrder == CUPS_ORDER_PLANAR ? h.cupsHeight * h.cupsNumColors : h.cupsHeight;
    m_swap16 = h.cupsBitsPerColor == 16 || h.cupsBitsPerPixel == 12 || h.cupsBitsPerPixel == 16;
    std::memcpy(header, &h, sizeof h);
    return true;
}

bool PwgRasterReader::DecodeLine(unsigned char* line) {
    const std::size_t bpl = m_header.cupsBytesPerLine;
    std::size_t at = 0;
    while (at < bpl) {
        unsigned char code;
        if (!ReadByte(&code)) return false;
        std::size_t left = bpl - at;
        if (code == 128) {
            std::memset(line + at, WhiteIsHigh(m_header.cupsColorSpace) ? 0xff : 0x00, left);
            at = bpl;
        } else if (code & 128) {
            // A literal run longer than the line is cut; its rest stays in
            // the stream as libcups leaves it.
            std::size_t n = std::size_t{257u - code} * m_bpp;
            if (n > left) n = left;
            if (!Read(line + at, n)) return false;
            at += n;
        } else {
            std::size_t n = (std::size_t{code} + 1) * m_bpp;
            if (n > left) n = left;
            if (n < m_bpp) break;
            if (!Read(line + at, m_bpp)) return false;
            if (m_bpp == 1) {
                std::memset(line + at + 1, line[at], n - 1);
            } else {
                for (std::size_t i = m_bpp; i < n; i += m_bpp) std::memcpy(line + at + i, line + at, m_bpp);
            }
            at += n;
        }
    }
    if (m_swap16) {
        for (std::size_t i = 0; i + 1 < bpl; i += 2) {
            const unsigned char t = line[i];
            line[i] = line[i + 1];
            line[i + 1] = t;
        }
    }
    return true;
}

bool PwgRasterReader::ReadPixels(unsigned char* out, std::size_t len) {
    if (m_failed || m_lines == 0) return false;
    // Nothing after a failed read is trusted: the stream is out of step
    // with its lines.
    m_failed = !ReadLines(out, len);
    return !m_failed;
}

bool PwgRasterReader::ReadLines(unsigned char* out, std::size_t len) {
    const std::size_t bpl = m_header.cupsBytesPerLine;
    if (bpl == 0 || bpl > m_maxLine) return false;
    while (len > 0 && m_lines > 0) {
        if (m_repeats == 0) {
            unsigned char repeat;
            if (!ReadByte(&repeat)) return false;
            m_repeats = repeat + 1u;
            if (m_repeats == 1 && len >= bpl) {
                // A line given once goes straight to the caller.
                if (!DecodeLine(out)) return false;
                m_repeats = 0;
                --m_lines;
                out += bpl;
                len -= bpl;
                continue;
            }
            if (m_line.size() != bpl) m_line.assign(bpl, 0);
            if (!DecodeLine(m_line.data())) return false;
            m_lineAt = 0;
        }
        const std::size_t n = len < bpl - m_lineAt ? len : bpl - m_lineAt;
        std::memcpy(out, m_line.data() + m_lineAt, n);
        m_lineAt += n;
        out += n;
        len -= n;
        if (m_lineAt == bpl) {
            m_lineAt = 0;
            --m_repeats;
            --m_lines;
        }
    }
    return true;
}
