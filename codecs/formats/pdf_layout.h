// PDF 1.3 documents whose pages each hold one bilevel Group 4 image, written
// to a stream in a fixed order that the previewer's reader relies on: the
// image of the first page is object 2 and its length object 3; the pages
// object, number 1, comes last. The layout counts the bytes it writes to
// know every object's offset; it neither opens nor closes the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PdfLayout {
public:
    // A resolution that can't give a page size is replaced, as the readers
    // of these files do.
    static constexpr float kDefaultResolution = 400.0f;
    static float UsableResolution(float resolution);

    // Starts a document on out (not owned), at its first byte: the header.
    // False when it could not be written.
    bool Begin(std::FILE* out);
    // The image XObject of the next page, up to and with "stream\r\n".
    bool BeginImage(int width, int height, int resolution);
    // The coded image, in as many pieces as come.
    bool PutImageData(const void* data, std::size_t size);
    // Ends the image; its length, the content stream that draws it at
    // widthPoints x heightPoints, its length, the page, resources and font.
    bool EndPage(double widthPoints, double heightPoints);
    // Catalog, information (both dates are date), pages, cross-reference
    // table and trailer. The stream stays open; the layout is reset.
    bool Finish(const std::string& date);
    // Makes the document complete as it stands and keeps it open for more
    // pages: the first call writes what Finish writes, each later one an
    // incremental update (the pages object again, a cross-reference section
    // of the objects since the last call and a trailer pointing at the one
    // before), so that a document that grows page by page is readable after
    // every page.
    bool Checkpoint(const std::string& date);
    // Forgets the document (the stream is the caller's).
    void Reset();

    bool IsOpen() const { return m_out != nullptr; }
    std::int64_t Offset() const { return m_nOffset; }

private:
    bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Put(const void* data, std::size_t size);
    // Records where the next object begins.
    bool NextObject();
    bool PutPagesObject();

    std::FILE* m_out = nullptr;
    std::int64_t m_nOffset = 0;           // bytes written to the document
    int m_nObjects = 0;                   // number of the next object
    std::vector<std::int64_t> m_offsets;  // entry k: offset of object k + 1
    int m_nPages = 0;
    std::vector<int> m_pageObjects;
    int m_nImageObject = 0;  // of the page being written
    std::int64_t m_nDataStart = 0;
    // The last cross-reference section's offset (-1: none yet), the
    // catalog's number, and the first object the next section lists.
    std::int64_t m_nLastXref = -1;
    int m_nCatalog = 0;
    int m_nFirstUnlisted = 0;
};
