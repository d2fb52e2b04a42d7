// The JPEG reader of LoadPage: the decoder's gray rows as they are; LoadPage
// turns them into bits.
#include <algorithm>
#include <cstring>

#include "viewer/io/input_file.h"
#include "viewer/io/jpeg_decoder.h"
#include "viewer/io/page_reader.h"

namespace {

// Why a JPEG was refused; nothing for a file that does not begin as one
// (the decoder looks for its start anywhere).
LoadProblem ProblemOf(JpegError error, const char* path) {
    using namespace std::string_view_literals;
    if (error == JpegError::NoStartOfImage || error == JpegError::NoMemory || !FileStartsWith(path, {"\xFF\xD8\xFF"sv}))
        return LoadProblem::None;
    switch (error) {
        case JpegError::NotOneComponent:
            return LoadProblem::ColourJpeg;
        case JpegError::NotEightBit:
        case JpegError::NotSampled1x1:
        case JpegError::BadQuantTable:
        case JpegError::NoFrame:
        case JpegError::NoJfif:
            return LoadProblem::OtherJpeg;
        default:
            return LoadProblem::Damaged;
    }
}

class JpegPageReader final : public PageReader {
public:
    ReaderVerdict Open(const char* path, ReaderPage& page) override {
        Close();
        if (const JpegError error = m_decoder.Open(OpenJpegFileSource(path)); error != JpegError::None) {
            page.problem = ProblemOf(error, path);
            return ReaderVerdict::NotMine;
        }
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
