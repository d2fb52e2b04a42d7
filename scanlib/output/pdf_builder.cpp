#include "scanlib/output/pdf_builder.h"

#include <cstdio>
#include <memory>
#include <new>

#include "codecs/formats/pdf_date.h"
#include "scanlib/output/file_copy.h"

namespace {

constexpr std::size_t kCopyBlock = 65535;

}  // namespace

PdfBuilder& ThePdfBuilder() {
    static PdfBuilder builder;
    return builder;
}

void PdfBuilder::EndDocument() {
    m_layout.Reset();
    m_pOutput.reset();
}

bool PdfBuilder::CopyData(const char* dataName) {
    UniqueFile data = OpenFile(dataName, "rb");
    if (!data) return false;
    std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
    if (!block) return false;
    std::size_t n = 0;
    do {
        n = std::fread(block.get(), 1, kCopyBlock, data.get());
        if (!m_layout.PutImageData(block.get(), n)) return false;
    } while (n == kCopyBlock);
    // A short read ends the loop both at the end of the file and at an error; only ferror tells
    // them apart.
    return std::ferror(data.get()) == 0;
}

bool PdfBuilder::WritePage(const char* dataName, float resolution, int width, int height) {
    const double dpi = resolution;
    // The page size is in points, 72 to the inch: 1700 x 2200 pixels at 200 dpi give 612 x 792.
    return m_layout.BeginImage(width, height, static_cast<int>(resolution)) && CopyData(dataName) &&
           m_layout.EndPage(width * 72.0 / dpi, height * 72.0 / dpi);
}

int PdfBuilder::AddPage(const char* outputName, const char* dataName, float resolution, int width, int height) {
    m_bCreateFailed = false;
    if (outputName == nullptr || dataName == nullptr || width <= 0 || height < 0) return 0;
    if (!m_pOutput) {
        EndDocument();
        if (UniqueFd fd = OpenOwnFile(outputName)) {
            m_pOutput.reset(::fdopen(fd.Get(), "wb"));
            if (m_pOutput) fd.Release();
        }
        if (!m_pOutput) {
            std::fputs("outfile open error!!\r\n", stdout);
            std::fflush(stdout);
            m_bCreateFailed = true;
            return 0;
        }
        if (!m_layout.Begin(m_pOutput.get())) {
            EndDocument();
            return 0;
        }
    }
    if (!WritePage(dataName, PdfLayout::UsableResolution(resolution), width, height)) {
        EndDocument();
        return 0;
    }
    return 1;
}

int PdfBuilder::Finish() {
    if (!m_pOutput) return 0;
    bool ok = m_layout.Finish(PdfDate());
    // fclose stands before ok so that it runs even when the layout failed, and its flush can still
    // bring up a write error.
    ok = std::fclose(m_pOutput.release()) == 0 && ok;
    EndDocument();
    return ok ? 1 : 0;
}
