// The RTL files of the scanning library. The rows are coded (T.6, by the
// library's MMR encoder) into the output file while the page arrives; at the
// end that raw data is wrapped into the plotter stream (HP-GL/2 prologue,
// one PCL raster block of compression method 8, page end) under the same
// name. State is kept per page slot; one page is coded at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/file.h"

class RtlWriter {
public:
    static constexpr int kSlots = 3;

    // Reads [DEBUG] Debug_rtl of ./Pref.ini (the log switch), then creates
    // path emptied (as OpenOwnFile) for the raw coded data. A resolution that is
    // not positive counts as 400. A slot still open is dropped first.
    // 0 ok; -1: bad slot, no path, width not positive, file not created.
    int Open(int slot, const char* path, int width, int resolution);
    // Codes the next row of the width given to Open; bytesPerRow is its
    // size in memory and must cover that width. 0 ok, -1 failure.
    int WriteRow(int slot, const std::uint8_t* row, int bytesPerRow);
    // Ends the coded data (only when rows were coded), then builds the
    // stream in "<path>.new" and renames it over path. 0 also when the build
    // fails: path then keeps the raw data. -1 when the end of the data can't
    // be written, or the slot is not open (nothing is done then).
    int Close(int slot);
    // Writes the stream of slot's page (width, rows, resolution and coded
    // length as last counted) around the raw data in rawName into newName
    // (created emptied, as OpenOwnFile), then deletes rawName. 0 ok; -1 with
    // rawName kept and a partial newName removed.
    int BuildRtlFile(int slot, const char* rawName, const char* newName);

    bool IsOpen(int slot) const;
    // Whether the last Close of the slot left the finished stream under the
    // name (and not only the raw data).
    bool Built(int slot);
    // Closes the slot's file without ending the data or building the
    // stream: no encoder call, for a page that got no row.
    void Discard(int slot);
    bool IsLogOn() const { return m_bDebugRtl.load(std::memory_order_relaxed); }

private:
    struct Page {
        std::string strName;  // kept whole: a cut name would be another file
        UniqueFd file;        // the raw data; open from Open to Close
        int nWidth = 0;
        int nBytesPerRow = 0;
        int nResolution = 0;
        int nRows = 0;
        long long nCodedBytes = 0;
        bool bFirstRow = true;
        bool bBuilt = false;
    };

    Page* Find(int slot);
    static bool Build(const Page& page, const char* rawName, const char* newName);

    std::array<Page, kSlots> m_pages;
    // Set by Open on the host's thread, read by the writer thread.
    std::atomic<bool> m_bDebugRtl{false};
};

// The library's writer, used for every RTL page.
extern RtlWriter g_RtlWriter;
