#include "codecs/formats/pdf_layout.h"

#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <new>

namespace {

constexpr int kHeaderSize = 17;
// A cross-reference entry has ten digits for the offset.
constexpr std::int64_t kMaxOffset = 9999999999;

// "%f" of a page size, with a point whatever the process's locale says.
struct Points {
    explicit Points(double value) {
        const auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
        *result.ptr = '\0';
    }
    char text[48];
};

}  // namespace

float PdfLayout::UsableResolution(float resolution) {
    return resolution > 0.0f && resolution < 2147483648.0f ? resolution : kDefaultResolution;
}

bool PdfLayout::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(m_out, format, args);
    va_end(args);
    if (n < 0) return false;
    m_nOffset += n;
    return true;
}

bool PdfLayout::Put(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, m_out) != size) return false;
    m_nOffset += static_cast<std::int64_t>(size);
    return true;
}

bool PdfLayout::NextObject() {
    if (m_nOffset > kMaxOffset) return false;
    try {
        m_offsets.push_back(m_nOffset);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++m_nObjects;
    return true;
}

void PdfLayout::Reset() {
    m_out = nullptr;
    m_offsets = {};
    m_pageObjects = {};
    m_nObjects = 0;
    m_nPages = 0;
    m_nOffset = 0;
    m_nLastXref = -1;
    m_nCatalog = 0;
    m_nFirstUnlisted = 0;
}

bool PdfLayout::Begin(std::FILE* out) {
    Reset();
    m_out = out;
    bool ok = Print("%%PDF-1.3\r\n%%%c%c%c%c\r\n", 0xE2, 0xE3, 0xCF, 0xD3) && m_nOffset == kHeaderSize;
    m_nObjects = 2;
    try {
        m_offsets = {0, kHeaderSize};
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    return ok;
}

bool PdfLayout::BeginImage(int width, int height, int resolution) {
    try {
        m_pageObjects.push_back(m_nObjects + 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++m_nPages;
    m_nImageObject = m_nObjects;
    const int n = m_nObjects;
    if (!Print("%d 0 obj\r<<\r\n/Type /XObject\r\n/Subtype /Image\r\n/Width %d\r\n/Height %d\r\n/Reso %d\r\n"
               "/BitsPerComponent 1\r\n/Decode [ 1 0 ]\r\n/Filter /CCITTFaxDecode\r\n"
               "/DecodeParms << /K -1 /BlackIs1 true /Columns %d >>\r\n/ColorSpace /DeviceGray\r\n"
               "/Length %d 0 R\r\n>> \r\nstream\r\n",
               n, width, height, resolution, width, n + 1))
        return false;
    m_nDataStart = m_nOffset;
    return true;
}

bool PdfLayout::PutImageData(const void* data, std::size_t size) { return Put(data, size); }

bool PdfLayout::EndPage(double widthPoints, double heightPoints) {
    const Points pageWidth(widthPoints);
    const Points pageHeight(heightPoints);
    const int n = m_nImageObject;
    const std::int64_t dataLength = m_nOffset - m_nDataStart;
    if (!Print("\r\nendstream\r\nendobj\r") || !NextObject()) return false;
    if (!Print("%d 0 obj\r%" PRId64 " \r\nendobj\r", n + 1, dataLength) || !NextObject()) return false;

    // Content stream
    if (!Print("%d 0 obj\r<< /Length %d 0 R >> \r\nstream\r\n", n + 2, n + 3)) return false;
    const std::int64_t contentStart = m_nOffset;
    if (!Print("q \r\n%s 0 0 %s 0 0 cm \r\n/I%d Do \r\nQ ", pageWidth.text, pageHeight.text, m_nPages)) return false;
    const std::int64_t contentLength = m_nOffset - contentStart;
    if (!Print("\r\nendstream\r\nendobj\r") || !NextObject()) return false;
    if (!Print("%d 0 obj\r%" PRId64 " \r\nendobj\r", n + 3, contentLength) || !NextObject()) return false;

    if (!Print("%d 0 obj\r<< \r/Type /Page \r/Parent 1 0 R \r/Resources %d 0 R \r/MediaBox [0 0 %s %s] \r"
               "/Contents %d 0 R \r/CropBox [0 0 %s %s] \r/Rotate 0 \r>> \rendobj\r",
               n + 4, n + 5, pageWidth.text, pageHeight.text, n + 2, pageWidth.text, pageHeight.text) ||
        !NextObject())
        return false;
    if (!Print("%d 0 obj\r<< \r\n/Font << /F1 %d 0 R >> \r\n/ProcSet [ /PDF /ImageC ] \r\n"
               "/XObject << /I%d %d 0 R >> \r\n>> \r\nendobj\r",
               n + 5, n + 6, m_nPages, n) ||
        !NextObject())
        return false;
    if (!Print("%d 0 obj\r<< \r\n/Type /Font \r\n/Subtype /Type1 \r\n/Name /F1 \r\n/BaseFont /Helvetica \r\n>> \r\n"
               "endobj\r",
               n + 6) ||
        !NextObject())
        return false;
    // Buffered bytes that could not be written show here, not at the close.
    return std::ferror(m_out) == 0;
}

bool PdfLayout::PutPagesObject() {
    // The pages object carries number 1 wherever it is written.
    m_offsets[0] = m_nOffset;
    bool ok = Print("1 0 obj \r\n<< \r\n/Type /Pages \r\n/Count %d \r\n/Kids [ \r\n", m_nPages);
    for (std::size_t i = 0; ok && i < m_pageObjects.size(); ++i) ok = Print("%d 0 R ", m_pageObjects[i]);
    return ok && Print("] \r\n>> \r\nendobj\r");
}

bool PdfLayout::Checkpoint(const std::string& date) {
    bool ok = true;
    if (m_nLastXref < 0) {
        m_nCatalog = m_nObjects;
        ok = Print("%d 0 obj\r<< \r\n/Type /Catalog \r\n/Pages 1 0 R \r\n>> \r\nendobj\r", m_nCatalog) && NextObject();
        ok = ok &&
             Print("%d 0 obj\r<< \r/ModDate %s\r/CreationDate %s\r", m_nCatalog + 1, date.c_str(), date.c_str()) &&
             Print("/Creator (VYR Trelvix)\r") && Print(">> \rendobj\r") && NextObject();
        ok = ok && PutPagesObject();
        const std::int64_t xref = m_nOffset;
        ok = ok && xref <= kMaxOffset && Print("xref\r0 %d \r0000000000 65535 f\r\n", m_nObjects);
        for (int k = 0; ok && k < m_nObjects - 1; ++k) ok = Print("%010" PRId64 " 00000 n\r\n", m_offsets[k]);
        ok = ok && Print("trailer\r<<\r/Size %d\r/Root %d 0 R \r/Info %d 0 R \r>>\rstartxref\r%" PRId64 " \r%%%%EOF\r",
                         m_nObjects, m_nCatalog, m_nCatalog + 1, xref);
        m_nLastXref = xref;
    } else {
        ok = PutPagesObject();
        const std::int64_t xref = m_nOffset;
        ok = ok && xref <= kMaxOffset && Print("xref\r1 1 \r%010" PRId64 " 00000 n\r\n", m_offsets[0]);
        if (m_nObjects > m_nFirstUnlisted)
            ok = ok && Print("%d %d \r", m_nFirstUnlisted, m_nObjects - m_nFirstUnlisted);
        for (int k = m_nFirstUnlisted - 1; ok && k < m_nObjects - 1; ++k)
            ok = Print("%010" PRId64 " 00000 n\r\n", m_offsets[k]);
        ok = ok && Print("trailer\r<<\r/Size %d\r/Root %d 0 R \r/Info %d 0 R \r/Prev %" PRId64
                         " \r>>\rstartxref\r%" PRId64 " \r%%%%EOF\r",
                         m_nObjects, m_nCatalog, m_nCatalog + 1, m_nLastXref, xref);
        m_nLastXref = xref;
    }
    m_nFirstUnlisted = m_nObjects;
    // The next object begins after the trailer, not where object 1 went.
    m_offsets.back() = m_nOffset;
    return ok && std::ferror(m_out) == 0;
}

bool PdfLayout::Finish(const std::string& date) {
    const bool ok = Checkpoint(date);
    Reset();
    return ok;
}
