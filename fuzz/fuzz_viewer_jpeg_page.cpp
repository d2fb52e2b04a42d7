// JPEG page reader: any bytes give a refusal or gray rows of the page's
// width, white once the decoder's rows run out.
#include <cstddef>
#include <cstdint>

#include "fuzz/viewer_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_viewer::RunPageReader(MakeJpegPageReader(), data, size);
}
