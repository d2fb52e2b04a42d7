// Parser of the resource text format (resources/README.md).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/resource/resource_module.h"

// Limits that keep hostile input bounded; the shipped files stay far below.
inline constexpr std::size_t kMaxResourceFileBytes = 4u << 20;
inline constexpr std::size_t kMaxStringBytes = 8192;
inline constexpr int kMaxMenuDepth = 8;
inline constexpr std::size_t kMaxMenuItems = 1024;   // per menu, all levels
inline constexpr std::size_t kMaxAccelerators = 1024;
inline constexpr std::size_t kMaxDialogControls = 256;
inline constexpr int kMaxImageSide = 256;
inline constexpr int kMaxDialogUnits = 4096;

struct ParseResult {
    std::unique_ptr<ResourceModule> module;  // null on failure
    std::string error;                       // "name:line: message"
};

ParseResult ParseResourceText(std::string_view text, std::string_view nameForErrors);
