// The job file the printer application sends: a TIFF of the scanning
// library's profile (one strip per page, bilevel, Group 4, the same fields),
// one page per IFD, written straight to a file so that a dense A0 page never
// sits in memory. Rows are 1 bit per pixel, leftmost pixel in the most
// significant bit, 1 = black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class G4TiffFile {
public:
    G4TiffFile() = default;
    G4TiffFile(const G4TiffFile&) = delete;
    G4TiffFile& operator=(const G4TiffFile&) = delete;
    ~G4TiffFile();

    // Takes fd (an empty file open for writing); documentName goes into
    // each page's DocumentName.
    bool Open(int fd, const std::string& documentName);
    // A page of width x height pixels at dpi. Holds the process-wide MMR
    // encoder until EndPage.
    bool BeginPage(int width, int height, int dpi);
    bool AddRow(const std::uint8_t* row);
    // Where the next row goes, for a caller that makes it in place and then
    // calls CommitRow; null when no page is begun or the page has all its
    // rows (a row past the page's length is not printed).
    std::uint8_t* NextRow();
    bool CommitRow();
    // A page short of its rows fails (a document cut short), unless
    // padWhite says that the rows it lacks are white.
    bool EndPage(bool padWhite = false);
    // Adds copies - 1 more runs of the pages written, sharing their strips.
    bool RepeatPages(int copies);
    // Writes what is buffered and closes the file.
    bool Close();

    int Pages() const { return static_cast<int>(m_pages.size()); }
    const std::string& Error() const { return m_error; }

private:
    struct Page {
        std::uint32_t width, height, dpi, stripOffset, stripBytes;
    };
    bool Fail(const char* what);
    bool Append(const void* data, std::size_t size);
    bool Flush();
    bool EncodeBatch();
    bool WriteIfd(const Page& page);
    bool Patch(std::uint64_t at, std::uint32_t value);

    int m_fd = -1;
    std::string m_name;
    std::string m_error;
    std::uint64_t m_size = 0;         // bytes of the file, buffered ones included
    std::uint64_t m_nextLink = 4;     // where the offset of the next IFD goes
    std::vector<std::uint8_t> m_out;  // bytes not yet written
    std::vector<Page> m_pages;
    // The page in hand.
    std::unique_lock<std::mutex> m_encoder;
    Page m_page{};
    std::size_t m_rowBytes = 0;
    std::uint32_t m_rows = 0;
    std::vector<std::uint8_t> m_batch;  // m_batchRows rows, coded together
    std::size_t m_batchRows = 0;
    std::size_t m_batchFill = 0;  // rows in m_batch
};
