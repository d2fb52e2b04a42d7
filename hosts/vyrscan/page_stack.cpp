#include "hosts/vyrscan/page_stack.h"

#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "codecs/formats/pdf_date.h"
#include "codecs/formats/pdf_layout.h"
#include "codecs/tiff/tiff_file.h"

namespace {

// The library's pages are far smaller; a strip claiming more is not one.
constexpr std::uint64_t kMaxStrip = std::uint64_t{1} << 31;
// Offsets of a classic TIFF are 32 bits.
constexpr std::int64_t kMaxTiffSize = 0xFFFFFFF0;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool WriteAllAt(int fd, const void* data, std::size_t size, std::int64_t at) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// Dots per inch of a resolution field.
float PerInch(float value, std::uint16_t unit) { return unit == RESUNIT_CENTIMETER ? value * 2.54f : value; }

class PdfStack : public PageStack {
public:
    PdfStack(std::string path, UniqueFd fd, bool created) : PageStack(std::move(path), std::move(fd), created) {}

private:
    bool Append(const PageImage& page, std::string* error) override {
        if (PagesAdded() == 0) {
            const int fd = ::dup(Fd());
            if (fd < 0 || (m_file.reset(::fdopen(fd, "wb")), !m_file)) {
                if (fd >= 0) ::close(fd);
                *error = std::strerror(errno);
                return false;
            }
            m_date = PdfDate();
            if (!m_layout.Begin(m_file.get())) return Failed(error);
        }
        if (page.photometric != PHOTOMETRIC_MINISWHITE) {
            *error = "a page whose black is 0 does not go into these PDF pages";
            return false;
        }
        const float xres = PdfLayout::UsableResolution(PerInch(page.xres, page.resolutionUnit));
        const float yres = PdfLayout::UsableResolution(PerInch(page.yres, page.resolutionUnit));
        const bool ok = m_layout.BeginImage(static_cast<int>(page.width), static_cast<int>(page.height),
                                            static_cast<int>(std::lround(xres))) &&
                        m_layout.PutImageData(page.data.data(), page.data.size()) &&
                        m_layout.EndPage(page.width * 72.0 / xres, page.height * 72.0 / yres) &&
                        m_layout.Checkpoint(m_date) && std::fflush(m_file.get()) == 0;
        if (!ok) return Failed(error);
        SetSize(m_layout.Offset());
        return true;
    }

    bool Failed(std::string* error) {
        *error = errno != 0 ? std::strerror(errno) : "the document could not be written";
        return false;
    }

    UniqueFile m_file;
    PdfLayout m_layout;
    std::string m_date;
};

class TiffStack : public PageStack {
public:
    TiffStack(std::string path, UniqueFd fd, bool created) : PageStack(std::move(path), std::move(fd), created) {}

private:
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };

