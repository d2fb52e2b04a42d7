// Storing a page's blocks in its slot: one block per page sized once at the
// first block (dynamic mode) or the fixed pool, the top offset cut while
// copying, and the shrink to the page's size when it is complete.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/base/memory.h"
#include "platform/base/thread.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/resource_text.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/page_slots.h"

namespace {

// Upper bound on the free memory taken into account when IsWindows9x gives 1; DoMemTranAlloc then
// works from this figure even if more is reported.
constexpr std::uint64_t kWindows9xMemoryLimit = 268330598;
constexpr std::int64_t kAllocStep = 26214400;  // 25 MB less per failed try
// Slot sizes are 32-bit: the largest whole megabyte below 2 GB.
constexpr std::int64_t kMaxBlock = 0x7FF00000;

// The slot is looked up afresh at each call, so g_nMemPos must already name one: DoMemTranOpen
// leaves it at -1, which is outside the array.
TwainParam& Current() { return g_TwainParam[g_nMemPos.load()]; }

// Copies the storable bytes of a block to the end of the page data.
void Append(TwainParam& p, const std::uint8_t* first, int bytes) {
    const int index = p.nMemIndex.load(std::memory_order_relaxed);
    std::memcpy(p.pMemData.load(std::memory_order_relaxed) + index, first, static_cast<std::size_t>(bytes));
    // The writer reads below the index: the bytes are in place before it grows.
    p.nMemIndex.store(index + bytes, std::memory_order_release);
    NotifyRows();
}

// nMemNext is the slot's capacity in bytes, or -1 before it is known. The sum is made in 64 bits
// because index plus bytes may pass INT32_MAX. An exact fit passes.
bool Fits(const TwainParam& p, int bytes) {
    return static_cast<std::int64_t>(p.nMemIndex.load()) + bytes <= static_cast<std::int64_t>(p.nMemNext);
}

}  // namespace

// Counts every row of the block in nMemRowCount, which runs on from block to block, and finds the
// part below the top offset. *first must be null on entry and stays null when the result is 0. The
// count moves even if the caller then fails to store the bytes, so StoreBlock has to take it back
// before a retry.
int CVyrTw::GetAvailableBytes(std::uint8_t* data, int bytesPerRow, int rows, std::uint8_t** first) {
    TwainParam& p = Current();
    int storable = 0;
    for (int r = 0; r < rows; ++r) {
        const int rowCount = p.nMemRowCount.load(std::memory_order_relaxed);
        // With an offset of 100 rows and blocks of 64, the first block gives nothing; the second
        // starts at count 64, so its row 36 is the first one kept and 28 rows are storable. The
        // count only grows, so the kept rows run without a gap to the end of the block and one
        // pointer with one length describes them.
        if (rowCount >= p.nMemOffsetDotTop) {
            if (*first == nullptr) *first = data + static_cast<std::ptrdiff_t>(r) * bytesPerRow;
            ++storable;
        }
        p.nMemRowCount.store(rowCount + 1, std::memory_order_relaxed);
    }
    const std::int64_t bytes = static_cast<std::int64_t>(storable) * bytesPerRow;
    // A plain cast of a larger product could come out negative, and the callers would take it for
    // a block with nothing to store.
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int>(bytes);
}

