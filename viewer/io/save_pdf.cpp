#include <cstdio>
#include <vector>

#include "codecs/formats/pdf_date.h"
#include "codecs/formats/pdf_layout.h"
#include "viewer/io/input_file.h"
#include "viewer/io/pdf_cals_rtl_input.h"
#include "viewer/io/save_mmr.h"
#include "viewer/io/save_writers.h"

namespace {

// The rows are coded straight into the image stream; no data file.
class PdfRowWriter : public RowWriter {
public:
    bool Start(SaveTarget& target, std::int32_t width, std::int32_t height, std::int32_t resolution) override {
        std::FILE* file = target.Stream();
        // Finish divides by the resolution, so 0 must not get past this point; SavePdf has already
        // replaced 0 and below by 400.
        if (file == nullptr || resolution <= 0) return false;
        m_width = width;
        m_height = height;
        m_resolution = resolution;
        return m_layout.Begin(file) && m_layout.BeginImage(width, height, resolution) && m_coder.Start(width);
    }
    bool AddRow(const std::uint8_t* row, std::size_t) override {
        return m_coder.Code(row, [&](const std::uint8_t* p, std::size_t n) { return m_layout.PutImageData(p, n); });
    }
    bool Finish() override {
        // The page size is in points, 72 to the inch: 3400 pixels at 400 dpi give 3400 / 400 * 72
        // = 612. Dividing as double keeps the fractions.
        const double dpi = m_resolution;
        return m_coder.Finish([&](const std::uint8_t* p, std::size_t n) { return m_layout.PutImageData(p, n); }) &&
               m_layout.EndPage(m_width / dpi * 72.0, m_height / dpi * 72.0) && m_layout.Finish(PdfDate());
    }

private:
    PdfLayout m_layout;
    MmrRowCoder m_coder;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_resolution = 0;
};

}  // namespace

bool SavePdf(const PageImage& page, SaveTarget& target) {
    PdfRowWriter writer;
    return WritePageRows(page, writer, target, page.resolution > 0 ? page.resolution : 400);
}

SaveTiffResult SavePdfAmongPages(const PageImage& page, SaveTarget& target) {
    RegularFileInfo now;
    UniqueFd fd = OpenRegularFile(page.source.path.c_str(), &now);
    if (!fd || !SameFile(page.source, now)) return SaveTiffResult::PagesNotCopied;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.Get());
    std::vector<viewer_io::PdfCodedPage> pages;
    if (!viewer_io::ReadPdfCodedPages(self, pages) ||
        static_cast<std::int64_t>(pages.size()) != page.source.pageCount || page.source.pageIndex < 0 ||
        page.source.pageIndex >= page.source.pageCount)
        return SaveTiffResult::PagesNotCopied;

    std::FILE* file = target.Stream();
    PdfLayout layout;
    if (file == nullptr || !layout.Begin(file)) return SaveTiffResult::Failed;
    const auto put = [&](const std::uint8_t* p, std::size_t n) { return layout.PutImageData(p, n); };
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const bool edited = static_cast<std::int32_t>(k) == page.source.pageIndex;
        const std::int32_t width = edited ? page.width : pages[k].width;
        const std::int32_t height = edited ? page.height : pages[k].height;
        const std::int32_t dpi = edited ? (page.resolution > 0 ? page.resolution : 400) : pages[k].resolution;
        if (!layout.BeginImage(width, height, dpi)) return SaveTiffResult::Failed;
        if (edited) {
            MmrRowCoder coder;
            if (!coder.Start(width)) return SaveTiffResult::Failed;
            for (std::int32_t y = 0; y < height; ++y)
                if (!coder.Code(page.bits.get() + static_cast<std::size_t>(y) * page.stride, put))
                    return SaveTiffResult::Failed;
            if (!coder.Finish(put)) return SaveTiffResult::Failed;
        } else if (!layout.PutImageData(pages[k].data.data(), pages[k].data.size())) {
            return SaveTiffResult::Failed;
        }
        if (!layout.EndPage(width * 72.0 / dpi, height * 72.0 / dpi)) return SaveTiffResult::Failed;
    }
    return layout.Finish(PdfDate()) ? SaveTiffResult::Saved : SaveTiffResult::Failed;
}
