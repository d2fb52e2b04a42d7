#include "platform/twain/sources/sane/sane_frame.h"

#include <algorithm>
#include <cstring>

namespace vyrsane {

namespace {

// sane_read's chunk: SANE's own front end asks for 32 KiB, and some
// backends (the test backend among them) spin when asked for much more.
constexpr std::size_t kReadChunk = 32 * 1024;

}  // namespace

std::unique_ptr<Frame> Frame::Start(SANE_Handle device, int threshold, std::string& error, SANE_Status& status) {
    status = sane_start(device);
    if (status != SANE_STATUS_GOOD) {
        error = std::string("the scan did not start: ") + sane_strstatus(status);
        return nullptr;
    }
    SANE_Parameters p{};
    status = sane_get_parameters(device, &p);
    if (status != SANE_STATUS_GOOD) {
        error = std::string("no scan parameters: ") + sane_strstatus(status);
        sane_cancel(device);
        return nullptr;
    }
    Sample sample;
    long long need = 0;
    if (p.format == SANE_FRAME_GRAY && p.depth == 1) {
        sample = Sample::Bits;
        need = (p.pixels_per_line + 7LL) / 8;
    } else if (p.format == SANE_FRAME_GRAY && p.depth == 8) {
        sample = Sample::Gray8;
        need = p.pixels_per_line;
    } else if (p.format == SANE_FRAME_GRAY && p.depth == 16) {
        sample = Sample::Gray16;
        need = 2LL * p.pixels_per_line;
    } else if (p.format == SANE_FRAME_RGB && p.depth == 8) {
        sample = Sample::Rgb8;
        need = 3LL * p.pixels_per_line;
    } else {
        error = "frame format " + std::to_string(p.format) + " of depth " + std::to_string(p.depth) +
                " cannot be made bilevel";
        status = SANE_STATUS_UNSUPPORTED;
        sane_cancel(device);
        return nullptr;
    }
    if (p.pixels_per_line < 1 || p.pixels_per_line > vyrds::kMaxDocumentWidth || p.bytes_per_line < need ||
        p.bytes_per_line > need + 4096 || p.lines < -1 || p.lines > vyrds::kMaxDocumentLength) {
        error = "implausible scan parameters: " + std::to_string(p.pixels_per_line) + " pixels, " +
                std::to_string(p.bytes_per_line) + " bytes per line, " + std::to_string(p.lines) + " lines";
        status = SANE_STATUS_INVAL;
        sane_cancel(device);
        return nullptr;
    }
    return std::unique_ptr<Frame>(new Frame(device, p, sample, std::clamp(threshold, 0, 256)));
}

Frame::Frame(SANE_Handle device, const SANE_Parameters& p, Sample sample, int threshold)
    : m_device(device),
      m_sample(sample),
      m_threshold(threshold),
      m_rawStride(static_cast<std::size_t>(p.bytes_per_line)),
      m_raw(std::max(kReadChunk, m_rawStride)),
      m_row(m_rawStride) {
    m_width = p.pixels_per_line;
    m_height = p.lines;  // -1: open length
    // A frame of no lines has nothing to read.
    if (p.lines == 0) {
        m_ended = true;
        m_status = SANE_STATUS_EOF;
        *m_end = SANE_STATUS_EOF;
    }
}

bool Frame::Refill(std::string& error) {
    if (m_ended) return false;
    m_rawStart = 0;
    m_rawEnd = 0;
    for (;;) {
        SANE_Int got = 0;
        const SANE_Status status =
            sane_read(m_device, m_raw.data(), static_cast<SANE_Int>(m_raw.size()), &got);
        if (status == SANE_STATUS_GOOD) {
            if (got <= 0) continue;  // a blocking backend may still answer empty
            m_rawEnd = std::min(static_cast<std::size_t>(got), m_raw.size());
            return true;
        }
        m_ended = true;
        m_status = status;
        *m_end = status;
        if (status != SANE_STATUS_EOF) error = std::string("scan: ") + sane_strstatus(status);
        return false;
    }
}

bool Frame::MoreData(std::string& error) { return m_rawStart < m_rawEnd || Refill(error); }

bool Frame::NextRow(std::uint8_t* out, std::string& error) {
    if (m_height >= 0 && m_rowsRead >= m_height) return false;
    std::size_t have = 0;
    while (have < m_rawStride) {
        if (!MoreData(error)) return false;
        const std::size_t n = std::min(m_rawStride - have, m_rawEnd - m_rawStart);
        if (have == 0 && n == m_rawStride) {
            // A whole row in the buffer is converted where it lies.
            Convert(m_raw.data() + m_rawStart, out);
        } else {
            std::memcpy(m_row.data() + have, m_raw.data() + m_rawStart, n);
            if (have + n == m_rawStride) Convert(m_row.data(), out);
        }
        have += n;
        m_rawStart += n;
    }
    if (++m_rowsRead == m_height) FinishData();
    return true;
}

void Frame::FinishData() {
    // Every announced line is here: read on to the device's end of data,
    // which a feeder needs before its next sheet; a device that goes on
    // sending is cut off, and the source cancels it.
    std::string ignored;
    for (int extra = 0; !m_ended && extra < 64; ++extra) Refill(ignored);
    if (!m_ended || m_status != SANE_STATUS_EOF) *m_end = SANE_STATUS_GOOD;
    m_ended = true;
    m_status = SANE_STATUS_EOF;
}

void Frame::Convert(const std::uint8_t* raw, std::uint8_t* out) const {
    const int width = m_width;
    if (m_sample == Sample::Bits) {
        std::memcpy(out, raw, (static_cast<std::size_t>(width) + 7) / 8);
        return;
    }
    const auto level = [&](int x) -> int {
        switch (m_sample) {
            case Sample::Gray8:
                return raw[x];
            case Sample::Gray16: {
                std::uint16_t v;
                std::memcpy(&v, raw + 2 * x, 2);  // SANE's 16-bit samples are in host order
                return v >> 8;
            }
            default: {
                const std::uint8_t* p = raw + 3 * x;
                return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
            }
        }
    };
    for (int x0 = 0; x0 < width; x0 += 8) {
        unsigned byte = 0;
        const int end = std::min(width, x0 + 8);
        for (int x = x0; x < end; ++x)
            if (level(x) < m_threshold) byte |= 0x80u >> (x - x0);
        out[x0 / 8] = static_cast<std::uint8_t>(byte);
    }
}

bool Frame::ReadRows(int /*first*/, int count, std::uint8_t* out, std::size_t stride, std::string& error) {
    const std::size_t bytes = (static_cast<std::size_t>(m_width) + 7) / 8;
    for (int i = 0; i < count; ++i) {
        std::uint8_t* row = out + static_cast<std::size_t>(i) * stride;
        if (NextRow(row, error)) continue;
        if (m_status != SANE_STATUS_EOF && m_status != SANE_STATUS_GOOD) return false;
        // A device that ends before the lines it announced: the rest is white.
        std::memset(row, 0, bytes);
    }
    return true;
}

int Frame::ReadAvailable(int /*first*/, int count, std::uint8_t* out, std::size_t stride, std::string& error) {
    int rows = 0;
    while (rows < count && NextRow(out + static_cast<std::size_t>(rows) * stride, error)) ++rows;
    if (m_ended && m_status != SANE_STATUS_EOF) return -1;
    // Look ahead, so that the block holding the last rows also ends the page.
    if (!m_ended && !MoreData(error) && m_status != SANE_STATUS_EOF) return -1;
    return rows;
}

}  // namespace vyrsane
