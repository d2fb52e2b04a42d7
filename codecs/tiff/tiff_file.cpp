#include "codecs/tiff/tiff_file.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace {

int KeepFirstMessage(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* out = static_cast<std::string*>(user);
    if (out != nullptr && out->empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        *out = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    }
    return 1;  // handled: libtiff calls no process-wide handler after this
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

void TiffCloser::operator()(tiff* handle) const { TIFFClose(handle); }

UniqueTiff OpenTiff(const char* path, const char* mode, const TiffOpenSettings& settings) {
    if (path == nullptr || mode == nullptr) return nullptr;
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    if (settings.maxSingleAlloc != 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(settings.maxSingleAlloc));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstMessage, settings.firstError);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), KeepFirstMessage, settings.firstWarning);
    return UniqueTiff(TIFFOpenExt(path, mode, options.get()));
}
