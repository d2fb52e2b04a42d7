// What the PDF, CALS and RTL readers share: a checked input file (the BMP
// reader uses it too), decimal fields, and the run of the MMR decoder that
// hands their Group 4 data out as rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/file.h"
#include "viewer/io/page_reader.h"

namespace viewer_io {

// Largest width or height a reader accepts; the six digits of a CALS
// "rpelcnt" field set the scale (2500 inches at 400 dpi).
inline constexpr std::int32_t kMaxPageSide = 1000000;

// A regular file opened for reading, its size taken once at open, so that
// every offset and length from inside it can be checked before use.
class InputFile {
public:
    // False for no path, a file that cannot be opened or one that is not a
    // regular file (a FIFO or a device would block or never end).
    bool Open(const char* path);
    void Close() { m_file.reset(); }
    bool IsOpen() const { return m_file != nullptr; }
    std::uint64_t Size() const { return m_size; }

    // Exactly n bytes at offset; false when they are not all in the file.
    bool ReadAt(std::uint64_t offset, void* dst, std::size_t n);
    // Up to n bytes at offset; the count read.
    std::size_t ReadSomeAt(std::uint64_t offset, void* dst, std::size_t n);
    // n bytes at offset into out, allocated only once the range is known to
    // lie inside the file; false on a short file or no memory.
    bool ReadBlock(std::uint64_t offset, std::uint64_t n, std::vector<std::uint8_t>& out);

private:
    static constexpr std::uint64_t kUnknownPos = ~std::uint64_t{0};

    UniqueFile m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_pos = kUnknownPos;  // where the stream stands
};

// The most coded bytes a page of width x height can need: Group 4 data of
// our encoder stay within 8 bits a pixel (its buffer bound), plus the EOFB.
// Bytes past that are never decoded, so they are not read.
std::uint64_t MaxCodedBytes(std::int32_t width, std::int32_t height);

// A run of decimal digits at text[pos]; pos moves past all of them. Empty
// when there is no digit or the value exceeds max.
std::optional<std::int64_t> ParseDigits(const std::uint8_t* text, std::size_t size, std::size_t& pos, std::int64_t max);

// A page of a PDF of ours as its image stream holds it, not decoded.
struct PdfCodedPage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t resolution = 0;
    std::vector<std::uint8_t> data;  // Group 4, no more than the page can need
};

// Every page of the PDF at path, in their order; false when it is not a
// PDF the previewer reads or a page of it cannot be read.
bool ReadPdfCodedPages(const char* path, std::vector<PdfCodedPage>& pages);

// The part of the PDF, CALS and RTL readers after their headers: it owns
// the coded bytes of the page while the process-wide MMR decoder reads
// them, and hands out one decoded line per row.
class MmrPageReader : public PageReader {
public:
    ~MmrPageReader() override { EndRun(); }

    bool ReadRow(std::uint8_t* dst, std::size_t bytes) final;
    void Close() final;
    std::int32_t RowsMissingFrom() const final { return m_missingFrom; }

protected:
    // What a row that the decoder cannot give becomes.
    enum class Missing { White, Fail };

    // Closes everything; for the refusals of Open. The second for a file of
    // the reader's format that it cannot take: page says why.
    ReaderVerdict NotMine();
    ReaderVerdict NotMine(ReaderPage& page, LoadProblem why);
    // Starts the decoder on the page's data, closes the file and describes
    // the page; NotMine when the decoder cannot start.
    ReaderVerdict Accept(std::vector<std::uint8_t>&& data, std::int32_t width, std::int32_t height,
                         std::int32_t resolution, Missing missing, ReaderPage& page);
    // A page too large for the previewer: described without its data being
    // read, for LoadPage to refuse it as such; it delivers no row.
    ReaderVerdict AcceptTooLarge(std::int32_t width, std::int32_t height, std::int32_t resolution, ReaderPage& page);

    InputFile m_file;

private:
    void EndRun();

    std::vector<std::uint8_t> m_data;
    std::int32_t m_height = 0;
    std::size_t m_rowBytes = 0;
    std::int32_t m_rowsDelivered = 0;
    Missing m_missing = Missing::Fail;
    bool m_running = false;
    // Once the decoder has failed or run dry its position means nothing:
    // it is not asked again, so a damaged page neither shows noise nor
    // repeats the decoder's error for every further row.
    bool m_dry = false;
    std::int32_t m_missingFrom = -1;  // the first row handed out white
};

}  // namespace viewer_io
