// The simulated scanner's page files (PBM P4, TIFF through libtiff): any
// bytes give a refusal with a reason or a document whose rows can be read
// and laid out on a page, cut, padded, mirrored and inverted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "twain/sources/common/page_document.h"
#include "viewer_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string& path = fuzz_viewer::InputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    std::string error;
    std::unique_ptr<vyrds::Document> doc = vyrds::OpenImageDocument(path, error);
    if (!doc) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    const int width = doc->Width();
    const int height = doc->Height();
    if (width < 1 || height < 1 || width > vyrds::kMaxDocumentWidth || height > vyrds::kMaxDocumentLength)
        __builtin_trap();
    // The last input byte picks the layout, so that one file meets each path.
    const std::uint8_t pick = data[size - 1];
    vyrds::PageLayout layout;
    layout.width = (pick & 3) == 0 ? width : (pick & 3) == 1 ? width + 13 : (width + 1) / 2;
    layout.length = height + ((pick & 4) != 0 ? 5 : 0);
    layout.mirror = (pick & 8) != 0;
    layout.invert = (pick & 16) != 0;
    vyrds::PageRenderer renderer(std::move(doc), layout);
    const std::size_t bpr = renderer.BytesPerRow();
    constexpr int kBlock = 64;
    std::vector<std::uint8_t> block(bpr * kBlock);
    std::int64_t budget = fuzz_viewer::kRowByteBudget;
    for (int y = 0; y < layout.length && budget > 0; y += kBlock) {
        const int n = std::min(kBlock, layout.length - y);
        if (!renderer.Render(y, n, block.data(), error)) {
            if (error.empty()) __builtin_trap();
            break;
        }
        // Bits past the page width stay clear.
        if (layout.width % 8 != 0)
            for (int i = 0; i < n; ++i)
                if ((block[static_cast<std::size_t>(i) * bpr + bpr - 1] & (0xFF >> (layout.width % 8))) != 0)
                    __builtin_trap();
        budget -= static_cast<std::int64_t>(bpr) * n;
    }
    return 0;
}