int CVyrTw::DoMemTranAlloc(std::uint8_t* data, int bytesPerRow, int rows, int minSize) {
    const int slot = g_nMemPos.load();
    TwainParam& p = Current();
    p.nMemBytesPerRow.store(bytesPerRow);
    std::uint8_t* first = nullptr;
    const int c = GetAvailableBytes(data, bytesPerRow, rows, &first);
    // A block wholly inside the top offset is a success and needs no memory yet; 0 here would make
    // StoreBlock try it again.
    if (c <= 0) return 1;

    // -1 means that the page has no block yet. Once a size is set it stays for the whole page, and
    // later blocks must fit into what is left.
    if (p.nMemNext == -1) {
        std::uint64_t freeMemory = GetAvailablePhysicalMemory();
        if (CCommonFunc::IsWindows9x() == 1 && freeMemory > kWindows9xMemoryLimit) freeMemory = kWindows9xMemoryLimit;
        VyrLogResource(11001, "lu", static_cast<unsigned long>(freeMemory));
        std::int64_t size = static_cast<std::int64_t>(static_cast<double>(freeMemory) * 0.85);
        // The limit comes before the rounding down to whole megabytes: 1,000,000,000 free bytes
        // give 850,000,000, then 849,346,560, which is 810 MB.
        size = std::min(size, kMaxBlock) & ~static_cast<std::int64_t>(0xFFFFF);
        // g_nAllocSize is the least size to start from, also when so little memory is free that
        // the rounding gives 0.
        if (size <= g_nAllocSize) size = g_nAllocSize;
        if (HGLOBAL old = p.hMem.exchange(nullptr); old != nullptr) {
            VYR_LOG("DoMemTranAlloc : The memory isn't free %d\n", slot);
            if (p.bMemLocked.exchange(0)) GlobalUnlock(old);
            GlobalFree(old);
        }
        HGLOBAL block = nullptr;
        // A first try of 849,346,560 bytes is followed by one of 823,132,160, and so on. The test
        // for size > 0 ends the loop when minSize is 0, as StoreBlock passes it.
        for (; size >= minSize && size > 0; size -= kAllocStep) {
            VyrLogResource(11002, "d", static_cast<int>(size));
            block = GlobalAlloc(GHND, static_cast<SIZE_T>(size));
            if (block != nullptr) break;
        }
        // nMemNext is still -1 here, so the next try starts again from a new reading of the free
        // memory.
        if (block == nullptr) {
            VyrLogResource(11004, "d u", slot, static_cast<unsigned>(errno));
            return 0;
        }
        p.hMem.store(block);
        p.nMemNext = static_cast<int>(size);
        VyrLogResource(11003, "d d", slot, p.nMemNext);
    } else if (!Fits(p, c)) {
        VyrLogResource(11005, "d d", slot, p.nMemNext);
        return 0;
    }
    if (!Fits(p, c)) return 0;  // a first block larger than the whole block
    // The block is locked once and stays locked between blocks. The address is stored before the
    // flag, so a thread that sees bMemLocked set with an acquiring load also sees the address.
    if (!p.bMemLocked.load()) {
        auto* address = static_cast<std::uint8_t*>(GlobalLock(p.hMem.load()));
        if (address == nullptr) {
            VyrLogResource(11004, "d u", slot, static_cast<unsigned>(errno));
            return 0;
        }
        p.pMemData.store(address, std::memory_order_release);
        p.bMemLocked.store(1, std::memory_order_release);
    }
    Append(p, first, c);
    return 1;
}

// Fixed-pool counterpart of DoMemTranAlloc, with the same results: 1 for stored or nothing to
// store, 0 for no room. It does not set pMemData, so StoreBlock points it at the pool before the
// call.
int CVyrTw::CopyToImageBuffer(std::uint8_t* data, int bytesPerRow, int rows) {
    const int slot = g_nMemPos.load();
    TwainParam& p = Current();
    p.nMemBytesPerRow.store(bytesPerRow);
    std::uint8_t* first = nullptr;
    const int c = GetAvailableBytes(data, bytesPerRow, rows, &first);
    if (c <= 0) {
        VYR_LOG("CopyToImageBuffer : nMemSiz = 0\n");
        return 1;
    }
    if (p.nMemNext == -1) {
        // A pool that could not be reserved holds nothing.
        p.nMemNext = g_pFixedPool != nullptr && g_nFixedPoolSize > 0 ? g_nFixedPoolSize : 0;
        VYR_LOG("CopyToImageBuffer : Allocate a memory. g_TwainParam[%d].nMemNext = %x\n", slot, p.nMemNext);
    }
    if (!Fits(p, c)) return 0;
    Append(p, first, c);
    return 1;
}

