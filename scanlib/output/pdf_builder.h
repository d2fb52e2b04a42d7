// Assembles PDF 1.3 documents whose pages each hold one bilevel Group 4
// image, from data files that already hold the coded image. The objects are
// written in a fixed order that the previewer's reader relies on: the image
// of the first page is object 2 and its length object 3; the pages object,
// number 1, comes last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/file.h"
#include "codecs/formats/pdf_layout.h"

class PdfBuilder {
public:
    PdfBuilder() = default;
    PdfBuilder(const PdfBuilder&) = delete;
    PdfBuilder& operator=(const PdfBuilder&) = delete;

    // Adds a page of width x height pixels whose coded image is the whole of
    // the file dataName. The first page opens the document as outputName
    // (created or emptied); when that fails, "outfile open error!!" goes to
    // standard output. 1 ok, 0 failure; a failure after the document was
    // opened ends it (the file is closed and left incomplete).
    int AddPage(const char* outputName, const char* dataName, float resolution, int width, int height);
    // Writes the catalog, the information and pages objects, the
    // cross-reference table and the trailer, and closes the file. 1 ok, 0
    // when no document is open or the file could not be written out.
    int Finish();

    bool IsDocumentOpen() const { return m_pOutput != nullptr; }
    // The last AddPage failed because the document could not be created.
    bool CreateFailed() const { return m_bCreateFailed; }

private:
    bool CopyData(const char* dataName);
    bool WritePage(const char* dataName, float resolution, int width, int height);
    void EndDocument();

    UniqueFile m_pOutput;
    PdfLayout m_layout;
    bool m_bCreateFailed = false;
};

// The builder of this process: one document is built at a time.
PdfBuilder& ThePdfBuilder();
