/*
 * Codes rows into a data file as they arrive and turns that file into a one-page PDF at the end.
 * The encoder is started by the first row, not by Open, because the whole process shares it and it
 * may still hold another page. From that row until Close no other page may use it.
 */
#include "scanlib/output/pdf_writer.h"

#include <cstdio>
#include <memory>
#include <new>

#include "scanlib/output/mmr_encoder.h"
#include "scanlib/output/pdf_builder.h"

int PdfWriter::Open(const char* outputName, const char* dataName, int mode, float resolution, int width) {
    m_pData.reset();
    if (outputName == nullptr || dataName == nullptr) return 0;
    m_szOutputName = outputName;
    m_szDataName = dataName;
    m_nMode = mode;
    m_fResolution = resolution;
    m_nOpenWidth = width;
    m_nWidth = 0;
    m_nRows = 0;
    m_bDataError = false;
    m_pData = OpenFile(dataName, "wb");
    return m_pData ? 1 : 0;
}

bool PdfWriter::PutData(const std::uint8_t* bytes, int size) {
    // Size 0 is normal, as the encoder hands out only whole 16-bit units. The error flag stays set
    // until the next Open, so one lost write fails the whole page.
    if (size > 0 &&
        std::fwrite(bytes, 1, static_cast<std::size_t>(size), m_pData.get()) != static_cast<std::size_t>(size)) {
        m_bDataError = true;
    }
    return !m_bDataError;
}

int PdfWriter::WriteRow(const std::uint8_t* row, int width) {
    if (!m_pData || row == nullptr || m_bDataError) return 0;
    if (m_nRows == 0) {
        if (!MmrEncStart(width)) return 0;
        m_nWidth = width;
    }
    int size = 0;
    const MmrBytes coded = MmrEncRow(row, size);
    if (!coded) return 0;
    if (!PutData(coded.get(), size)) return 0;
    ++m_nRows;
    return 1;
}

void PdfWriter::Discard() {
    m_pData.reset();
    m_nRows = 0;
    m_nWidth = 0;
}

int PdfWriter::Close() {
    if (!m_pData) return 1;
    // Renderers refuse an image without rows, so a page that got none
    // becomes one white row of the page's width.
    if (m_nRows == 0 && m_nOpenWidth > 0) {
        // The empty parentheses zero the buffer, and 0 bits are white. A width of 10 needs (10 +
        // 7) / 8 = 2 bytes.
        const std::unique_ptr<std::uint8_t[]> white(new (std::nothrow) std::uint8_t[(m_nOpenWidth + 7u) / 8]());
        if (white) WriteRow(white.get(), m_nOpenWidth);
    }
    bool coded = m_nRows > 0;
    if (coded) {
        int size = 0;
        const MmrBytes finish = MmrEncFinish(size);
        coded = finish != nullptr && PutData(finish.get(), size);
    }
    // The builder opens the data file again by name, so the buffered bytes must reach it first.
    const bool closed = std::fclose(m_pData.release()) == 0;
    if (!coded || !closed || m_bDataError) return 0;

    PdfBuilder& builder = ThePdfBuilder();
    if (builder.AddPage(m_szOutputName.c_str(), m_szDataName.c_str(), m_fResolution, m_nWidth, m_nRows) != 1)
        return builder.CreateFailed() ? 1 : 0;
    return builder.Finish();
}
