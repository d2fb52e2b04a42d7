#include "scanlib/output/cals_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/file.h"
#include "scanlib/output/mmr_encoder.h"

namespace {

constexpr const char* kLeadingRecords[] = {
    "srcdocid: NONE", "dstdocid: NONE",  "txtfilid: NONE", "figid: NONE",
    "srcgph: NONE",   "doccls: UNCLASS", "rtype: 1",       "rorient: 000,270",
};
constexpr const char* kNotesRecord = "notes: ZEL";
constexpr int kEmptyRecords = 5;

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
    char text[CalsWriter::kRecordSize];
    std::snprintf(text, sizeof text, "rpelcnt: %06d,%06d", width, rows);
    return WriteCalsRecord(slot, text);
}

}  // namespace

int WriteCalsRecord(int slot, const char* text) {
    CalsSlot* s = OpenSlot(slot);
    if (s == nullptr || text == nullptr) return -1;
    char record[CalsWriter::kRecordSize];
    std::memset(record, ' ', sizeof record);
    std::memcpy(record, text, strnlen(text, sizeof record));
    // Flushed at once, so that a full disk shows at the record that met it.
    if (std::fwrite(record, 1, sizeof record, s->file.get()) != sizeof record || std::fflush(s->file.get()) != 0) {
        Abandon(*s);
        return -1;
    }
    return 0;
}

int CalsWriter::Open(int slot, const char* path, int width, int resolution) {
    CalsSlot* s = SlotAt(slot);
    if (s == nullptr || path == nullptr || *path == '\0' || width <= 0 || resolution <= 0) return -1;
    Abandon(*s);

    UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return -1;
    std::FILE* file = ::fdopen(fd.Get(), "wb");
    if (file == nullptr) return -1;
    fd.Release();
    s->file.reset(file);
    std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
    s->width = width;

    for (const char* text : kLeadingRecords)
        if (WriteCalsRecord(slot, text) != 0) return -1;
    if (WriteRowCount(slot, width, 0) != 0) return -1;
    char density[kRecordSize];
    std::snprintf(density, sizeof density, "rdensty: %04d", resolution);
    if (WriteCalsRecord(slot, density) != 0 || WriteCalsRecord(slot, kNotesRecord) != 0) return -1;
    for (int i = 0; i < kEmptyRecords; ++i)
        if (WriteCalsRecord(slot, "") != 0) return -1;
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
