// The JPEG reader of LoadPage: the decoder's gray rows as they are; LoadPage
// turns them into bits.
#include <algorithm>
#include <cstring>

#include "viewer/io/jpeg_decoder.h"
#include "viewer/io/page_reader.h"

namespace {

class JpegPageReader final : public PageReader {
public:
    ReaderVerdict Open(const char* path, ReaderPage& page) override {
        Close();
        if (m_decoder.Open(OpenJpegFileSource(path)) != JpegError::None) return ReaderVerdict::NotMine;
        page = ReaderPage{};
        page.width = m_decoder.Width();
        page.height = m_decoder.Height();
        page.resolution = m_decoder.XDensity();
        page.rowBytes = static_cast<std::size_t>(page.width);
        return ReaderVerdict::Accepted;
    }

    // A row that does not come (a block of its band failed to decode, or the
    // rows are all out) is handed over white, 255 in every sample, so that the
    // page keeps the rows decoded before it and shows nothing invented after.
    bool ReadRow(std::uint8_t* dst, std::size_t bytes) override {
        const std::uint8_t* row = m_decoder.NextRow();
        const std::size_t n = row != nullptr ? std::min(bytes, static_cast<std::size_t>(m_decoder.Width())) : 0;
        if (n != 0) std::memcpy(dst, row, n);
        if (bytes > n) std::memset(dst + n, 0xFF, bytes - n);
        return row != nullptr;
    }

    void Close() override { m_decoder.Close(); }

private:
    JpegDecoder m_decoder;
};

}  // namespace

std::unique_ptr<PageReader> MakeJpegPageReader() { return std::make_unique<JpegPageReader>(); }
