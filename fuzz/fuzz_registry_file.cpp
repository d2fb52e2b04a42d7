// Registry file: any bytes give a registry whose every key can be walked
// from the roots and whose values read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spool/registry.h"
#include "platform/spool/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const RegistryFile file = RegistryFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> pending = {"hkey_local_machine", "hkey_current_user"};
    std::size_t visited = 0;
    while (!pending.empty()) {
        const std::string key = pending.back();
        pending.pop_back();
        if (++visited > 100000) __builtin_trap();  // a cycle
        (void)file.Value(key, "IPAddress");
        const auto* subkeys = file.Subkeys(key);
        if (subkeys == nullptr) continue;
        for (const std::string& name : *subkeys) {
            const std::string child = key + "\\" + RegistryFile::Canonical(name);
            if (!file.HasKey(child)) __builtin_trap();
            pending.push_back(child);
        }
    }
    return 0;
}
