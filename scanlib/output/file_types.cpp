#include "scanlib/output/file_types.h"

#include "scanlib/output/cals_writer.h"
#include "scanlib/output/page_slots.h"
#include "scanlib/output/pdf_builder.h"
#include "scanlib/output/pdf_writer.h"
#include "scanlib/output/rtl_writer.h"
#include "scanlib/output/tiff_to_bmp.h"
#include "scanlib/output/tiff_to_jpeg.h"

namespace {

// The CALS and RTL writers answer 0 for success, the PDF writer 1.

int CalsOpen(int slot, const char* path, const char*, int width, float resolution) {
    return CalsWriter::Open(slot, path, width, static_cast<int>(resolution)) == 0 ? 1 : 0;
}
int CalsWriteRow(int slot, const std::uint8_t* row, int bytesPerRow) {
    return CalsWriter::WriteRow(slot, row, bytesPerRow) == 0 ? 1 : 0;
}
int CalsClose(int slot) { return CalsWriter::Close(slot) == 0 ? 1 : 0; }
void CalsDiscard(int slot) { CalsWriter::Discard(slot); }

int RtlOpen(int slot, const char* path, const char*, int width, float resolution) {
    return g_RtlWriter.Open(slot, path, width, static_cast<int>(resolution)) == 0 ? 1 : 0;
}
int RtlWriteRow(int slot, const std::uint8_t* row, int bytesPerRow) {
    return g_RtlWriter.WriteRow(slot, row, bytesPerRow) == 0 ? 1 : 0;
}
// A stream that could not be built leaves only the raw data under the
// name: that is no RTL file, so the page has failed.
int RtlClose(int slot) { return g_RtlWriter.Close(slot) == 0 && g_RtlWriter.Built(slot) ? 1 : 0; }
void RtlDiscard(int slot) { g_RtlWriter.Discard(slot); }

// The PDF writer codes into the temporary file and builds the PDF under
// the output name when it is closed.
int PdfOpen(int slot, const char* path, const char* outputName, int width, float resolution) {
    return g_TwainParam[slot].pdfWriter.Open(outputName, path, 0, resolution, width);
}
int PdfWriteRow(int slot, const std::uint8_t* row, int width) {
    return g_TwainParam[slot].pdfWriter.WriteRow(row, width);
}
// A PDF that could not be created is a failed page, not a written one.
int PdfClose(int slot) {
    PdfWriter& writer = g_TwainParam[slot].pdfWriter;
    if (!writer.IsOpen()) return 1;
    return writer.Close() == 1 && !ThePdfBuilder().CreateFailed() ? 1 : 0;
}
void PdfDiscard(int slot) { g_TwainParam[slot].pdfWriter.Discard(); }

constexpr SlotRowWriter kCals{"Cals", CalsOpen, CalsWriteRow, CalsClose, CalsDiscard};
constexpr SlotRowWriter kRtl{"RTL", RtlOpen, RtlWriteRow, RtlClose, RtlDiscard};
constexpr SlotRowWriter kPdf{"PDF", PdfOpen, PdfWriteRow, PdfClose, PdfDiscard};

int BmpConversion(const char* outputName, const char* tiffName, int width, int rows, float resolution, int) {
    return TiffToBmp(outputName, tiffName, width, rows, resolution);
}

constexpr FileTypeRoute kRoutes[] = {
    {kFileTiff, nullptr, nullptr},    {kFileBmp, nullptr, BmpConversion}, {kFileCals, &kCals, nullptr},
    {kFileJpeg, nullptr, TiffToJpeg}, {kFileRtl, &kRtl, nullptr},         {kFilePdf, &kPdf, nullptr},
};

}  // namespace

const FileTypeRoute* FindFileType(int fileType) {
    for (const FileTypeRoute& r : kRoutes)
        if (r.nFileType == fileType) return &r;
    return nullptr;
}
