// The TIFF reader through LoadPage, on a temporary file (libtiff reads
// files), then the first reduced render of whatever loaded; a page of a
// file of several is also saved, which copies the other pages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/viewer_load_harness.h"
#include "fuzz/viewer_reader_harness.h"
#include "viewer/io/load_page.h"
#include "viewer/io/save_page.h"
#include "viewer/io/tiff_page_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    fuzz_viewer::QuietMessageBoxes();
    const std::string& path = fuzz_viewer::InputPath();
    fuzz_viewer::WriteInput(data, size);

    // Group 4 makes a million white rows of a few bytes; keep each run quick.
    {
        TiffPageReader probe;
        ReaderPage info;
        if (probe.Open(path.c_str(), info) == ReaderVerdict::Accepted &&
            static_cast<std::int64_t>(info.width) * info.height > (std::int64_t{1} << 24))
            return 0;
    }
    static constexpr PageReaderEntry kReaders[] = {{SourceFormat::Tiff, MakeTiffPageReader}};
    LoadPageHost host;
    PageImage page;
    ViewState view;
    const bool loaded = LoadPageWith(kReaders, host, page, view, path.c_str());
    // A page of several is saved among the others, copied from the input.
    if (loaded && page.source.pageCount > 1) {
        const std::string saved = path + ".saved.tif";
        SavePage(nullptr, page, saved.c_str());
        std::remove(saved.c_str());
    }
    fuzz_viewer::RenderLoaded(loaded, host, page, view);
    return 0;
}
