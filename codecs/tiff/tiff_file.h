// Opening TIFF files through libtiff with its messages handled per file: a
// loadable library must never replace the process-wide handlers of the host
// that loaded it, and one file's errors must not be mixed with another's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct tiff;

struct TiffCloser {
    void operator()(tiff* handle) const;
};
using UniqueTiff = std::unique_ptr<tiff, TiffCloser>;

struct TiffOpenSettings {
    // Where libtiff's first error for this file goes (none: dropped). It is
    // written while the file is open, so it must outlive the handle.
    std::string* firstError = nullptr;
    // The same for its first warning (none: dropped).
    std::string* firstWarning = nullptr;
    // Largest single allocation libtiff may make for this file (0: its own).
    std::size_t maxSingleAlloc = 0;
};

// TIFFOpen with the modes of TIFFOpen; a null path or mode opens nothing.
UniqueTiff OpenTiff(const char* path, const char* mode, const TiffOpenSettings& settings = {});
