// Drives a data source module through DS_Entry as the manager would: the
// module loaded with LoadLibrary, a window of ours as the parent, the
// thread's queue pumped with PeekMessage and every message offered to the
// source.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/module.h"
#include "twain/twain_protocol.h"
#include "platform/win/win.h"
#include "test_fs.h"

struct Result {
    TW_UINT16 rc = TWRC_SUCCESS;
    TW_UINT16 cc = TWCC_SUCCESS;  // from DAT_STATUS after a failure
    bool operator==(const Result&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Result& r);

inline constexpr Result kOk{TWRC_SUCCESS, TWCC_SUCCESS};
inline Result Failed(TW_UINT16 cc) { return {TWRC_FAILURE, cc}; }

// A capability container as the source answered it.
struct Container {
    TW_UINT16 conType = 0;
    TW_UINT16 itemType = 0;
    std::vector<TW_UINT32> items;  // enumeration and array items
    TW_UINT32 current = 0;         // one value, range current, item at the current index
    TW_UINT32 defaultValue = 0;    // range default, item at the default index
    TW_UINT32 min = 0, max = 0, step = 0;
};

struct Page {
    TW_IMAGEINFO infoBefore{};
    TW_IMAGEINFO infoAfter{};
    std::vector<TW_IMAGEMEMXFER> blocks;
    std::vector<std::uint8_t> rows;  // every row, BytesPerRow each
    TW_UINT16 lastRc = TWRC_SUCCESS;
    std::size_t BytesPerRow() const { return blocks.empty() ? 0 : blocks.front().BytesPerRow; }
};

TW_UINT32 FixWord(double v);  // a FIX32 as a container word, to the nearest 1/65536

class SourceSession {
public:
    // Writes configText as the module's configuration (through envName)
    // into a fresh folder and loads the module from the build's twain_32.
    SourceSession(const char* moduleFile, const char* envName, const std::string& configText);
    ~SourceSession();
    SourceSession(const SourceSession&) = delete;
    SourceSession& operator=(const SourceSession&) = delete;

    const TempDir& Dir() const { return m_dir; }
    HWND Window() const { return m_window; }

    Result Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
    TW_UINT16 Raw(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);

    TW_IDENTITY Identity();
    Result Open(TW_UINT32 id = 42);
    Result Close();

    Result Get(TW_UINT16 cap, Container* out = nullptr, TW_UINT16 msg = MSG_GET);
    Result Set(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 word, TW_UINT16 conType = TWON_ONEVALUE);
    Result Reset(TW_UINT16 cap, Container* out = nullptr);
    // The current value of a capability, failing the test when it cannot be read.
    TW_UINT32 Current(TW_UINT16 cap);

    // The settings every memory transfer needs: memory mechanism, vanilla
    // pixels, an unknown length allowed.
    void SetUpTransfer();

    Result Enable();
    Result Disable();
    // Pumps the queue, offering every message to the source; the TWMessage
    // of every source event, in order.
    std::vector<TW_UINT16> Pump();
    // Pumps and expects exactly one transfer-ready event.
    void ExpectXferReady();

    Result ImageInfo(TW_IMAGEINFO* info);
    Result SetupMemXfer(TW_SETUPMEMXFER* setup);
    Result Block(std::vector<std::uint8_t>& buffer, TW_IMAGEMEMXFER* xfer,
                 TW_UINT32 flags = TWMF_APPOWNS | TWMF_POINTER);
    Result EndXfer(TW_UINT16* count = nullptr);
    Result ResetXfers();
    // Reads one whole page (in state 6) with buffers of bufferBytes (0: the
    // preferred size), checking the block records as it goes.
    Page ReceivePage(std::size_t bufferBytes = 0);

private:
    TempDir m_dir;
    ScopedEnv m_env;
    HMODULE m_module = nullptr;
    DSENTRYPROC m_entry = nullptr;
    HWND m_window = nullptr;
    TW_IDENTITY m_app{};
};

// The protocol's records are packed, and gtest takes its arguments by
// reference: members are handed over by value.
template <typename T>
constexpr T V(T v) {
    return v;
}

// Expected rows of a generated sheet.
std::vector<std::uint8_t> DrawgenRows(int width, int height, int dpi, std::uint32_t seed, int first, int count);
// A row's pixel x (1 = black).
inline int Pixel(const std::uint8_t* row, int x) { return (row[x / 8] >> (7 - x % 8)) & 1; }
