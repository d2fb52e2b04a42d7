#include "scanlib/output/cals_writer.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/file.h"
#include "codecs/formats/cals_layout.h"
#include "scanlib/output/file_copy.h"
#include "scanlib/output/mmr_encoder.h"

namespace {

// The coded rows are small; a larger buffer saves most of the system calls.
constexpr std::size_t kStreamBuffer = 65536;

struct CalsSlot {
    UniqueFile file;
    int width = 0;
    int rows = 0;
    bool started = false;  // the encoder holds this page
    bool failed = false;   // a write was lost: the file can't be finished
};

CalsSlot g_calsSlots[CalsWriter::kSlots];

CalsSlot* SlotAt(int slot) { return slot >= 0 && slot < CalsWriter::kSlots ? &g_calsSlots[slot] : nullptr; }

CalsSlot* OpenSlot(int slot) {
    CalsSlot* s = SlotAt(slot);
    return s != nullptr && s->file ? s : nullptr;
}

void Abandon(CalsSlot& s) { s = CalsSlot{}; }

int WriteRowCount(int slot, int width, int rows) {
    return WriteCalsRecord(slot, CalsRecordText(kCalsRowCountRecord, width, rows, 0).c_str());
}

}  // namespace

int WriteCalsRecord(int slot, const char* text) {
    CalsSlot* s = OpenSlot(slot);
    if (s == nullptr || text == nullptr) return -1;
    const CalsRecord record = MakeCalsRecord(std::string(text, strnlen(text, kCalsRecordSize)));
    // Flushed at once, so that a full disk shows at the record that met it.
    if (std::fwrite(record.data(), 1, record.size(), s->file.get()) != record.size() ||
        std::fflush(s->file.get()) != 0) {
        Abandon(*s);
        return -1;
    }
    return 0;
}

int CalsWriter::Open(int slot, const char* path, int width, int resolution) {
    CalsSlot* s = SlotAt(slot);
    if (s == nullptr || path == nullptr || *path == '\0' || width <= 0 || resolution <= 0) return -1;
    Abandon(*s);

    UniqueFd fd = OpenOwnFile(path);
    if (!fd) return -1;
    std::FILE* file = ::fdopen(fd.Get(), "wb");
    if (file == nullptr) return -1;
    fd.Release();
    s->file.reset(file);
    std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
    s->width = width;

    // The row count is written again at the close.
    for (int i = 0; i < kCalsRecords; ++i)
        if (WriteCalsRecord(slot, CalsRecordText(i, width, 0, resolution).c_str()) != 0) return -1;
    return 0;
}

int CalsWriter::WriteRow(int slot, const std::uint8_t* row, int /*bytesPerRow*/) {
    CalsSlot* s = OpenSlot(slot);
    if (s == nullptr || row == nullptr || s->failed) return -1;
    if (!s->started) {
        if (!MmrEncStart(s->width)) return kNoMemory;
        s->started = true;
    }
    int size = 0;
    const MmrBytes coded = MmrEncRow(row, size);
    if (!coded) return kNoMemory;
    if (size > 0 &&
        std::fwrite(coded.get(), 1, static_cast<std::size_t>(size), s->file.get()) != static_cast<std::size_t>(size)) {
        s->failed = true;
        return -1;
    }
    ++s->rows;
    return 0;
}

int CalsWriter::Close(int slot) {
    CalsSlot* s = OpenSlot(slot);
    if (s == nullptr) return -1;
    bool ok = !s->failed;
    // A page without rows still gets its EOFB, so that it decodes as empty.
    if (ok && !s->started) ok = s->started = MmrEncStart(s->width);
    if (s->started) {
        int size = 0;
        const MmrBytes finish = MmrEncFinish(size);  // also leaves the encoder idle after a failure
        ok = ok && finish && size >= 0 &&
             std::fwrite(finish.get(), 1, static_cast<std::size_t>(size), s->file.get()) ==
                 static_cast<std::size_t>(size);
    }
    ok = ok && std::fseek(s->file.get(), kRowCountOffset, SEEK_SET) == 0 && WriteRowCount(slot, s->width, s->rows) == 0;
    if (s->file) ok = std::fclose(s->file.release()) == 0 && ok;
    Abandon(*s);
    return ok ? 0 : -1;
}

bool CalsWriter::IsOpen(int slot) { return OpenSlot(slot) != nullptr; }

void CalsWriter::Discard(int slot) {
    if (CalsSlot* s = OpenSlot(slot)) Abandon(*s);
}

int CalsWriter::RowCount(int slot) {
    const CalsSlot* s = OpenSlot(slot);
    return s != nullptr ? s->rows : 0;
}
