// CALS reader: any bytes give a refusal or a page whose rows can be read.
#include <cstddef>
#include <cstdint>

#include "fuzz/viewer_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_viewer::RunPageReader(MakeCalsPageReader(), data, size);
}
