// CALS Type 1 raster files: sixteen 128-byte text records, then the page
// coded in Group 4 by the library's MMR encoder. The row count is not known
// while the page arrives, so record 9 is written again when the file is
// closed. One writer state per page slot (0 ... 2); the encoder is one per
// process, so one page is coded at a time.
#pragma once

#include <cstdint>

#include "codecs/formats/cals_layout.h"

class CalsWriter {
public:
    static constexpr int kSlots = 3;
    static constexpr int kRecordSize = kCalsRecordSize;
    static constexpr int kRecords = kCalsRecords;
    static constexpr int kHeaderSize = kCalsHeaderSize;         // the data start here
    static constexpr int kRowCountOffset = kCalsRowCountOffset;  // record 9, "rpelcnt: ..."
    static constexpr int kNoMemory = 22;                        // WriteRow: the encoder has no memory

    // Creates path (emptied, as OpenOwnFile) and writes the header with a row
    // count of 0. A slot that is still open is abandoned first. 0 ok, -1
    // for a bad slot, an empty path, width or resolution <= 0, or a failed
    // create or write (nothing is left open then).
    static int Open(int slot, const char* path, int width, int resolution);
    // Codes one row of the width given to Open; bytesPerRow is not used.
    // 0 ok, kNoMemory, or -1 when the row can't be written (or the slot is
    // not open). After -1 the file stays open until Close, which fails too.
    static int WriteRow(int slot, const std::uint8_t* row, int bytesPerRow);
    // Ends the data (EOFB alone for a page without rows), writes the row
    // count into record 9 and closes. 0 ok; -1 when anything failed or the
    // slot was not open. The slot is closed afterwards in every case.
    static int Close(int slot);

    static bool IsOpen(int slot);
    // Closes the slot's file as it stands, without coding: the encoder may
    // be busy with another slot's page. Nothing for a slot not open.
    static void Discard(int slot);
    // Rows coded so far, 0 for a slot that is not open.
    static int RowCount(int slot);
};

// Writes text as the slot's next 128-byte record, padded with spaces (longer
// text is cut). 0 ok; -1 for a slot that is not open or a null text (nothing
// written), or when the write fails: the file is closed then.
int WriteCalsRecord(int slot, const char* text);