    static void Put16(std::string& out, std::uint16_t v) { out.append({char(v & 0xFF), char(v >> 8)}); }
    static void Put32(std::string& out, std::uint32_t v) {
        out.append({char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)});
    }
    // A resolution as a fraction, exact for the whole numbers scanners use.
    static void PutRational(std::string& out, float value) {
        const bool whole = std::fabs(value - std::round(value)) < 1e-4f;
        const std::uint32_t den = whole ? 1 : 10000;
        Put32(out, static_cast<std::uint32_t>(std::lround(static_cast<double>(value) * den)));
        Put32(out, den);
    }

    bool Append(const PageImage& page, std::string* error) override {
        std::string chunk;
        std::int64_t start = Size();
        if (PagesAdded() == 0) {
            start = 0;
            chunk = std::string("II*\0\0\0\0\0", 8);  // the first directory is linked in below
            m_link = 4;
        }
        const std::int64_t stripAt = start + static_cast<std::int64_t>(chunk.size());
        chunk += page.data;
        if (chunk.size() % 2 != 0) chunk += '\0';
        const std::int64_t ifdAt = start + static_cast<std::int64_t>(chunk.size());
        constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;
        const std::vector<Entry> entries = {
            {TIFFTAG_SUBFILETYPE, kLong, 1, FILETYPE_PAGE},
            {TIFFTAG_IMAGEWIDTH, kLong, 1, page.width},
            {TIFFTAG_IMAGELENGTH, kLong, 1, page.height},
            {TIFFTAG_BITSPERSAMPLE, kShort, 1, 1},
            {TIFFTAG_COMPRESSION, kShort, 1, COMPRESSION_CCITTFAX4},
            {TIFFTAG_PHOTOMETRIC, kShort, 1, page.photometric},
            {TIFFTAG_FILLORDER, kShort, 1, page.fillOrder},
            {TIFFTAG_STRIPOFFSETS, kLong, 1, static_cast<std::uint32_t>(stripAt)},
            {TIFFTAG_ORIENTATION, kShort, 1, ORIENTATION_TOPLEFT},
            {TIFFTAG_SAMPLESPERPIXEL, kShort, 1, 1},
            {TIFFTAG_ROWSPERSTRIP, kLong, 1, page.height},
            {TIFFTAG_STRIPBYTECOUNTS, kLong, 1, static_cast<std::uint32_t>(page.data.size())},
            {TIFFTAG_XRESOLUTION, kRational, 1, 0},
            {TIFFTAG_YRESOLUTION, kRational, 1, 0},
            {TIFFTAG_PLANARCONFIG, kShort, 1, PLANARCONFIG_CONTIG},
            {TIFFTAG_T6OPTIONS, kLong, 1, page.t6Options},
            {TIFFTAG_RESOLUTIONUNIT, kShort, 1, page.resolutionUnit},
            {TIFFTAG_PAGENUMBER, kShort, 2, static_cast<std::uint32_t>(PagesAdded())},
        };
        const std::int64_t nextAt = ifdAt + 2 + 12 * static_cast<std::int64_t>(entries.size());
        const std::int64_t rationalsAt = nextAt + 4;
        if (rationalsAt + 16 > kMaxTiffSize) {
            *error = "a TIFF file holds at most 4 GB";
            return false;
        }
        Put16(chunk, static_cast<std::uint16_t>(entries.size()));
        std::uint32_t rational = static_cast<std::uint32_t>(rationalsAt);
        for (const Entry& e : entries) {
            Put16(chunk, e.tag);
            Put16(chunk, e.type);
            Put32(chunk, e.count);
            if (e.type == kRational) {
                Put32(chunk, rational);
                rational += 8;
            } else if (e.type == kShort) {
                // Short values sit left-justified in the field.
                Put16(chunk, static_cast<std::uint16_t>(e.value));
                Put16(chunk, 0);
            } else {
                Put32(chunk, e.value);
            }
        }
        Put32(chunk, 0);  // the last directory so far
        PutRational(chunk, page.xres);
        PutRational(chunk, page.yres);
        if ((PagesAdded() == 0 && ::ftruncate(Fd(), 0) != 0) || !WriteAllAt(Fd(), chunk.data(), chunk.size(), start)) {
            *error = std::strerror(errno);
            return false;
        }
        // Linked in last: until here the document ends at the page before.
        std::string link;
        Put32(link, static_cast<std::uint32_t>(ifdAt));
        if (!WriteAllAt(Fd(), link.data(), link.size(), m_link)) {
            *error = std::strerror(errno);
            return false;
        }
        m_link = nextAt;
        SetSize(start + static_cast<std::int64_t>(chunk.size()));
        return true;
    }

    std::int64_t m_link = 4;  // where the offset of the next directory goes
};

// The page the library wrote, its strip as coded.
bool ReadPage(const std::string& path, std::string* error, PageStack::PageImage* page);

}  // namespace

bool StackKindOfName(const std::string& path, StackKind* kind) {
    const std::string ext = Lower(std::filesystem::path(path).extension().string());
    if (ext == ".pdf") return *kind = StackKind::Pdf, true;
    if (ext == ".tif" || ext == ".tiff") return *kind = StackKind::Tiff, true;
    return false;
}

PageStack::PageStack(std::string path, UniqueFd fd, bool created)
    : m_path(std::move(path)), m_fd(std::move(fd)), m_created(created) {}

