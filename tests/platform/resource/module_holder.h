// Owns a parsed module for the length of a test.
#pragma once

#include <memory>
#include <string_view>

#include "platform/resource/resource.h"

struct ModuleFree {
    void operator()(const ResourceModule* m) const { FreeResourceModule(m); }
};
using ModuleHolder = std::unique_ptr<const ResourceModule, ModuleFree>;

inline ModuleHolder Parse(std::string_view text) { return ModuleHolder(ParseResourceModule(text, "t.dll")); }
