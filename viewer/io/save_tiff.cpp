#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <set>
#include <vector>

#include "codecs/tiff/tiff_file.h"
#include "viewer/io/input_file.h"
#include "viewer/io/save_mmr.h"
#include "viewer/io/save_page.h"
#include "viewer/io/save_writers.h"

namespace {

bool SetTags(TIFF* tif, const PageImage& page, const char* documentName, std::uint16_t compression) {
    const auto resolution = static_cast<float>(page.resolution);
    // The tags in this order; 1 = black as in the page.
    return TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width)) == 1 &&
           TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height)) == 1 &&
           TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
           TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) == 1 && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
           TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
           TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
           TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height)) == 1 &&
           TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, documentName) == 1 &&
           TIFFSetField(tif, TIFFTAG_PAGENAME, "VYR-TIFF") == 1 &&
           TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "TIFF FILE") == 1 &&
           TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
           TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution) == 1 &&
           TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution) == 1 &&
           TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) == 1;
}

// Group 4 rows through our own encoder into the one strip as raw data: the
// bytes libtiff's encoder would write, at a fraction of its time.
constexpr std::size_t kStripChunk = 256 * 1024;

bool WriteGroup4Strip(TIFF* tif, const PageImage& page, MmrRowCoder& coder) {
    std::vector<std::uint8_t> chunk;
    chunk.reserve(kStripChunk);
    const auto flush = [&] {
        const auto n = static_cast<tmsize_t>(chunk.size());
        const bool ok = n == 0 || TIFFWriteRawStrip(tif, 0, chunk.data(), n) == n;
        chunk.clear();
        return ok;
    };
    const auto sink = [&](const std::uint8_t* bytes, std::size_t size) {
        chunk.insert(chunk.end(), bytes, bytes + size);
        return chunk.size() < kStripChunk || flush();
    };
    for (std::int32_t y = 0; y < page.height; ++y)
        if (!coder.Code(page.bits.get() + static_cast<std::size_t>(y) * page.stride, sink)) return false;
    // The finish block ends in zero bytes past EOFB that libtiff does not write.
    const auto finish = [&](const std::uint8_t* bytes, std::size_t size) {
        while (size > 0 && bytes[size - 1] == 0) --size;
        return sink(bytes, size);
    };
    return coder.Finish(finish) && flush();
}

bool WriteRows(TIFF* tif, const PageImage& page, std::uint16_t compression) {
    MmrRowCoder coder;
    if (compression == COMPRESSION_CCITTFAX4 && page.height > 0 && coder.Start(page.width))
        return WriteGroup4Strip(tif, page, coder);
    for (std::int32_t y = 0; y < page.height; ++y)
        if (TIFFWriteScanline(tif, page.bits.get() + static_cast<std::size_t>(y) * page.stride,
                              static_cast<std::uint32_t>(y), 0) != 1)
            return false;
    return true;
}

// --- the other pages, copied as they are ---

// Tags that point into the source file or that writing the data sets: the
// strip and tile layout is written anew, and the offsets of sub-IFDs, Exif,
// GPS and old-style JPEG data would point into nothing in the new file.
bool NotCopied(std::uint32_t tag) {
    switch (tag) {
        case TIFFTAG_STRIPOFFSETS:
        case TIFFTAG_STRIPBYTECOUNTS:
        case TIFFTAG_TILEOFFSETS:
        case TIFFTAG_TILEBYTECOUNTS:
        case TIFFTAG_FREEOFFSETS:
        case TIFFTAG_FREEBYTECOUNTS:
        case TIFFTAG_SUBIFD:
        case TIFFTAG_EXIFIFD:
        case TIFFTAG_GPSIFD:
        case TIFFTAG_INTEROPERABILITYIFD:
        case TIFFTAG_JPEGIFOFFSET:
        case TIFFTAG_JPEGIFBYTECOUNT:
            return true;
        default:
            return false;
    }
}

