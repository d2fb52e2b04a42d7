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
inline constexpr UINT kIdsPathRefused = 9010;      // a path that does not fit, named by %s
inline constexpr UINT kIdsPagesNotCopied = 9023;   // the other pages of the source could not be copied
inline constexpr const char* kCaptionSave = "Preview";

// The previewer keeps its file path in MAX_PATH characters with the NUL; a
// longer one is refused, never cut.
inline constexpr std::size_t kMaxPreviewPath = MAX_PATH - 1;

// Box 9010 with path in its place, caption "Preview", MB_ICONERROR, owned by
// owner. A module without the string, or whose text takes anything but one
// %s, gives the English text.
void ShowPathRefused(HWND owner, const std::string& path);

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

// What a Save As choice will do: the path to save to (the extension rule
// applied) and the format and TIFF compression it is written in.
struct SaveChoice {
    std::string path;
    SourceFormat format = SourceFormat::Tiff;
    std::uint16_t tiffCompression = 0;
};

// What the chosen filter does once the dialog returned path. Nothing of the
// page changes here; the caller applies the choice when it saves. Refused,
// with a box owned by owner and nothing returned: a JPEG for a page of
// kJpegHeightLimit rows or more (box 9008), a path that the extension makes
// longer than kMaxPreviewPath (box 9010 naming it). A filter index outside
// the table returns nothing without a box.
std::optional<SaveChoice> TakeSaveFilter(HWND owner, const PageImage& page, int filterIndex, const std::string& path);

// The page takes the choice's format and, for TIFF, its compression (the
// last compression stays for a later TIFF otherwise).
void ApplySaveChoice(PageImage& page, const SaveChoice& choice);

// The extension of the name (after its last dot, in the last component)
// unless it is exactly the format's: then ".ext" is appended.
std::string WithSaveExtension(const std::string& path, SourceFormat format);

// Writes the page to path in the page's format (TIFF with its compression).
// A TIFF of a page that came from a TIFF of several pages (Save, and Save
// As to any name) holds them all: the page in its place, the others copied
// from the file it was loaded from, which must be as it was then. 0 saved;
// -1 not saved: box 9002 (TIFF), 9023 (the other pages could not be
// copied) or 9009 (the others), caption "Preview", owned by owner. The page
// is not changed, but for its source: once its pages are in the file saved,
// that file is where a later save copies them from.
int SavePage(HWND owner, PageImage& page, const char* path);
// The same for a page whose source is not to be updated.
int SavePage(HWND owner, const PageImage& page, const char* path);

// The page alone, whatever its format and its file's other pages, as a
// one-page Group 4 TIFF with the tags a save writes, at path (a file the
// caller made, such as a print job's). No box; false when it could not be
// written.
bool WriteGroup4Tiff(const PageImage& page, const char* path, const char* documentName);
