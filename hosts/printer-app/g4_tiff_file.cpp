// The job file: the TIFF header, then for each page its Group 4 strip and
// its IFD; each IFD's link is patched in place once the next page exists.
#include "hosts/printer-app/g4_tiff_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "viewer/codec/mmr_codec.h"

namespace {

// The viewer codec's encoder keeps one state for the whole process.
std::mutex g_encoderMutex;

constexpr std::size_t kFlushAt = 1u << 16;
constexpr std::size_t kBatchBytes = 1u << 18;
constexpr int kMaxWidth = 1 << 24;

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5, kAscii = 2 };

void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

}  // namespace

G4TiffFile::~G4TiffFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool G4TiffFile::Fail(const char* what) {
    if (m_error.empty()) m_error = what;
    return false;
}

bool G4TiffFile::Open(int fd, const std::string& documentName) {
    m_fd = fd;
    m_name = documentName;
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    return Append(header, sizeof header);
}

bool G4TiffFile::Append(const void* data, std::size_t size) {
    if (m_fd < 0) return Fail("the job file is not open");
    if (m_size + size > std::numeric_limits<std::uint32_t>::max())
        return Fail("the job is larger than a TIFF file can be (4 GiB)");
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + size);
    m_size += size;
    return m_out.size() < kFlushAt || Flush();
}