PageStack::~PageStack() = default;

std::unique_ptr<PageStack> PageStack::Open(const std::string& path, StackKind kind, bool replace, std::string* error) {
    WriteTargetStatus status;
    ResolvedTarget resolved;
    UniqueFd fd = OpenWriteTarget(path, WriteOpen::kCreateOrKeep, &status, &resolved);
    if (!fd) {
        *error = WriteTargetMessage(status);
        return nullptr;
    }
    if (resolved.exists && !replace) {
        *error = path + " exists; --overwrite replaces it";
        return nullptr;
    }
    const bool created = !resolved.exists;
    if (kind == StackKind::Pdf) return std::unique_ptr<PageStack>(new PdfStack(resolved.path, std::move(fd), created));
    return std::unique_ptr<PageStack>(new TiffStack(resolved.path, std::move(fd), created));
}

std::string PageStack::Add(const std::string& pagePath) {
    if (m_broken) return "the document took no more pages after an earlier failure";
    PageImage page;
    std::string error;
    if (!ReadPage(pagePath, &error, &page)) return pagePath + ": " + error;
    errno = 0;
    if (!Append(page, &error)) {
        m_broken = true;
        // What was written of this page goes again, so the file ends at a
        // complete document.
        if (::ftruncate(m_fd.Get(), m_size) != 0) error += "; the file could not be cut back";
        return m_path + ": " + error;
    }
    ++m_pages;
    return {};
}

void PageStack::RemoveIfNoPage() const {
    if (m_pages.load() == 0 && m_created) ::unlink(m_path.c_str());
}

std::string PageStack::Close() {
    std::string error;
    if (m_pages == 0 && m_created) {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    } else if (m_pages > 0 && ::fsync(m_fd.Get()) != 0) {
        error = m_path + ": " + std::strerror(errno);
    }
    m_fd.Reset();
    return error;
}

namespace {

bool ReadPage(const std::string& path, std::string* error, PageStack::PageImage* page) {
    std::string tiffError;
    TiffOpenSettings settings;
    settings.firstError = &tiffError;
    const UniqueTiff file = OpenTiff(path.c_str(), "r", settings);
    if (!file) {
        *error = tiffError.empty() ? "not a TIFF file" : tiffError;
        return false;
    }
    TIFF* tif = file.get();
    std::uint16_t compression = 0, bits = 0, samples = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (compression != COMPRESSION_CCITTFAX4 || bits != 1 || samples != 1) {
        *error = "not a bilevel Group 4 page";
        return false;
    }
    if (TIFFNumberOfStrips(tif) != 1) {
        *error = "a page of more than one strip";
        return false;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page->width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page->height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &page->photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &page->fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &page->resolutionUnit);
    TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &page->t6Options);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page->xres) != 1) page->xres = 0;
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page->yres) != 1) page->yres = page->xres;
    if (!std::isfinite(page->xres) || page->xres < 0) page->xres = 0;
    if (!std::isfinite(page->yres) || page->yres < 0) page->yres = 0;
    if (page->width == 0 || page->height == 0 || page->width > 0x7FFFFFFF || page->height > 0x7FFFFFFF) {
        *error = "a page without rows or columns";
        return false;
    }
    std::uint64_t* counts = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || counts == nullptr || counts[0] == 0 ||
        counts[0] > kMaxStrip) {
        *error = "its strip has no usable size";
        return false;
    }
    page->data.resize(static_cast<std::size_t>(counts[0]));
    const tmsize_t n = TIFFReadRawStrip(tif, 0, page->data.data(), static_cast<tmsize_t>(page->data.size()));
    if (n != static_cast<tmsize_t>(page->data.size())) {
        *error = tiffError.empty() ? "its strip could not be read" : tiffError;
        return false;
    }
    if (page->fillOrder == FILLORDER_LSB2MSB) {
        TIFFReverseBits(reinterpret_cast<std::uint8_t*>(page->data.data()), static_cast<tmsize_t>(page->data.size()));
        page->fillOrder = FILLORDER_MSB2LSB;
    }
    return true;
}

}  // namespace
