#include "twain/sources/common/page_document.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/base/file.h"
#include "codecs/tiff/tiff_file.h"

namespace vyrds {

namespace {

constexpr std::array<std::uint8_t, 256> kReversedBits = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

// Clears the bits past `width` in the last byte of a row.
void MaskTail(std::uint8_t* row, int width) {
    if (width % 8 != 0) row[(width - 1) / 8] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
}

bool WithinLimits(long long width, long long height, std::string& error) {
    if (width < 1 || height < 1 || width > kMaxDocumentWidth || height > kMaxDocumentLength) {
        error = "image size " + std::to_string(width) + " x " + std::to_string(height) + " is outside 1.." +
                std::to_string(kMaxDocumentWidth) + " x 1.." + std::to_string(kMaxDocumentLength);
        return false;
    }
    return true;
}

class GeneratedDocument : public Document {
public:
    explicit GeneratedDocument(const drawgen::PageSpec& spec) : m_generator(spec) {
        m_width = spec.width;
        m_height = spec.height;
    }
    bool ReadRows(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) override {
        try {
            m_generator.RenderRows(first, count, out, stride);
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }

private:
    drawgen::DrawingGenerator m_generator;
};

// PBM, binary form: "P4", width and height in ASCII (with '#' comments
// between the tokens), one white-space byte, then the rows.
class PbmDocument : public Document {
public:
    bool Open(const std::string& path, std::string& error) {
        m_file = OpenFile(path.c_str(), "rb");
        if (!m_file) {
            error = std::strerror(errno);
            return false;
        }
        std::FILE* f = m_file.get();
        if (std::fgetc(f) != 'P' || std::fgetc(f) != '4') {
            error = "not a binary PBM file";
            return false;
        }
        long long dims[2] = {0, 0};
        for (long long& d : dims) {
            if (!ReadNumber(f, d)) {
                error = "malformed PBM header";
                return false;
            }
        }
        if (!WithinLimits(dims[0], dims[1], error)) return false;
        m_width = static_cast<int>(dims[0]);
        m_height = static_cast<int>(dims[1]);
        // ReadNumber stopped after the single white-space byte that ends the header.
        const long offset = std::ftell(f);
        if (offset < 0 || std::fseek(f, 0, SEEK_END) != 0) {
            error = "cannot measure the file";
            return false;
        }
        const long long size = std::ftell(f);
        const long long needed = offset + static_cast<long long>(Stride()) * m_height;
        if (size < needed) {
            error = "the file holds " + std::to_string(size) + " bytes, its rows need " + std::to_string(needed);
            return false;
        }
        std::fseek(f, offset, SEEK_SET);
        return true;
    }

    bool ReadRows(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) override {
        if (first != m_next) {
            error = "rows out of order";
            return false;
        }
        for (int i = 0; i < count; ++i) {
            std::uint8_t* row = out + static_cast<std::size_t>(i) * stride;
            if (std::fread(row, 1, Stride(), m_file.get()) != Stride()) {
                error = "the file ended early";
                return false;
            }
            MaskTail(row, m_width);
        }
        m_next += count;
        return true;
    }

private:
    // Skips white space and comments, then reads decimal digits up to and
    // including the byte that ends them.
    static bool ReadNumber(std::FILE* f, long long& value) {
        int c = std::fgetc(f);
        while (c != EOF && (std::isspace(c) || c == '#')) {
            if (c == '#')
                while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(f);
            c = std::fgetc(f);
        }
        if (c == EOF || !std::isdigit(c)) return false;
        value = 0;
        for (; c != EOF && std::isdigit(c); c = std::fgetc(f)) {
            value = value * 10 + (c - '0');
            if (value > kMaxDocumentLength) value = kMaxDocumentLength + 1;  // refused by the limit check
        }
        return c != EOF && std::isspace(c);
    }

    UniqueFile m_file;
    int m_next = 0;
};

class TiffDocument : public Document {
public:
    bool Open(const std::string& path, std::string& error) {
        m_tiff = OpenTiff(path.c_str(), "r", {.firstError = &m_message, .maxSingleAlloc = 256 << 20});
        if (!m_tiff) return Failed("cannot read the TIFF file", error);
        TIFF* t = m_tiff.get();
        std::uint32_t width = 0;
        std::uint32_t length = 0;
        std::uint16_t samples = 1;
        std::uint16_t bits = 1;
        std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
        if (samples != 1 || bits != 1) return Failed("not a bilevel image", error);
        if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK)
            return Failed("photometric interpretation " + std::to_string(photometric) + " is not bilevel", error);
        if (TIFFIsTiled(t)) return Failed("tiled TIFF files are not read", error);
        if (!WithinLimits(width, length, error)) return false;
        m_width = static_cast<int>(width);
        m_height = static_cast<int>(length);
        if (TIFFScanlineSize64(t) != static_cast<std::uint64_t>(Stride()))
            return Failed("unexpected scan line size", error);
        m_invert = photometric == PHOTOMETRIC_MINISBLACK;
        return true;
    }