bool G4TiffFile::Flush() {
    std::size_t done = 0;
    while (done < m_out.size()) {
        const ssize_t n = ::write(m_fd, m_out.data() + done, m_out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_error = std::string("the job file cannot be written: ") + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_out.clear();
    return true;
}

bool G4TiffFile::Patch(std::uint64_t at, std::uint32_t value) {
    const std::uint64_t written = m_size - m_out.size();
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    if (at >= written) {
        std::memcpy(m_out.data() + (at - written), bytes, 4);
        return true;
    }
    if (::pwrite(m_fd, bytes, 4, static_cast<off_t>(at)) != 4) return Fail("the job file cannot be written");
    return true;
}

bool G4TiffFile::BeginPage(int width, int height, int dpi) {
    if (width < 1 || width > kMaxWidth || height < 1 || dpi < 1) return Fail("the page has no size");
    m_encoder = std::unique_lock<std::mutex>(g_encoderMutex);
    if (!MmrEncodeStart(width)) {
        m_encoder.unlock();
        return Fail("no memory is left for the page");
    }
    if (m_size % 2) {
        const std::uint8_t pad = 0;
        if (!Append(&pad, 1)) return false;
    }
    m_page = Page{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  static_cast<std::uint32_t>(dpi), static_cast<std::uint32_t>(m_size), 0};
    m_rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    m_rows = 0;
    m_batchRows = std::max<std::size_t>(1, kBatchBytes / m_rowBytes);
    m_batch.resize(m_batchRows * m_rowBytes);
    m_batchFill = 0;
    return true;
}

bool G4TiffFile::EncodeBatch() {
    if (m_batchFill == 0) return true;
    std::int32_t lines = 0;
    std::size_t size = 0;
    const MmrBuffer coded = EncodeMMR(m_batch.data(), m_batchFill * m_rowBytes, lines, size);
    m_batchFill = 0;
    if (!coded) return Fail("no memory is left for the page");
    return Append(coded.get(), size);
}

std::uint8_t* G4TiffFile::NextRow() {
    if (!m_encoder.owns_lock() || m_rows >= m_page.height) return nullptr;
    return m_batch.data() + m_batchFill * m_rowBytes;
}

bool G4TiffFile::CommitRow() {
    if (!NextRow()) return Fail("no page is begun");
    ++m_rows;
    return ++m_batchFill < m_batchRows || EncodeBatch();
}

bool G4TiffFile::AddRow(const std::uint8_t* row) {
    if (!m_encoder.owns_lock()) return Fail("no page is begun");
    std::uint8_t* to = NextRow();
    if (!to) return true;  // rows past the page's length are not printed
    std::memcpy(to, row, m_rowBytes);
    return CommitRow();
}

bool G4TiffFile::EndPage(bool padWhite) {
    if (!m_encoder.owns_lock()) return Fail("no page is begun");
    bool ok = true;
    if (m_rows < m_page.height && !padWhite) {
        m_error =
            "the page ended after " + std::to_string(m_rows) + " of its " + std::to_string(m_page.height) + " lines";
        ok = false;
    } else if (m_rows < m_page.height) {
        const std::vector<std::uint8_t> white(m_rowBytes, 0);
        while (ok && m_rows < m_page.height) ok = AddRow(white.data());
    }
    ok = ok && EncodeBatch();
    std::size_t size = 0;
    const MmrBuffer tail = MmrEncodeFinish(size);
    m_encoder.unlock();
    if (!ok) return false;
    if (!tail) return Fail("no memory is left for the page");
    if (!Append(tail.get(), size)) return false;
    m_page.stripBytes = static_cast<std::uint32_t>(m_size - m_page.stripOffset);
    m_pages.push_back(m_page);
    return WriteIfd(m_page);
}

bool G4TiffFile::WriteIfd(const Page& page) {
    if (m_size % 2) {
        const std::uint8_t pad = 0;
        if (!Append(&pad, 1)) return false;
    }
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::string pageName = "VYR-TIFF";
    const std::string description = "TIFF FILE";
    constexpr int kEntries = 16;
    const std::uint32_t ifdAt = static_cast<std::uint32_t>(m_size);
    const std::uint32_t extra = ifdAt + 2 + kEntries * 12 + 4;
    // Values that do not fit in an entry follow the IFD in this order.
    const std::uint32_t xResAt = extra, yResAt = extra + 8, docAt = extra + 16;
    const std::uint32_t descAt = docAt + static_cast<std::uint32_t>(m_name.size() + 1);
    const std::uint32_t pageAt = descAt + static_cast<std::uint32_t>(description.size() + 1);
    const Entry entries[kEntries] = {
        {256, kLong, 1, page.width},
        {257, kLong, 1, page.height},
        {258, kShort, 1, 1},
        {259, kShort, 1, 4},
        {262, kShort, 1, 0},
        {269, kAscii, static_cast<std::uint32_t>(m_name.size() + 1), docAt},
        {270, kAscii, static_cast<std::uint32_t>(description.size() + 1), descAt},
        {273, kLong, 1, page.stripOffset},
        {274, kShort, 1, 1},
        {277, kShort, 1, 1},
        {279, kLong, 1, page.stripBytes},
        {282, kRational, 1, xResAt},
        {283, kRational, 1, yResAt},
        {284, kShort, 1, 1},
        {285, kAscii, static_cast<std::uint32_t>(pageName.size() + 1), pageAt},
        {296, kShort, 1, 2},
    };
    std::vector<std::uint8_t> ifd;
    Put16(ifd, kEntries);
    for (int i = 0; i < kEntries; ++i) {
        Put16(ifd, entries[i].tag);
        Put16(ifd, entries[i].type);
        Put32(ifd, entries[i].count);
        Put32(ifd, entries[i].value);
    }
    const std::size_t linkAt = ifd.size();
    Put32(ifd, 0);
    Put32(ifd, page.dpi);
    Put32(ifd, 1);
    Put32(ifd, page.dpi);
    Put32(ifd, 1);
    const std::string* const texts[] = {&m_name, &description, &pageName};
    for (const std::string* text : texts) {
        ifd.insert(ifd.end(), text->begin(), text->end());
        ifd.push_back(0);
    }
    if (!Patch(m_nextLink, ifdAt)) return false;
    m_nextLink = ifdAt + linkAt;
    return Append(ifd.data(), ifd.size());
}

bool G4TiffFile::RepeatPages(int copies) {
    const std::vector<Page> pages = m_pages;
    for (int c = 1; c < copies; ++c)
        for (const Page& page : pages)
            if (!WriteIfd(page)) return false;
    return true;
}

bool G4TiffFile::Close() {
    if (m_fd < 0) return Fail("the job file is not open");
    bool ok = m_error.empty() && Flush();
    if (::close(m_fd) != 0) ok = Fail("the job file cannot be written");
    m_fd = -1;
    return ok;
}