// The tags libtiff keeps in its own directory fields or in a codec rather
// than in its list of custom values; each is copied when the directory has it.
constexpr std::uint32_t kDirectoryTags[] = {
    TIFFTAG_SUBFILETYPE,
    TIFFTAG_IMAGEWIDTH,
    TIFFTAG_IMAGELENGTH,
    TIFFTAG_BITSPERSAMPLE,
    TIFFTAG_COMPRESSION,
    TIFFTAG_PHOTOMETRIC,
    TIFFTAG_THRESHHOLDING,
    TIFFTAG_FILLORDER,
    TIFFTAG_ORIENTATION,
    TIFFTAG_SAMPLESPERPIXEL,
    TIFFTAG_ROWSPERSTRIP,
    TIFFTAG_MINSAMPLEVALUE,
    TIFFTAG_MAXSAMPLEVALUE,
    TIFFTAG_XRESOLUTION,
    TIFFTAG_YRESOLUTION,
    TIFFTAG_PLANARCONFIG,
    TIFFTAG_XPOSITION,
    TIFFTAG_YPOSITION,
    TIFFTAG_RESOLUTIONUNIT,
    TIFFTAG_PAGENUMBER,
    TIFFTAG_TRANSFERFUNCTION,
    TIFFTAG_COLORMAP,
    TIFFTAG_HALFTONEHINTS,
    TIFFTAG_TILEWIDTH,
    TIFFTAG_TILELENGTH,
    TIFFTAG_EXTRASAMPLES,
    TIFFTAG_SAMPLEFORMAT,
    TIFFTAG_IMAGEDEPTH,
    TIFFTAG_TILEDEPTH,
    TIFFTAG_YCBCRSUBSAMPLING,
    TIFFTAG_YCBCRPOSITIONING,
    TIFFTAG_REFERENCEBLACKWHITE,
    TIFFTAG_GROUP3OPTIONS,
    TIFFTAG_GROUP4OPTIONS,
    TIFFTAG_BADFAXLINES,
    TIFFTAG_CLEANFAXDATA,
    TIFFTAG_CONSECUTIVEBADFAXLINES,
    TIFFTAG_PREDICTOR,
    TIFFTAG_JPEGTABLES,
};

// Tags whose values libtiff hands over in a form of their own.
bool CopySpecialTag(TIFF* in, TIFF* out, std::uint32_t tag, bool& handled) {
    handled = true;
    switch (tag) {
        case TIFFTAG_PAGENUMBER:
        case TIFFTAG_HALFTONEHINTS:
        case TIFFTAG_YCBCRSUBSAMPLING: {
            std::uint16_t a = 0, b = 0;
            if (TIFFGetField(in, tag, &a, &b) != 1) return true;
            return TIFFSetField(out, tag, a, b) == 1;
        }
        case TIFFTAG_EXTRASAMPLES: {
            std::uint16_t count = 0;
            std::uint16_t* values = nullptr;
            if (TIFFGetField(in, tag, &count, &values) != 1) return true;
            return TIFFSetField(out, tag, count, values) == 1;
        }
        case TIFFTAG_COLORMAP:
        case TIFFTAG_TRANSFERFUNCTION: {
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (TIFFGetField(in, tag, &r, &g, &b) != 1) return true;
            std::uint16_t samples = 1, extra = 0;
            std::uint16_t* extraTypes = nullptr;
            TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetFieldDefaulted(in, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
            // A transfer function has one table, or three for colour.
            if (tag == TIFFTAG_TRANSFERFUNCTION && samples - extra <= 1) return TIFFSetField(out, tag, r) == 1;
            return TIFFSetField(out, tag, r, g, b) == 1;
        }
        default:
            handled = false;
            return true;
    }
}

// Any other tag by what libtiff says of its field.
bool CopyTagByField(TIFF* in, TIFF* out, std::uint32_t tag) {
    const TIFFField* field = TIFFFieldWithTag(in, tag);
    if (field == nullptr) return true;
    if (TIFFFieldWithTag(out, tag) == nullptr) {
        // A tag libtiff does not know: the output learns it as the input did.
        TIFFFieldInfo info{tag,
                           TIFF_VARIABLE2,
                           TIFF_VARIABLE2,
                           TIFFFieldDataType(field),
                           FIELD_CUSTOM,
                           1,
                           1,
                           const_cast<char*>(TIFFFieldName(field))};
        if (TIFFMergeFieldInfo(out, &info, 1) != 0) return false;
    }
    const int countSize = TIFFFieldSetGetCountSize(field);
    if (countSize == 2 || countSize == 4) {
        std::uint16_t count16 = 0;
        std::uint32_t count32 = 0;
        void* values = nullptr;
        if (countSize == 2) {
            if (TIFFGetField(in, tag, &count16, &values) != 1) return true;
            return TIFFSetField(out, tag, count16, values) == 1;
        }
        if (TIFFGetField(in, tag, &count32, &values) != 1) return true;
        return TIFFSetField(out, tag, count32, values) == 1;
    }
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_ASCII) {
        char* text = nullptr;
        if (TIFFGetField(in, tag, &text) != 1) return true;
        return text == nullptr || TIFFSetField(out, tag, text) == 1;
    }
    if (TIFFFieldReadCount(field) != 1) {
        // An array of fixed length: handed over as a pointer both ways.
        void* values = nullptr;
        if (TIFFGetField(in, tag, &values) != 1) return true;
        return TIFFSetField(out, tag, values) == 1;
    }
    const int size = TIFFFieldSetGetSize(field);
    const bool real = type == TIFF_FLOAT || type == TIFF_DOUBLE || type == TIFF_RATIONAL || type == TIFF_SRATIONAL;
    if (real && size == 4) {
        float v = 0;
        return TIFFGetField(in, tag, &v) != 1 || TIFFSetField(out, tag, static_cast<double>(v)) == 1;
    }
    if (real && size == 8) {
        double v = 0;
        return TIFFGetField(in, tag, &v) != 1 || TIFFSetField(out, tag, v) == 1;
    }
    switch (size) {
        case 1: {
            std::uint8_t v = 0;
            return TIFFGetField(in, tag, &v) != 1 || TIFFSetField(out, tag, static_cast<int>(v)) == 1;
        }
        case 2: {
            std::uint16_t v = 0;
            return TIFFGetField(in, tag, &v) != 1 || TIFFSetField(out, tag, static_cast<int>(v)) == 1;
        }
        case 4: {
            std::uint32_t v = 0;
            return TIFFGetField(in, tag, &v) != 1 || TIFFSetField(out, tag, v) == 1;
        }
        case 8: {
            std::uint64_t v = 0;
            return TIFFGetField(in, tag, &v) != 1 || TIFFSetField(out, tag, v) == 1;
        }
        default:
            return false;  // a form we cannot hand over: not copied is not kept
    }
}

