#include "codecs/formats/pdf_date.h"
#include "codecs/formats/pdf_layout.h"
#include "viewer/io/save_mmr.h"
#include "viewer/io/save_writers.h"

namespace {

// The rows are coded straight into the image stream; no data file.
class PdfRowWriter : public RowWriter {
public:
    bool Start(SaveTarget& target, std::int32_t width, std::int32_t height, std::int32_t resolution) override {
        std::FILE* file = target.Stream();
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
