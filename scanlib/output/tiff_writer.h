// The TIFF files of the scanning library: one strip per page, a fixed set of
// fields, rows appended as they arrive. Group 4 rows are coded by our own
// MMR encoder and handed to libtiff as raw strip data, the same bytes
// libtiff's encoder would write; libtiff codes the other compressions and
// keeps the container. Its warnings and errors are never shown.
#pragma once

#include <cstdint>
#include <vector>

#include "scanlib/output/mmr_encoder.h"

struct tiff;

class TiffWriter {
public:
    // Image kinds; the scanning path uses kKindBilevel.
    static constexpr int kKindBilevel = 0;
    static constexpr int kKindGray = 1;
    static constexpr int kKindColour = 2;
    // Compression selector of bilevel pages: anything else is uncompressed.
    static constexpr int kGroup4 = 0;
    static constexpr int kGroup3 = 1;

    TiffWriter() = default;
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;
    virtual ~TiffWriter();  // closes a file that is still open

    // length -1 leaves ImageLength open until Close. preferredSize is not
    // used. DocumentName is documentName, else path (a page written to a
    // file of its own keeps the name it is delivered under). 1 ok, 0
    // failure (no handle left open).
    int Create(const char* path, int kind, int width, int length, int preferredSize, float resolution, int compression,
               const char* documentName = nullptr);
    // Appends the next row; the row counter advances whatever the result.
    // 1 when libtiff wrote it.
    int WriteRow(const std::uint8_t* row);
    // Sets ImageLength to rows (unless -1) and closes. 1, or 0 when the data
    // could not be written out (a full disk); the file is closed either way.
    int Close(int rows);
    // Re-codes the first rows of the bilevel TIFF tiffName into a new file
    // outputName (ImageLength = rows from the start). Uses its own handles,
    // not this writer's. documentName as for Create. 1 ok, 0 failure.
    int CopyRows(const char* outputName, const char* tiffName, int width, int rows, float resolution, int compression,
                 const char* documentName = nullptr);

    int RowCount() const { return m_nRow; }
    void ResetRowCount() { m_nRow = 0; }
    bool IsOpen() const { return m_pTiff != nullptr; }

private:
    // Hands the coded bytes gathered so far to the strip: false on a write error.
    bool FlushCoded();
    // The raw-coded page's end: the finish block, then ImageLength grown to
    // the rows written as libtiff grows it for scanlines.
    bool FinishCoded();
    void CloseFile();

    int m_nRow = 0;           // index of the next row
    tiff* m_pTiff = nullptr;  // the open file
    bool m_bRaw = false;      // Group 4 through m_encoder
    bool m_bLengthOpen = false;
    std::uint32_t m_nLength = 0;  // ImageLength as set so far
    MmrEncoder m_encoder;
    std::vector<std::uint8_t> m_coded;  // coded bytes not yet in the file
    std::size_t m_nCoded = 0;
};
