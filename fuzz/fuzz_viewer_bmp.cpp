// BMP reader: any bytes give a refusal, a refused page or rows in file order.
#include <cstddef>
#include <cstdint>

#include "fuzz/viewer_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_viewer::RunPageReader(MakeBmpPageReader(), data, size);
}
