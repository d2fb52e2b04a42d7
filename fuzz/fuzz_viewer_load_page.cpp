// LoadPage with all six readers, so that the format detection and the
// readers' hand-over meet every kind of file, then the first reduced render
// of whatever loaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "viewer/io/load_page.h"
#include "viewer_load_harness.h"
#include "viewer_reader_harness.h"

namespace {

// The page the first reader that claims the file describes; 0 when none does.
std::int64_t ClaimedPixels(const char* path) {
    for (const PageReaderEntry& entry : DefaultPageReaders()) {
        std::unique_ptr<PageReader> reader = entry.make();
        ReaderPage info;
        const ReaderVerdict verdict = reader->Open(path, info);
        reader->Close();
        if (verdict == ReaderVerdict::Accepted) return static_cast<std::int64_t>(info.width) * info.height;
        if (verdict == ReaderVerdict::PageRefused) return 0;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    fuzz_viewer::QuietMessageBoxes();
    const std::string& path = fuzz_viewer::InputPath();
    fuzz_viewer::WriteInput(data, size);

    // A few bytes of Group 4 or JPEG can claim a huge page; keep each run quick.
    if (ClaimedPixels(path.c_str()) > (std::int64_t{1} << 26)) return 0;
    LoadPageHost host;
    PageImage page;
    ViewState view;
    fuzz_viewer::RenderLoaded(LoadPage(host, page, view, path.c_str()), host, page, view);
    return 0;
}
