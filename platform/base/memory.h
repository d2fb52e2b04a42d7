// Memory facilities of the Windows design: the free physical memory, movable
// memory blocks, and one committed virtual-memory block.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/win_types.h"

// Free physical memory in bytes: MemAvailable of the kernel, or the value of
// VYR_MEM_AVAILABLE (bytes), or what a test set.
std::uint64_t GetAvailablePhysicalMemory();
// For tests: fixes the reading (nullopt returns to the kernel's figure).
void SetAvailablePhysicalMemoryForTest(std::optional<std::uint64_t> bytes);

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

// Movable memory: a handle over a malloc'd block. Locking returns the
// current address; reallocation may move the block.
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL block);
// Returns 1 while the block stays locked, 0 when the last lock went.
BOOL GlobalUnlock(HGLOBAL block);
// The new handle (the same one), or null with the old block intact.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
SIZE_T GlobalSize(HGLOBAL block);
// Null on success, the handle when it was not a live block.
HGLOBAL GlobalFree(HGLOBAL block);

// For tests: allocations of movable memory larger than limit fail, as
// on a machine short of memory (nullopt lifts the limit).
void SetGlobalAllocLimitForTest(std::optional<SIZE_T> limit);

// One committed, zero-filled read/write block of virtual memory.
inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD PAGE_READWRITE = 0x04;

void* VirtualAlloc(void* address, SIZE_T bytes, DWORD allocationType, DWORD protect);
BOOL VirtualFree(void* address, SIZE_T bytes, DWORD freeType);
