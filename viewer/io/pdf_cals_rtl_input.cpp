#include "viewer/io/pdf_cals_rtl_input.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "viewer/codec/mmr_codec.h"
#include "viewer/io/input_file.h"

namespace viewer_io {

bool InputFile::Open(const char* path) {
    Close();
    RegularFileInfo info;
    m_file = OpenRegularStream(path, &info);
    if (!m_file) return false;
    m_size = info.size;
    m_pos = 0;
    return true;
}

std::size_t InputFile::ReadSomeAt(std::uint64_t offset, void* dst, std::size_t n) {
    if (!m_file || offset >= m_size || n == 0) return 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    // Reads that follow each other (the rows of a bitmap) need no seek.
    if (offset != m_pos && ::fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        m_pos = kUnknownPos;
        return 0;
    }
    const std::size_t got = std::fread(dst, 1, n, m_file.get());
    // After a short read the stream position is in doubt, so the next read is made to seek.
    m_pos = got == n ? offset + got : kUnknownPos;
    return got;
}

bool InputFile::ReadAt(std::uint64_t offset, void* dst, std::size_t n) {
    // Comparing n with the remainder keeps offset + n from wrapping: with size 100 and offset 90,
    // n = 11 exceeds 10 and fails.
    if (offset > m_size || n > m_size - offset) return false;
    return n == 0 || ReadSomeAt(offset, dst, n) == n;
}

bool InputFile::ReadBlock(std::uint64_t offset, std::uint64_t n, std::vector<std::uint8_t>& out) {
    out.clear();
    if (offset > m_size || n > m_size - offset || n > std::numeric_limits<std::size_t>::max()) return false;
    try {
        out.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    if (ReadAt(offset, out.data(), out.size())) return true;
    out.clear();
    out.shrink_to_fit();
    return false;
}

std::uint64_t MaxCodedBytes(std::int32_t width, std::int32_t height) {
    const auto rowBytes = (static_cast<std::uint64_t>(width > 0 ? width : 0) + 7) / 8;
    return rowBytes * static_cast<std::uint64_t>(height > 0 ? height : 0) * 8 + 4;
}

std::optional<std::int64_t> ParseDigits(const std::uint8_t* text, std::size_t size, std::size_t& pos,
                                        std::int64_t max) {
    const std::size_t start = pos;
    std::int64_t value = 0;
    bool tooBig = false;
    while (pos < size && text[pos] >= '0' && text[pos] <= '9') {
        const int digit = text[pos] - '0';
        // Tested before multiplying, so value cannot overflow. With max 1000000, "1000001" reaches
        // value 100000 and digit 1, and 100000 > 99999 marks it too big. The loop still runs on,
        // so that pos ends after the whole number.
        if (!tooBig && value > (max - digit) / 10) tooBig = true;
        if (!tooBig) value = value * 10 + digit;
        ++pos;
    }
    if (pos == start || tooBig) return std::nullopt;
    return value;
}

ReaderVerdict MmrPageReader::NotMine() {
    Close();
    return ReaderVerdict::NotMine;
}

ReaderVerdict MmrPageReader::NotMine(ReaderPage& page, LoadProblem why) {
    page.problem = why;
    return NotMine();
}

ReaderVerdict MmrPageReader::Accept(std::vector<std::uint8_t>&& data, std::int32_t width, std::int32_t height,
                                    std::int32_t resolution, Missing missing, ReaderPage& page) {
    EndRun();
    if (width <= 0 || height <= 0 || width > kMaxPageSide || height > kMaxPageSide) return NotMine();
    m_data = std::move(data);
    if (!MmrDecodeStart(m_data.data(), width, height, m_data.size())) return NotMine();
    m_running = true;
    m_height = height;
    m_rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    m_rowsDelivered = 0;
    m_missing = missing;
    m_dry = false;
    m_missingFrom = -1;
    m_file.Close();

    page = ReaderPage{};
    page.width = width;
    page.height = height;
    page.resolution = resolution;
    page.rowBytes = m_rowBytes;
    return ReaderVerdict::Accepted;
}

ReaderVerdict MmrPageReader::AcceptTooLarge(std::int32_t width, std::int32_t height, std::int32_t resolution,
                                            ReaderPage& page) {
    Close();
    page = ReaderPage{};
    page.width = width;
    page.height = height;
    page.resolution = resolution;
    page.rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    return ReaderVerdict::Accepted;
}

bool MmrPageReader::ReadRow(std::uint8_t* dst, std::size_t bytes) {
    if (!m_running || m_rowsDelivered >= m_height || dst == nullptr) return false;
    const std::size_t copied = std::min(bytes, m_rowBytes);
    if (!m_dry) {
        std::int32_t linesDone = 0;
        MmrBuffer line = DecodeMMR_and_Rotate(1, linesDone);
        if (line && linesDone >= 1) {
            std::memcpy(dst, line.get(), copied);
            std::memset(dst + copied, 0, bytes - copied);
            ++m_rowsDelivered;
            return true;
        }
        m_dry = true;
    }
    if (m_missing == Missing::Fail) {
        ++m_rowsDelivered;
        return false;
    }
    if (m_missingFrom < 0) m_missingFrom = m_rowsDelivered;
    ++m_rowsDelivered;
    std::memset(dst, 0, bytes);
    return true;
}

void MmrPageReader::Close() {
    m_file.Close();
    EndRun();
}

void MmrPageReader::EndRun() {
    // The decoder is ended before its input is freed, and the flag keeps repeated calls from
    // Close, Accept and the destructor from ending it twice.
    if (m_running) MmrDecodeEnd();
    m_running = false;
    m_data.clear();
    m_data.shrink_to_fit();
    m_height = 0;
    m_rowBytes = 0;
    m_rowsDelivered = 0;
}

}  // namespace viewer_io
