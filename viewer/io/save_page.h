// Saving the page: the parts of the Save As dialog that are not the dialog
// (the filter table, the initial filter, what a chosen filter sets, the
// extension rule) and SavePage for the six formats. A save never looks
// like a success when it failed: the file is written to a fresh sibling
// in the target's folder and renamed over the target only when complete,
// keeping the target's permission bits; a failed save leaves the target as
// it was and no temporary file behind, shows its box and returns -1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "viewer/view/page_image.h"

// Resource strings of the save boxes and the JPEG refusal.
inline constexpr UINT kIdsTiffNotCreated = 9002;   // a TIFF could not be written
inline constexpr UINT kIdsJpegTooTall = 9008;      // 65500 rows or more as JPEG
inline constexpr UINT kIdsSaveFailed = 9009;       // any other format could not be written
inline constexpr const char* kCaptionSave = "Preview";

// Pages of this height and taller are not offered as JPEG.
inline constexpr std::int32_t kJpegHeightLimit = 65500;

// One row of the Save As filter list; index 1 ... 8 in the dialog.
struct SaveFilter {
    UINT nameId;
    const char* pattern;
    SourceFormat format;
    std::uint16_t tiffCompression;  // TIFF only
    const char* extension;          // without the dot
};
inline constexpr int kSaveFilterCount = 8;
// nullptr outside 1 ... kSaveFilterCount.
const SaveFilter* SaveFilterAt(int index);

// The dialog's list: each name from the current resource module (at most
// 50 characters) with its pattern.
struct SaveFilterEntry {
    std::string name;
    std::string pattern;
};
std::vector<SaveFilterEntry> SaveFilterList();

// The filter the dialog opens on for the page's format and compression.
int InitialSaveFilter(const PageImage& page);

// What the chosen filter does once the dialog returned path: a JPEG for a
// page of kJpegHeightLimit rows or more is refused (box 9008, owned by
// owner; nothing changes, nothing returned); otherwise the page takes the
// filter's format (and TIFF compression), and the path to save to comes
// back with the extension rule applied.
std::optional<std::string> TakeSaveFilter(HWND owner, PageImage& page, int filterIndex, const std::string& path);

// The extension of the name (after its last dot, in the last component)
// unless it is exactly the format's: then ".ext" is appended.
std::string WithSaveExtension(const std::string& path, SourceFormat format);

// Writes the page to path in the page's format (TIFF with its compression).
// 0 saved; -1 not saved: box 9002 (TIFF) or 9009 (the others), caption
// "Preview", owned by owner. The page is not changed.
int SavePage(HWND owner, const PageImage& page, const char* path);
