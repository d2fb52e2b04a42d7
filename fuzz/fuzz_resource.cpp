// Any byte sequence must give a module or an error, within bounded time and
// memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/resource/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    HINSTANCE module = ParseResourceModule(text, "fuzz.dll");
    if (module) {
        // Touch what a caller would read.
        char buffer[16];
        LoadString(module, 0xE000, buffer, sizeof buffer);
        FindMenu(module, 156);
        FindDialog(module, 151);
        FreeResourceModule(module);
    }
    return 0;
}
