// The scalar and handle types that the ported code is written in.
// Our own definitions, sized as the system's records expect them.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Opaque handles. Each points at a type private to its facility.
struct HWND__;
using HWND = HWND__*;               // platform/win
struct ModuleHandle;
using HMODULE = ModuleHandle*;      // platform/base/module.h: code modules (dlopen)
struct ResourceModule;
using HINSTANCE = const ResourceModule*;  // platform/resource: language resource modules
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;       // platform/base/memory.h: movable memory blocks

inline constexpr int MAX_PATH = 260;

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
