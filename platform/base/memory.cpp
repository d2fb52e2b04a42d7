/*
 * Provides three separate facilities that share one mutex: readings of physical memory, movable
 * blocks behind handles, and page mappings. A movable block is reached by locking its handle for
 * the current address, and each call first checks the handle against the set of live ones.
 * Mappings are kept in a map from address to size. The test settings, an override for the free
 * memory and a limit on allocations, are read under the same mutex.
 */
#include "platform/base/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

#include "platform/base/environment.h"
#include "platform/base/file.h"

// The handle is the address of this record, which stays put while data may move on reallocation.
// size is the size asked for, so it can be 0 although data then points to one byte.
struct GlobalBlock {
    void* data = nullptr;
    SIZE_T size = 0;
    UINT flags = 0;
    int locks = 0;
};

namespace {

// Guards the settings and both tables below, and the fields of every live block.
std::mutex g_memoryMutex;
std::optional<std::uint64_t> g_availableOverride;
std::optional<SIZE_T> g_allocLimit;
// Live handles, so that a stale or foreign handle is refused, not followed.
std::unordered_set<GlobalBlock*> g_blocks;
// munmap needs the length, but VirtualFree must be called with 0, so it is remembered here.
std::map<void*, SIZE_T> g_virtualBlocks;

std::uint64_t ReadMemInfo(const char* field) {
    const UniqueFile file = OpenFile("/proc/meminfo", "r");
    if (!file) return 0;
    std::FILE* f = file.get();
    char line[256];
    std::uint64_t kb = 0;
    const std::size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // The colon ensures that the whole field name matched, not just the start of a longer one.
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            kb = std::strtoull(line + len + 1, nullptr, 10);
            break;
        }
    }
    // The kernel gives kilobytes: "MemAvailable: 2048 kB" returns 2097152. A missing file or field
    // gives 0.
    return kb * 1024;
}

// Call with g_memoryMutex held. The pointer is only looked up, so a freed handle can be tested
// without reading its memory.
bool Live(GlobalBlock* b) { return b != nullptr && g_blocks.count(b) != 0; }

}  // namespace

std::uint64_t GetAvailablePhysicalMemory() {
    {
        // The override wins over the environment variable, and that over the kernel. The lock ends
        // with this block, before the file is read.
        std::lock_guard lock(g_memoryMutex);
        if (g_availableOverride) return *g_availableOverride;
    }
    if (auto v = GetEnv("VYR_MEM_AVAILABLE"); v && !v->empty()) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(v->c_str(), &end, 10);
        // The whole value must be a number: "512M" is ignored and the kernel's figure used.
        if (end != v->c_str() && *end == '\0') return bytes;
    }
    return ReadMemInfo("MemAvailable");
}

void SetAvailablePhysicalMemoryForTest(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(g_memoryMutex);
    g_availableOverride = bytes;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (status == nullptr) return;
    const std::uint64_t total = ReadMemInfo("MemTotal");
    const std::uint64_t avail = GetAvailablePhysicalMemory();
    std::memset(status, 0, sizeof *status);
    status->dwLength = sizeof *status;
    status->dwTotalPhys = total;
    status->dwAvailPhys = avail;
    // With 8000 in total and 2000 available the load is 100 - 25 = 75. An override can exceed the
    // total; the test then gives 0 where the unsigned subtraction would wrap.
    status->dwMemoryLoad = total > 0 && avail <= total ? static_cast<DWORD>(100 - avail * 100 / total) : 0;
    // The page file figures count physical memory plus swap.
    status->dwTotalPageFile = ReadMemInfo("SwapTotal") + total;
    status->dwAvailPageFile = ReadMemInfo("SwapFree") + avail;
    status->dwTotalVirtual = static_cast<SIZE_T>(-1);
    status->dwAvailVirtual = static_cast<SIZE_T>(-1);
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    std::lock_guard lock(g_memoryMutex);
    if (g_allocLimit && bytes > *g_allocLimit) return nullptr;
    // malloc(0) may return null; a zero-sized block is still a block.
    void* data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (data == nullptr) return nullptr;
    auto* block = new GlobalBlock{data, bytes, flags, 0};
    g_blocks.insert(block);
    return block;
}

void* GlobalLock(HGLOBAL block) {
    std::lock_guard lock(g_memoryMutex);
    if (!Live(block)) return nullptr;
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL block) {
    std::lock_guard lock(g_memoryMutex);
    // 0 means both that the last lock went and that there was nothing to unlock, so it can't serve
    // as an error test.
    if (!Live(block) || block->locks == 0) return 0;
    --block->locks;
    return block->locks > 0 ? 1 : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
    std::lock_guard lock(g_memoryMutex);
    if (!Live(block)) return nullptr;
    if (g_allocLimit && bytes > *g_allocLimit) return nullptr;
    // A locked block may move only when the caller allows it.
    if (block->locks > 0 && !(flags & GMEM_MOVEABLE) && bytes > block->size) return nullptr;
    // When realloc fails the old data stay valid, and the record is changed only after success, so
    // the handle keeps working as before.
    void* data = std::realloc(block->data, bytes ? bytes : 1);
    if (data == nullptr) return nullptr;
    // Only the added tail is cleared: growing from 100 to 150 bytes zeroes the last 50.
    if ((flags & GMEM_ZEROINIT) && bytes > block->size)
        std::memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
    block->data = data;
    block->size = bytes;
    return block;
}

SIZE_T GlobalSize(HGLOBAL block) {
    std::lock_guard lock(g_memoryMutex);
    return Live(block) ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    std::lock_guard lock(g_memoryMutex);
    // A handle that isn't live comes back unchanged. The lock count isn't looked at, so a locked
    // block is freed too and addresses from GlobalLock become invalid.
    if (!Live(block)) return block;
    g_blocks.erase(block);
    std::free(block->data);
    delete block;
    return nullptr;
}

void SetGlobalAllocLimitForTest(std::optional<SIZE_T> limit) {
    std::lock_guard lock(g_memoryMutex);
    g_allocLimit = limit;
}

void* VirtualAlloc(void* address, SIZE_T bytes, DWORD allocationType, DWORD protect) {
    // Only a commit of read/write pages at an address of the kernel's choice is supported;
    // MEM_RESERVE may be set beside MEM_COMMIT and changes nothing.
    if (address != nullptr || bytes == 0 || !(allocationType & MEM_COMMIT) || protect != PAGE_READWRITE)
        return nullptr;
    {
        std::lock_guard lock(g_memoryMutex);
        if (g_allocLimit && bytes > *g_allocLimit) return nullptr;
    }
    // Anonymous pages start out as zeros, so no clearing is needed.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    std::lock_guard lock(g_memoryMutex);
    g_virtualBlocks[p] = bytes;
    return p;
}

BOOL VirtualFree(void* address, SIZE_T bytes, DWORD freeType) {
    // A block is released whole, by its start address and with a size of 0.
    if (freeType != MEM_RELEASE || bytes != 0) return 0;
    std::lock_guard lock(g_memoryMutex);
    auto it = g_virtualBlocks.find(address);
    if (it == g_virtualBlocks.end()) return 0;
    ::munmap(it->first, it->second);
    g_virtualBlocks.erase(it);
    return 1;
}