// Gives back the unused end of a finished page's block. It returns 1 also when there is nothing to
// shrink, and 0 when the block could not be resized or locked again.
int CVyrTw::DoMemResize() {
    CriticalSectionLock lock(g_csMemTran);
    const int slot = g_nMemPos.load();
    TwainParam& p = Current();
    const int bpr = p.nMemBytesPerRow.load();
    if (bpr <= 0) return 1;
    // Rows are rounded up to a multiple of 32: 100,000 bytes at 1,000 per row are 100 rows, kept
    // as 128 rows or 128,000 bytes.
    const std::int64_t rows = ((p.nMemIndex.load() / bpr) + 31) & ~std::int64_t{31};
    const std::int64_t size = static_cast<std::int64_t>(bpr) * rows;
    // The rounding may reach past the present capacity, and this call must not grow the block. A
    // page in the fixed pool has no handle of its own.
    if (size >= p.nMemNext || p.hMem.load() == nullptr) return 1;
    // The block may move while it is resized, so the old address must not be used again until a
    // new lock has stored its successor.
    if (p.bMemLocked.exchange(0)) GlobalUnlock(p.hMem.load());
    HGLOBAL moved = GlobalReAlloc(p.hMem.load(), static_cast<SIZE_T>(size), GMEM_MOVEABLE);
    if (moved == nullptr) {
        VyrLogResource(11008, "d d d u", slot, p.nMemNext, static_cast<int>(size), static_cast<unsigned>(errno));
        // The old block stays valid; the writer may go on reading it.
        if (auto* address = static_cast<std::uint8_t*>(GlobalLock(p.hMem.load())); address != nullptr) {
            p.pMemData.store(address);
            p.bMemLocked.store(1);
        }
        return 0;
    }
    VyrLogResource(11007, "d d d", slot, p.nMemNext, static_cast<int>(size));
    // Handle and capacity are updated before the lock, so they describe the shrunken block even if
    // locking it fails.
    p.hMem.store(moved);
    p.nMemNext = static_cast<int>(size);
    auto* address = static_cast<std::uint8_t*>(GlobalLock(moved));
    if (address == nullptr) {
        VyrLogResource(11006, "d u", slot, static_cast<unsigned>(errno));
        return 0;
    }
    p.pMemData.store(address, std::memory_order_release);
    p.bMemLocked.store(1, std::memory_order_release);
    return 1;
}

// Gives the start of the page data to a caller that fills the rows itself. In dynamic mode the
// block has exactly the size asked for, not one taken from free memory, and nMemNext is then no
// longer -1, so DoMemTranAlloc will not allocate another.
std::uint8_t* CVyrTw::PageBlockForWhiteRows(std::int64_t bytes) {
    TwainParam& p = Current();
    if (IsFixedMemoryMode()) {
        if (g_pFixedPool == nullptr || g_nFixedPoolSize <= 0) return nullptr;
        if (p.nMemNext == -1) p.nMemNext = g_nFixedPoolSize;
        p.pMemData.store(static_cast<std::uint8_t*>(g_pFixedPool), std::memory_order_release);
        return p.pMemData.load();
    }
    // The limit keeps the later cast to int in range. A slot that already has a handle is refused,
    // as overwriting the handle would lose its block.
    if (bytes > kMaxBlock || p.hMem.load() != nullptr) return nullptr;
    HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(bytes));
    auto* address = block != nullptr ? static_cast<std::uint8_t*>(GlobalLock(block)) : nullptr;
    if (address == nullptr) {
        if (block != nullptr) GlobalFree(block);
        return nullptr;
    }
    // The slot is filled in only after both the allocation and the lock have worked; a failure
    // leaves it as it was.
    p.hMem.store(block);
    p.nMemNext = static_cast<int>(bytes);
    p.pMemData.store(address, std::memory_order_release);
    p.bMemLocked.store(1, std::memory_order_release);
    return address;
}

// Tries up to three times to store one block, with a pause after each failure. The result is 1
// when the block is stored or lies wholly in the top offset, and 0 after the third failure.
int CVyrTw::StoreBlock(std::uint8_t* data, int bytesPerRow, int rows, int lastBlock) {
    const bool fixed = IsFixedMemoryMode() != 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (fixed) {
            Current().pMemData.store(static_cast<std::uint8_t*>(g_pFixedPool), std::memory_order_release);
            if (CopyToImageBuffer(data, bytesPerRow, rows)) return 1;
        } else if (DoMemTranAlloc(data, bytesPerRow, rows, 0)) {
            return 1;
        }
        // A failed try counted its rows: count them again on the next one.
        Current().nMemRowCount.fetch_sub(rows);
        // A negative setting counts as 0, since as a DWORD it would be a very long wait.
        Sleep(static_cast<DWORD>(g_nSleepTime > 0 ? g_nSleepTime : 0));
        if (attempt < 3) continue;
        // The cases differ only in the log text; each of them ends in the result 0.
        if (lastBlock || fixed) {
            VYR_LOG("DoMemTransferTiff : Can't allocate a memory.(Scan End) retry count = %d\n", attempt);
        } else if (g_bFirstBlock.load()) {
            VYR_LOG("DoMemTransferTiff : Can't allocate a memory.(Scan Start) retry count = %d, g_nMemPos = %d\n",
                    attempt, g_nMemPos.load());
        } else {
            VYR_LOG("DoMemTransferTiff : Can't re-allocate a memory. retry count = %d, g_nMemPos = %d\n", attempt,
                    g_nMemPos.load());
        }
    }
    return 0;
}
