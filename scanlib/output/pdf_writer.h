// A page slot's PDF writer: codes the rows with the MMR encoder into a data
// file while the page arrives, and has the PDF built from it at the end.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/file.h"

class PdfWriter {
public:
    PdfWriter() = default;
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Creates (or empties) the data file dataName; the PDF will be
    // outputName. mode has no effect. width is the page width, used only
    // when the page ends without a row: it then becomes one white row.
    // 1 ok, 0 the data file can't be created.
    int Open(const char* outputName, const char* dataName, int mode, float resolution, int width);
    // Codes the next row; the first row fixes the page width. 1 ok, 0 when
    // the row can't be coded or its bytes can't be written.
    int WriteRow(const std::uint8_t* row, int width);
    // Ends the coded data, closes the data file (which stays on disk) and
    // builds the PDF. 1, also when the PDF can't be created (that is
    // reported on standard output); 0 when the page could not be written
    // out (the data or the PDF hit a write error, or a page without rows
    // has no width). Nothing, and 1, when the writer is not open.
    int Close();

    // Closes the data file (which stays on disk) without ending the coded
    // data or building a PDF; leaves the MMR encoder alone, which may be
    // coding another slot's page.
    void Discard();

    bool IsOpen() const { return m_pData != nullptr; }
    int RowCount() const { return m_nRows; }

private:
    bool PutData(const std::uint8_t* bytes, int size);

    std::string m_szOutputName;
    std::string m_szDataName;
    int m_nMode = 0;
    float m_fResolution = 0;
    int m_nOpenWidth = 0;
    int m_nWidth = 0;
    int m_nRows = 0;
    bool m_bDataError = false;
    UniqueFile m_pData;
};