bool CopyTag(TIFF* in, TIFF* out, std::uint32_t tag) {
    if (NotCopied(tag)) return true;
    bool handled = false;
    const bool ok = CopySpecialTag(in, out, tag, handled);
    return handled ? ok : CopyTagByField(in, out, tag);
}

bool CopyTags(TIFF* in, TIFF* out) {
    // The compression first: it sets up the codec whose tags follow.
    std::set<std::uint32_t> done;
    for (const std::uint32_t tag : kDirectoryTags) {
        if (!CopyTag(in, out, tag)) return false;
        done.insert(tag);
    }
    const int custom = TIFFGetTagListCount(in);
    for (int i = 0; i < custom; ++i) {
        const std::uint32_t tag = TIFFGetTagListEntry(in, i);
        if (done.insert(tag).second && !CopyTag(in, out, tag)) return false;
    }
    return true;
}

// Every strip or tile as stored: its bytes are never decoded, so a page in
// any compression comes out as it went in. Each is checked against the file
// before its buffer is made.
bool CopyData(TIFF* in, TIFF* out, std::uint64_t fileSize, std::vector<std::uint8_t>& buffer) {
    const bool tiled = TIFFIsTiled(in) != 0;
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t bytes = TIFFGetStrileByteCount(in, i);
        const std::uint64_t offset = TIFFGetStrileOffset(in, i);
        if (bytes > fileSize || (bytes != 0 && offset > fileSize - bytes) ||
            bytes > static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max()))
            return false;
        if (bytes == 0) continue;  // a strip the file left empty stays empty
        try {
            if (buffer.size() < bytes) buffer.resize(static_cast<std::size_t>(bytes));
        } catch (const std::bad_alloc&) {
            return false;
        }
        const auto n = static_cast<tmsize_t>(bytes);
        if (tiled) {
            if (TIFFReadRawTile(in, i, buffer.data(), n) != n || TIFFWriteRawTile(out, i, buffer.data(), n) != n)
                return false;
        } else if (TIFFReadRawStrip(in, i, buffer.data(), n) != n || TIFFWriteRawStrip(out, i, buffer.data(), n) != n) {
            return false;
        }
    }
    return true;
}


