#include "scanlib/output/rtl_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>

#include "platform/base/profile.h"
#include "codecs/formats/rtl_layout.h"
#include "scanlib/output/file_copy.h"
#include "scanlib/output/mmr_encoder.h"
#include "scanlib/output/rtl_log.h"

RtlWriter g_RtlWriter;

namespace {

constexpr int kDefaultResolution = 400;
constexpr std::size_t kCopyBlock = 1048576;

// Moves all size bytes through ::read or ::write, again after an
// interruption; false at an error or when the file ends first.
template <typename Byte, typename Call>
bool Whole(Call call, int fd, Byte* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = call(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure: for a read it means the file ended early, and going on
        // would loop forever.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    return Whole(::write, fd, static_cast<const char*>(data), size);
}

bool WriteAll(int fd, std::string_view text) { return WriteAll(fd, text.data(), text.size()); }

bool ReadAll(int fd, void* data, std::size_t size) { return Whole(::read, fd, static_cast<char*>(data), size); }

bool CopyBytes(int from, int to, long long size) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
    if (!block) return false;
    while (size > 0) {
        // The last block is cut to what remains, because ReadAll fails when it is asked for more
        // than the file holds: 2500000 bytes go as 1048576, 1048576 and 402848.
        const std::size_t n = size < static_cast<long long>(kCopyBlock) ? static_cast<std::size_t>(size) : kCopyBlock;
        if (!ReadAll(from, block.get(), n) || !WriteAll(to, block.get(), n)) return false;
        size -= static_cast<long long>(n);
    }
    return true;
}

}  // namespace

RtlWriter::Page* RtlWriter::Find(int slot) {
    return slot >= 0 && slot < kSlots ? &m_pages[static_cast<std::size_t>(slot)] : nullptr;
}

bool RtlWriter::IsOpen(int slot) const {
    return slot >= 0 && slot < kSlots && static_cast<bool>(m_pages[static_cast<std::size_t>(slot)].file);
}

int RtlWriter::Open(int slot, const char* path, int width, int resolution) {
    m_bDebugRtl.store(GetPrivateProfileInt("DEBUG", "Debug_rtl", 0, "Pref.ini") != 0, std::memory_order_relaxed);
    Page* page = Find(slot);
    if (page == nullptr || path == nullptr || *path == '\0' || width <= 0) return -1;
    *page = Page{};
    page->file = OpenOwnFile(path);
    if (!page->file) return -1;
    page->strName = path;
    page->nWidth = width;
    page->nBytesPerRow = static_cast<int>((static_cast<long long>(width) + 7) / 8);
    page->nResolution = resolution > 0 ? resolution : kDefaultResolution;
    return 0;
}

int RtlWriter::WriteRow(int slot, const std::uint8_t* row, int bytesPerRow) {
    Page* page = Find(slot);
    // A row shorter than the page width would make the encoder read past it.
    if (page == nullptr || !page->file || row == nullptr || bytesPerRow < page->nBytesPerRow || page->nRows == INT_MAX)
        return -1;
    // The flag is cleared only after a successful start, so a failed start is tried again with the
    // next row.
    if (page->bFirstRow) {
        if (!MmrEncStart(page->nWidth)) return -1;
        page->bFirstRow = false;
    }
    int size = 0;
    const MmrBytes coded = MmrEncRow(row, size);
    if (!coded) return -1;
    const bool log = IsLogOn();
    if (log) RtlLog("RtlWrite : nbyte : %d\n", size);
    if (size > 0 && !WriteAll(page->file.Get(), coded.get(), static_cast<std::size_t>(size))) return -1;
    if (log) RtlLog("RtlWrite : Height[%d] : %d\n", slot, page->nRows);
    ++page->nRows;
    // Build copies this many bytes and passes the number to the prologue, so only output that was
    // written in full is added.
    page->nCodedBytes += size;
    return 0;
}

int RtlWriter::Close(int slot) {
    Page* page = Find(slot);
    if (page == nullptr || !page->file) return -1;
    // A page without rows keeps no data at all, not even EOFB.
    if (page->nRows > 0) {
        int size = 0;
        const MmrBytes end = MmrEncFinish(size);
        if (!end || !WriteAll(page->file.Get(), end.get(), static_cast<std::size_t>(size))) {
            page->file.Reset();
            return -1;
        }
        page->nCodedBytes += size;
    }
    page->file.Reset();
    // Renamed over the raw data, so the name always holds one or the other.
    const std::string built = page->strName + ".new";
    // A failed build leaves the raw data under the page's name and Close still returns 0; Built is
    // what tells the two outcomes apart.
    page->bBuilt = Build(*page, page->strName.c_str(), built.c_str());
    if (page->bBuilt && std::rename(built.c_str(), page->strName.c_str()) != 0) {
        ::unlink(built.c_str());
        page->bBuilt = false;
    }
    return 0;
}

bool RtlWriter::Built(int slot) {
    const Page* page = Find(slot);
    return page != nullptr && page->bBuilt;
}

void RtlWriter::Discard(int slot) {
    if (Page* page = Find(slot)) page->file.Reset();
}

// Works from the record that the slot's page left behind, and removes the raw file only once
// newName is complete.
int RtlWriter::BuildRtlFile(int slot, const char* rawName, const char* newName) {
    const Page* page = Find(slot);
    if (page == nullptr || page->nWidth <= 0 || !Build(*page, rawName, newName)) return -1;
    ::unlink(rawName);
    return 0;
}

bool RtlWriter::Build(const Page& page, const char* rawName, const char* newName) {
    if (rawName == nullptr || newName == nullptr || *newName == '\0') return false;
    const UniqueFd raw(::open(rawName, O_RDONLY | O_CLOEXEC));
    if (!raw) return false;
    // Emptying newName must not empty the data it is to receive.
    struct stat rawStat {};
    struct stat newStat {};
    if (::fstat(raw.Get(), &rawStat) != 0 ||
        (::stat(newName, &newStat) == 0 && newStat.st_dev == rawStat.st_dev && newStat.st_ino == rawStat.st_ino))
        return false;
    UniqueFd out = OpenOwnFile(newName);
    if (!out) return false;
    const std::string prologue =
        RtlPrologue({page.nWidth, page.nRows, page.nResolution, page.nCodedBytes, RtlWidthOrder::MostSignificantFirst});
    bool ok = WriteAll(out.Get(), prologue) && CopyBytes(raw.Get(), out.Get(), page.nCodedBytes) &&
              WriteAll(out.Get(), kRtlTrailer);
    if (::close(out.Release()) != 0) ok = false;
    if (!ok) ::unlink(newName);
    return ok;
}
