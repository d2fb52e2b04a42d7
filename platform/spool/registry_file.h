// Private: the registry file's keys and values, indexed once per load.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

struct RegistryValue {
    DWORD type = 0;     // REG_SZ or REG_DWORD
    std::string bytes;  // the text without terminator, or 4 little-endian bytes
};

class RegistryFile {
public:
    static RegistryFile Parse(std::string_view text);
    // VYR_REGISTRY; none set gives an empty registry. *error: ERROR_SUCCESS,
    // or why a named file could not be read (a missing file is empty).
    static std::shared_ptr<const RegistryFile> LoadFromEnvironment(DWORD* error);

    // A path is canonical: lower case, single backslashes, none at either end.
    static std::string Canonical(std::string_view path);

    bool HasKey(const std::string& canonical) const;
    // Names as the file spells them, in order of appearance.
    const std::vector<std::string>* Subkeys(const std::string& canonical) const;
    const RegistryValue* Value(const std::string& canonical, std::string_view name) const;

private:
    struct Node {
        std::vector<std::string> subkeys;
        std::map<std::string, RegistryValue> values;  // by lower-case name
    };
    Node& Ensure(const std::string& canonical, std::string_view spelled);

    std::map<std::string, Node> m_nodes;
};
