#include "twain/sources/sane/sane_frame.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace vyrsane {

namespace {

// sane_read's chunk: SANE's own front end asks for 32 KiB, and some
// backends (the test backend among them) spin when asked for much more.
constexpr std::size_t kReadChunk = 32 * 1024;
// Between answers of no bytes the wait doubles up to this, so that a device
// that is slow to send costs no processor time.
constexpr std::chrono::microseconds kFirstPause{500};
constexpr std::chrono::microseconds kLongestPause{20000};
// The first data of a frame is waited for on the backend's select
// descriptor this long at most; then sane_read is trusted to wait.
constexpr std::chrono::milliseconds kFirstDataWait{10000};
// After the last announced line, how long the device has to end its data.
constexpr std::chrono::milliseconds kDrainLimit{2000};
// A block of the transfer holds what came in this time: the library shows
// and can cancel a page between blocks only.
constexpr std::chrono::milliseconds kBlockTime{200};

// The host's signals wait while this thread is in the backend: a backend
// may take a read that a handler interrupted as the end of its data (SANE's
// test backend does), and a first Ctrl-C is meant to let the page finish.
// Another thread of the host, or this one afterwards, handles them.
class HostSignalsHeld {
public:
    HostSignalsHeld() {
        sigset_t held;
        sigfillset(&held);
        for (int sync : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&held, sync);
        m_held = ::pthread_sigmask(SIG_BLOCK, &held, &m_before) == 0;
    }
    ~HostSignalsHeld() {
        if (m_held) ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    HostSignalsHeld(const HostSignalsHeld&) = delete;
    HostSignalsHeld& operator=(const HostSignalsHeld&) = delete;

private:
    sigset_t m_before{};
    bool m_held = false;
};

SANE_Status Read(SANE_Handle device, std::vector<std::uint8_t>& buffer, SANE_Int& got) {
    const HostSignalsHeld held;
    return sane_read(device, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
}

}  // namespace

std::unique_ptr<Frame> Frame::Start(SANE_Handle device, const FrameOptions& options, std::string& error,
                                    SANE_Status& status) {
    {
        const HostSignalsHeld held;  // a feeder may take a while to pull the sheet in
        status = sane_start(device);
    }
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
    // A frame of no lines would be a page of none.
    if (p.pixels_per_line < 1 || p.pixels_per_line > vyrds::kMaxDocumentWidth || p.bytes_per_line < need ||
        p.bytes_per_line > need + 4096 || p.lines < -1 || p.lines == 0 || p.lines > vyrds::kMaxDocumentLength) {
        error = "implausible scan parameters: " + std::to_string(p.pixels_per_line) + " pixels, " +
                std::to_string(p.bytes_per_line) + " bytes per line, " + std::to_string(p.lines) + " lines";
        status = SANE_STATUS_INVAL;
        sane_cancel(device);
        return nullptr;
    }
    return std::unique_ptr<Frame>(new Frame(device, p, sample, options));
}

Frame::Frame(SANE_Handle device, const SANE_Parameters& p, Sample sample, const FrameOptions& options)
    : m_device(device),
      m_sample(sample),
      m_threshold(std::clamp(options.threshold, 0, 256)),
      m_stallLimit(std::max(options.stallLimit, std::chrono::milliseconds(0))),
      m_rawStride(static_cast<std::size_t>(p.bytes_per_line)),
      m_raw(std::max(kReadChunk, m_rawStride)),
      m_row(m_rawStride),
      m_lastData(Clock::now()),
      m_firstDataBy(m_lastData + kFirstDataWait) {
    m_width = p.pixels_per_line;
    m_height = p.lines;  // -1: open length
    SANE_Int fd = -1;
    if (sane_get_select_fd(device, &fd) == SANE_STATUS_GOOD && fd >= 0) m_selectFd = fd;
}

bool Frame::WaitForData(Clock::time_point until) const {
    if (m_selectFd < 0) return true;
    const Clock::time_point end = std::min(until, m_blockDue);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return until <= m_blockDue;
        pollfd p{m_selectFd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (n > 0 || (n < 0 && errno != EINTR)) return true;
    }
}

void Frame::Fail(std::string& error, const std::string& why) {
    m_ended = true;
    m_status = SANE_STATUS_IO_ERROR;
    *m_end = SANE_STATUS_IO_ERROR;
    error = "scan: " + why;
}

bool Frame::Refill(std::string& error, Clock::time_point giveUp) {
    if (m_ended) return false;
    m_rawStart = 0;
    m_rawEnd = 0;
    std::chrono::microseconds pause = kFirstPause;
    // A backend that hands the data over from a reader thread is read once
    // that thread sends: one cancelled as it starts may die holding a lock
    // of the process (the test backend's readers are cancelled at once).
    if (m_firstRead) {
        if (!WaitForData(std::min(giveUp, m_firstDataBy))) return false;
        m_firstRead = false;
    }
    for (;;) {
        SANE_Int got = 0;
        const SANE_Status status = Read(m_device, m_raw, got);
        if (status == SANE_STATUS_GOOD) {
            if (got > 0) {
                m_rawEnd = std::min(static_cast<std::size_t>(got), m_raw.size());
                m_lastData = Clock::now();
                return true;
            }
            // Some backends answer empty while the device is still on its way.
            const Clock::time_point now = Clock::now();
            if (now >= giveUp) {
                Fail(error, "the device sent no data for " +
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_stallLimit).count()) +
                                " s");
                return false;
            }
            if (now >= m_blockDue) return false;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kLongestPause);
            continue;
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
    while (m_rowHave < m_rawStride) {
        if (!MoreData(error)) {
            // No line at all is no page, not a white one.
            if (m_status == SANE_STATUS_EOF && m_rowsRead == 0)
                Fail(error, "the device ended the page before its first line");
            return false;
        }
        const std::size_t n = std::min(m_rawStride - m_rowHave, m_rawEnd - m_rawStart);
        if (m_rowHave == 0 && n == m_rawStride) {
            // A whole row in the buffer is converted where it lies.
            Convert(m_raw.data() + m_rawStart, out);
        } else {
            std::memcpy(m_row.data() + m_rowHave, m_raw.data() + m_rawStart, n);
            if (m_rowHave + n == m_rawStride) Convert(m_row.data(), out);
        }
        m_rowHave += n;
        m_rawStart += n;
    }
    m_rowHave = 0;
    if (++m_rowsRead == m_height) FinishData();
    return true;
}

void Frame::FinishData() {
    // Every announced line is here: read on to the device's end of data,
    // which a feeder needs before its next sheet; a device that goes on
    // sending is cut off, and the source cancels it.
    std::string ignored;
    const Clock::time_point until = Clock::now() + kDrainLimit;
    m_blockDue = Clock::time_point::max();
    for (int extra = 0; !m_ended && extra < 64; ++extra) Refill(ignored, until);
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
    m_blockDue = Clock::now() + kBlockTime;
    int rows = 0;
    while (rows < count && (rows == 0 || Clock::now() < m_blockDue) &&
           NextRow(out + static_cast<std::size_t>(rows) * stride, error))
        ++rows;
    // Look ahead, so that the block holding the last rows also ends the page.
    if (!m_ended && m_rawStart == m_rawEnd && Clock::now() < m_blockDue) MoreData(error);
    m_blockDue = Clock::time_point::max();
    if (m_ended && m_status != SANE_STATUS_EOF) return -1;
    // A device that ends before the lines it announced: the rest is white.
    const std::size_t bytes = (static_cast<std::size_t>(m_width) + 7) / 8;
    for (; m_ended && rows < count && m_height >= 0 && m_rowsRead < m_height; ++rows, ++m_rowsRead)
        std::memset(out + static_cast<std::size_t>(rows) * stride, 0, bytes);
    return rows;
}

}  // namespace vyrsane
