// The writers SavePage drives, one per format. Each writes the whole page
// into the save target and says whether every byte got there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/win_types.h"
#include "viewer/io/save_target.h"
#include "viewer/view/page_image.h"

// JPEG, CALS, RTL and PDF: start, then every page row top to bottom
// ((width + 7) / 8 bytes of it), then finish.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual bool Start(SaveTarget& target, std::int32_t width, std::int32_t height, std::int32_t resolution) = 0;
    virtual bool AddRow(const std::uint8_t* row, std::size_t bytes) = 0;
    virtual bool Finish() = 0;
};

// Resolution 0 is handed to these as 400.
bool SaveCals(const PageImage& page, SaveTarget& target);
bool SaveRtl(const PageImage& page, SaveTarget& target);
bool SavePdf(const PageImage& page, SaveTarget& target);
// A resolution of 0 or less is written as 400 by the encoder itself.
bool SaveJpeg(const PageImage& page, SaveTarget& target);
bool SaveBmp(const PageImage& page, SaveTarget& target);
enum class SaveTiffResult {
    Saved,
    Failed,          // the file could not be written (box 9002)
    PagesNotCopied,  // the source's other pages could not be read, or it changed since (box 9023)
};
// documentName goes into the document name tag. A page from a file of
// several pages is written in its place among them, the others copied from
// that file as they are (tags and raw strips or tiles), in their order.
SaveTiffResult SaveTiff(const PageImage& page, SaveTarget& target, const char* documentName);
// The same for a page from a PDF of several pages, the others copied as
// coded; PagesNotCopied also when the source is not such a PDF.
SaveTiffResult SavePdfAmongPages(const PageImage& page, SaveTarget& target);

struct RegularFileInfo;
// The file is the one the page was loaded from, unchanged since.
bool SameFile(const PageSource& source, const RegularFileInfo& now);

// A box of the save with the text textId of the current resource module.
void ShowSaveBox(HWND owner, UINT textId, UINT type);

// Every row of the page through writer.
bool WritePageRows(const PageImage& page, RowWriter& writer, SaveTarget& target, std::int32_t resolution);

// For tests: the RTL writer keeps at most this many coded bytes in memory
// before it spills into its temporary file (4 MiB unless a test sets it).
void SetRtlMemoryLimitForTest(std::size_t bytes);
