// The TIFF reader through LoadPage, on a temporary file (libtiff reads
// files), then the first reduced render of whatever loaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "viewer/io/load_page.h"
#include "viewer/io/tiff_page_reader.h"
#include "fuzz/viewer_load_harness.h"
#include "fuzz/viewer_reader_harness.h"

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
    fuzz_viewer::RenderLoaded(LoadPageWith(kReaders, host, page, view, path.c_str()), host, page, view);
    return 0;
}
