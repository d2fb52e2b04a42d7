// The contract between LoadPage and the readers of the six formats: open
// fails or describes the page, read_row delivers the next row (top row
// first, except BMP, whose rows come in file order), close releases
// everything. A reader that fails at open leaves nothing open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum class ReaderVerdict {
    NotMine,      // not this format: LoadPage tries the next reader
    Accepted,     // the page can be read
    PageRefused,  // this format, but not a page the viewer takes (message 9000)
};

// Why a file was not loaded, said after the refusal's text. A reader gives
// one of the last four with NotMine for a file that carries its format's
// signature; LoadPage finds the others itself.
enum class LoadProblem {
    None,
    NotFound,      // no such file, or a folder of the path is not one
    NoPermission,  // the file or a folder of its path may not be read
    OpenFailed,    // another reason of the system's
    Folder,
    Device,
    PipeOrSocket,
    Empty,       // a file of no bytes
    Damaged,     // the format's signature, but the file ends early or its structure is broken
    ColourJpeg,  // a JPEG of several components: the previewer reads one (gray)
    OtherJpeg,   // progressive, 12-bit, other sampling, without a JFIF segment
    PdfLayout,   // a PDF, but not in the layout the system writes
};

struct ReaderPage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t resolution = 0;        // dots per inch, 0 when the file gives none
    std::size_t rowBytes = 0;           // bytes one ReadRow delivers
    std::uint16_t tiffCompression = 0;  // TIFF: the file's compression code
    bool paletteZeroIsBlack = false;    // BMP: palette entry 0 is the black one
    std::int32_t pageCount = 1;         // pages in the file
    // Given to Open: the page to read (0 the first). Only the TIFF and PDF
    // readers have others; LoadPage refuses an index past the file's pages.
    std::int32_t pageIndex = 0;
    // A row that fails refuses the page instead of leaving it white below:
    // for a reader that cannot tell data read from the wrong place from a
    // damaged end.
    bool wholePageOnly = false;
    // With NotMine: why a file of this format could not be taken.
    LoadProblem problem = LoadProblem::None;
};

class PageReader {
public:
    virtual ~PageReader() = default;
    // On PageRefused the reader is still open; LoadPage closes it.
    virtual ReaderVerdict Open(const char* path, ReaderPage& page) = 0;
    // Copies the next row into dst (bytes of it); false when no row came.
    virtual bool ReadRow(std::uint8_t* dst, std::size_t bytes) = 0;
    virtual void Close() = 0;
    // A reader that can put the whole page in place itself says so after
    // Open; LoadPage then calls ReadPage on the page buffer (zeroed, rows
    // stride bytes apart) instead of ReadRow. The rows come top first with
    // 1 = black and the bits past the width 0; a row it cannot decode ends
    // the reading there, the rows after it stay white. False only when no
    // memory was left for it.
    virtual bool ReadsWholePage() const { return false; }
    virtual bool ReadPage(std::uint8_t* /*bits*/, std::size_t /*stride*/) { return false; }
    // What ReadPage does, with the same messages and the same result, but
    // the rows decoded are dropped instead of kept.
    virtual bool CheckPage() { return false; }
    // A reader that hands out white rows for those it could not decode
    // says from which row on (0-based) they are missing; -1: none.
    virtual std::int32_t RowsMissingFrom() const { return -1; }
};

// Rows: 1 = white (the file's polarity undone), LoadPage inverts the page.
std::unique_ptr<PageReader> MakeTiffPageReader();
// Rows from the MMR decoder, 1 = black.
std::unique_ptr<PageReader> MakeCalsPageReader();
// Rows as stored in the file, last page row first; LoadPage places and
// inverts them.
std::unique_ptr<PageReader> MakeBmpPageReader();
// Rows from the MMR decoder, 1 = black.
std::unique_ptr<PageReader> MakeRtlPageReader();
// Rows from the MMR decoder, 1 = black.
std::unique_ptr<PageReader> MakePdfPageReader();
// Rows of 8-bit gray samples (rowBytes = width); LoadPage thresholds them.
std::unique_ptr<PageReader> MakeJpegPageReader();