    bool ReadRows(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) override {
        for (int i = 0; i < count; ++i) {
            std::uint8_t* row = out + static_cast<std::size_t>(i) * stride;
            if (TIFFReadScanline(m_tiff.get(), row, static_cast<std::uint32_t>(first + i), 0) < 0)
                return Failed("cannot read row " + std::to_string(first + i), error);
            if (m_invert)
                for (std::size_t b = 0; b < Stride(); ++b) row[b] = static_cast<std::uint8_t>(~row[b]);
            MaskTail(row, m_width);
        }
        return true;
    }

private:
    bool Failed(const std::string& what, std::string& error) const {
        error = m_message.empty() ? what : what + " (" + m_message + ")";
        return false;
    }

    std::string m_message;
    UniqueTiff m_tiff;
    bool m_invert = false;
};

bool HasPageExtension(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".tif" || ext == ".tiff" || ext == ".pbm";
}

}  // namespace

std::unique_ptr<Document> MakeGeneratedDocument(const drawgen::PageSpec& spec) {
    return std::make_unique<GeneratedDocument>(spec);
}

std::unique_ptr<Document> OpenImageDocument(const std::string& path, std::string& error) {
    char magic[2] = {0, 0};
    {
        UniqueFile f = OpenFile(path.c_str(), "rb");
        if (!f) {
            error = std::strerror(errno);
            return nullptr;
        }
        if (std::fread(magic, 1, 2, f.get()) != 2) {
            error = "the file is too short for an image";
            return nullptr;
        }
    }
    if (magic[0] == 'P') {
        auto doc = std::make_unique<PbmDocument>();
        if (doc->Open(path, error)) return doc;
        return nullptr;
    }
    if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M')) {
        auto doc = std::make_unique<TiffDocument>();
        if (doc->Open(path, error)) return doc;
        return nullptr;
    }
    error = "neither a TIFF nor a PBM file";
    return nullptr;
}

bool ListPageFiles(const std::string& folder, std::vector<std::string>& files, std::string& error) {
    files.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        error = "cannot read the folder " + folder + ": " + ec.message();
        return false;
    }
    for (const auto& entry : it) {
        if (entry.is_regular_file(ec) && HasPageExtension(entry.path())) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return std::filesystem::path(a).filename().string() < std::filesystem::path(b).filename().string();
    });
    return true;
}

PageRenderer::PageRenderer(std::unique_ptr<Document> document, PageLayout layout)
    : m_document(std::move(document)), m_layout(layout) {}

bool PageRenderer::Render(int first, int count, std::uint8_t* out, std::string& error) {
    const std::size_t bpr = BytesPerRow();
    const int docHeight = m_document->Height();
    const int docRows = std::clamp(std::min(first + count, docHeight) - first, 0, count);
    if (docRows > 0) {
        if (m_document->Width() == m_layout.width) {
            if (!m_document->ReadRows(first, docRows, out, bpr, error)) return false;
        } else {
            // Cut or pad through a band of document rows, a few at a time so
            // that a wide document never needs a large buffer.
            const std::size_t docStride = m_document->Stride();
            const std::size_t keep = std::min(docStride, bpr);
            constexpr int kBand = 256;
            m_band.resize(docStride * kBand);
            for (int done = 0; done < docRows; done += kBand) {
                const int n = std::min(kBand, docRows - done);
                if (!m_document->ReadRows(first + done, n, m_band.data(), docStride, error)) return false;
                for (int i = 0; i < n; ++i) {
                    std::uint8_t* row = out + static_cast<std::size_t>(done + i) * bpr;
                    std::memcpy(row, m_band.data() + static_cast<std::size_t>(i) * docStride, keep);
                    std::memset(row + keep, 0, bpr - keep);
                }
            }
        }
    }
    std::memset(out + static_cast<std::size_t>(docRows) * bpr, 0, static_cast<std::size_t>(count - docRows) * bpr);
    for (int i = 0; i < count; ++i) Finish(out + static_cast<std::size_t>(i) * bpr);
    return true;
}

int PageRenderer::RenderAvailable(int first, int count, std::uint8_t* out, std::string& error) {
    const std::size_t bpr = BytesPerRow();
    // An open-ended page is the document's own width: nothing to cut or pad.
    if (m_document->Width() != m_layout.width) {
        error = "page width differs from the document's";
        return -1;
    }
    const int rows = m_document->ReadAvailable(first, count, out, bpr, error);
    for (int i = 0; i < rows; ++i) Finish(out + static_cast<std::size_t>(i) * bpr);
    return rows;
}

void PageRenderer::Finish(std::uint8_t* row) {
    const std::size_t bpr = BytesPerRow();
    const int width = m_layout.width;
    if (m_layout.invert)
        for (std::size_t b = 0; b < bpr; ++b) row[b] = static_cast<std::uint8_t>(~row[b]);
    MaskTail(row, width);
    if (!m_layout.mirror) return;
    // Reverse the bytes and their bits, then move the row left over the
    // padding bits that reversing brought to the front.
    std::vector<std::uint8_t>& rev = m_mirror;
    rev.resize(bpr + 1);
    for (std::size_t b = 0; b < bpr; ++b) rev[b] = kReversedBits[row[bpr - 1 - b]];
    rev[bpr] = 0;
    const int shift = static_cast<int>(bpr * 8) - width;
    for (std::size_t b = 0; b < bpr; ++b)
        row[b] = shift == 0 ? rev[b] : static_cast<std::uint8_t>((rev[b] << shift) | (rev[b + 1] >> (8 - shift)));
}

}  // namespace vyrds
