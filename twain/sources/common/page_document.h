// The sheets in a simulated feeder: generated drawings, or bilevel image
// files (TIFF, PBM P4). A document hands out its rows top to bottom, 1 bit
// per pixel, leftmost pixel in the most significant bit, 1 = black, the
// unused low bits of a row's last byte 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawgen/drawgen.h"

namespace vyrds {

// Limits for image files: wider than any wide-format scanner at its finest
// resolution, longer than a 10 m roll at 800 dpi.
inline constexpr int kMaxDocumentWidth = 100000;
inline constexpr int kMaxDocumentLength = 1000000;

class Document {
public:
    virtual ~Document() = default;
    int Width() const { return m_width; }
    // -1 while the length is open (a hand scanner): rows come until Ended().
    int Height() const { return m_height; }
    std::size_t Stride() const { return (static_cast<std::size_t>(m_width) + 7) / 8; }
    // Rows [first, first + count) into out, row i at out + i * stride.
    // Rows are asked for in order. False with a reason when the rows cannot
    // be read.
    virtual bool ReadRows(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) = 0;
    // A document of open length: up to count rows from `first`, the number
    // delivered, -1 when they cannot be read.
    virtual int ReadAvailable(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) {
        return ReadRows(first, count, out, stride, error) ? count : -1;
    }
    // No row follows the ones delivered.
    virtual bool Ended() const { return false; }

protected:
    int m_width = 0;
    int m_height = 0;
};

std::unique_ptr<Document> MakeGeneratedDocument(const drawgen::PageSpec& spec);

// Opens a TIFF or PBM file by content; null with a reason when it is not a
// bilevel image within the limits.
std::unique_ptr<Document> OpenImageDocument(const std::string& path, std::string& error);

// The TIFF and PBM files of a folder (by extension, any case), sorted by
// name. False with a reason when the folder cannot be read.
bool ListPageFiles(const std::string& folder, std::vector<std::string>& files, std::string& error);

// How a document becomes the delivered page: cut or padded white to the
// page's width and length, mirrored left to right, inverted.
struct PageLayout {
    int width = 0;
    int length = 0;
    bool mirror = false;
    bool invert = false;
};

class PageRenderer {
public:
    PageRenderer(std::unique_ptr<Document> document, PageLayout layout);
    std::size_t BytesPerRow() const { return (static_cast<std::size_t>(m_layout.width) + 7) / 8; }
    const PageLayout& Layout() const { return m_layout; }
    // Page rows [first, first + count) into out with BytesPerRow() per row.
    bool Render(int first, int count, std::uint8_t* out, std::string& error);
    // A page of open length (layout length -1): up to count rows, the number
    // delivered, -1 when they cannot be read; Ended() after the last.
    int RenderAvailable(int first, int count, std::uint8_t* out, std::string& error);
    bool Ended() const { return m_document->Ended(); }
    // The page is the document as it stands: no row to cut or pad, so that
    // its rows may come as they become available.
    bool AsDocument() const { return m_document->Width() == m_layout.width && m_document->Height() == m_layout.length; }

private:
    void Finish(std::uint8_t* row);

    std::unique_ptr<Document> m_document;
    PageLayout m_layout;
    std::vector<std::uint8_t> m_band;    // document rows when they must be cut or padded
    std::vector<std::uint8_t> m_mirror;  // one row
};

}  // namespace vyrds