// The edited page in its place, the others copied from the file it came
// from, in their order.
SaveTiffResult SaveAmongPages(const PageImage& page, SaveTarget& target, const char* documentName) {
    RegularFileInfo now;
    UniqueFd fd = OpenRegularFile(page.source.path.c_str(), &now);
    if (!fd || !SameFile(page.source, now)) return SaveTiffResult::PagesNotCopied;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.Get());
    UniqueTiff in = OpenTiff(self, "r");
    if (!in) return SaveTiffResult::PagesNotCopied;
    const tdir_t count = TIFFNumberOfDirectories(in.get());
    if (static_cast<std::int64_t>(count) != page.source.pageCount || page.source.pageIndex < 0 ||
        page.source.pageIndex >= page.source.pageCount)
        return SaveTiffResult::PagesNotCopied;

    UniqueTiff out = OpenTiff(target.WritePath().c_str(), TIFFIsBigTIFF(in.get()) ? "w8" : "w");
    if (!out) return SaveTiffResult::Failed;
    std::vector<std::uint8_t> buffer;
    for (tdir_t d = 0; d < count; ++d) {
        if (TIFFSetDirectory(in.get(), d) != 1) return SaveTiffResult::PagesNotCopied;
        if (static_cast<std::int32_t>(d) == page.source.pageIndex) {
            // The page keeps its place in the numbering of the file.
            if (!SetTags(out.get(), page, documentName, page.tiffCompression)) return SaveTiffResult::Failed;
            std::uint32_t subfile = 0;
            std::uint16_t number = 0, total = 0;
            if (TIFFGetField(in.get(), TIFFTAG_SUBFILETYPE, &subfile) == 1)
                TIFFSetField(out.get(), TIFFTAG_SUBFILETYPE, subfile);
            if (TIFFGetField(in.get(), TIFFTAG_PAGENUMBER, &number, &total) == 1)
                TIFFSetField(out.get(), TIFFTAG_PAGENUMBER, number, total);
            if (!WriteRows(out.get(), page, page.tiffCompression)) return SaveTiffResult::Failed;
        } else {
            if (!CopyTags(in.get(), out.get())) return SaveTiffResult::PagesNotCopied;
            if (!CopyData(in.get(), out.get(), now.size, buffer)) return SaveTiffResult::PagesNotCopied;
        }
        if (TIFFWriteDirectory(out.get()) != 1) return SaveTiffResult::Failed;
    }
    return TIFFFlush(out.get()) == 1 ? SaveTiffResult::Saved : SaveTiffResult::Failed;
}

}  // namespace

bool SameFile(const PageSource& source, const RegularFileInfo& now) {
    return now.device == source.device && now.inode == source.inode &&
           static_cast<std::int64_t>(now.size) == source.size && now.mtimeNs == source.mtimeNs;
}

// A compression libtiff cannot write fails the save like a full disk does.
SaveTiffResult SaveTiff(const PageImage& page, SaveTarget& target, const char* documentName) {
    if (page.source.pageCount > 1) return SaveAmongPages(page, target, documentName);
    UniqueTiff tif = OpenTiff(target.WritePath().c_str(), "w");
    if (tif == nullptr || !SetTags(tif.get(), page, documentName, page.tiffCompression) ||
        !WriteRows(tif.get(), page, page.tiffCompression))
        return SaveTiffResult::Failed;
    return TIFFFlush(tif.get()) == 1 ? SaveTiffResult::Saved : SaveTiffResult::Failed;
}

bool WriteGroup4Tiff(const PageImage& page, const char* path, const char* documentName) {
    if (!page.loaded || page.bits == nullptr || page.height <= 0) return false;
    UniqueTiff tif = OpenTiff(path, "w");
    return tif != nullptr && SetTags(tif.get(), page, documentName, COMPRESSION_CCITTFAX4) &&
           WriteRows(tif.get(), page, COMPRESSION_CCITTFAX4) && TIFFFlush(tif.get()) == 1;
}
