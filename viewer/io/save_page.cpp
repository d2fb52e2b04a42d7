#include <string>

#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "viewer/io/input_file.h"
#include "viewer/io/save_page.h"
#include "viewer/io/save_writers.h"

namespace {

// By its name or as the same file under another.
bool IsSourceFile(const PageSource& source, const char* path) {
    if (source.path == path) return true;
    RegularFileInfo now;
    return OpenRegularFile(path, &now) && now.device == source.device && now.inode == source.inode;
}

// keptPages: the file written holds the other pages of the page's source.
bool WriteFormat(const PageImage& page, SaveTarget& target, const char* path, UINT& failureText, bool& keptPages) {
    keptPages = false;
    if (page.format != SourceFormat::Tiff && page.source.pageCount > 1) {
        if (page.format == SourceFormat::Pdf) {
            const SaveTiffResult result = SavePdfAmongPages(page, target);
            keptPages = result == SaveTiffResult::Saved;
            if (result != SaveTiffResult::PagesNotCopied) return keptPages;
        }
        // A page of a file of several may go alone into another format, but
        // never alone over that file.
        if (IsSourceFile(page.source, path)) {
            failureText = kIdsPagesNotCopied;
            return false;
        }
    }
    switch (page.format) {
        case SourceFormat::Tiff: {
            const SaveTiffResult result = SaveTiff(page, target, path);
            if (result == SaveTiffResult::PagesNotCopied) failureText = kIdsPagesNotCopied;
            keptPages = page.source.pageCount > 1;
            return result == SaveTiffResult::Saved;
        }
        case SourceFormat::Bmp:
            return SaveBmp(page, target);
        case SourceFormat::Jpeg:
            return SaveJpeg(page, target);
        case SourceFormat::Cals:
            return SaveCals(page, target);
        case SourceFormat::Rtl:
            return SaveRtl(page, target);
        case SourceFormat::Pdf:
            return SavePdf(page, target);
    }
    return false;
}

// The stored text first, then why the file was refused (when known).
void ShowSaveBoxWithReason(HWND owner, UINT textId, UINT type, const std::string& reason) {
    char text[1024] = "";
    LoadString(GetCurrentResourceModule(), textId, text, static_cast<int>(sizeof text));
    const std::string shown = reason.empty() ? std::string(text) : std::string(text) + "\n\n" + reason;
    MessageBox(owner, shown.c_str(), kCaptionSave, type);
}

// The file just saved holds the page's pages now, as they were; it is where
// the next save finds them (the file they came from may have been replaced
// by it). A file that cannot be told of leaves the source as it was.
void RecordSavedSource(PageImage& page, const char* path) {
    RegularFileInfo now;
    if (!OpenRegularFile(path, &now)) return;
    page.source.path = path;
    page.source.device = now.device;
    page.source.inode = now.inode;
    page.source.size = static_cast<std::int64_t>(now.size);
    page.source.mtimeNs = now.mtimeNs;
}

}  // namespace

void ShowSaveBox(HWND owner, UINT textId, UINT type) { ShowSaveBoxWithReason(owner, textId, type, std::string()); }

namespace {

constexpr const char* kPathRefusedEnglish =
    "The previewer cannot take this path whole, so it was not used; nothing was opened or saved:\n%s\n"
    "A path has at most 259 characters, the command line at most 1023.";

// The module's text with path for its one %s (%% is a percent sign); empty
// when the text takes anything else, so that it cannot read what is not there.
std::string WithPath(const char* format, const std::string& path) {
    std::string text;
    bool placed = false;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            text += *p;
        } else if (p[1] == '%') {
            text += '%';
            ++p;
        } else if (p[1] == 's' && !placed) {
            text += path;
            placed = true;
            ++p;
        } else {
            return {};
        }
    }
    return placed ? text : std::string();
}

}  // namespace

void ShowPathRefused(HWND owner, const std::string& path) {
    char format[1024] = "";
    LoadString(GetCurrentResourceModule(), kIdsPathRefused, format, static_cast<int>(sizeof format));
    std::string text = WithPath(format, path);
    if (text.empty()) text = WithPath(kPathRefusedEnglish, path);
    MessageBox(owner, text.c_str(), kCaptionSave, MB_ICONERROR);
}

bool WritePageRows(const PageImage& page, RowWriter& writer, SaveTarget& target, std::int32_t resolution) {
    // Rows lie stride bytes apart, but only the bytes that hold pixels are counted here: a width
    // of 1001 gives (1001 + 7) / 8 = 126.
    const auto rowBytes = (static_cast<std::size_t>(page.width) + 7) / 8;
    if (!writer.Start(target, page.width, page.height, resolution)) return false;
    for (std::int32_t y = 0; y < page.height; ++y)
        if (!writer.AddRow(page.bits.get() + static_cast<std::size_t>(y) * page.stride, rowBytes)) return false;
    return writer.Finish();
}

namespace {

int SaveInto(HWND owner, const PageImage& page, const char* path, bool& keptPages) {
    keptPages = false;
    const bool tiff = page.format == SourceFormat::Tiff;
    UINT failureText = tiff ? kIdsTiffNotCreated : kIdsSaveFailed;
    SaveTarget target;
    const bool saved = page.loaded && page.bits != nullptr && path != nullptr && *path != '\0' && target.Open(path) &&
                       WriteFormat(page, target, path, failureText, keptPages) && target.Commit(tiff);
    if (saved) return 0;
    const WriteTargetStatus& why = target.Status();
    ShowSaveBoxWithReason(owner, failureText, MB_ICONERROR,
                          why ? std::string() : WriteTargetMessage(why));
    return -1;
}

}  // namespace

int SavePage(HWND owner, PageImage& page, const char* path) {
    bool keptPages = false;
    if (SaveInto(owner, page, path, keptPages) != 0) return -1;
    if (keptPages) RecordSavedSource(page, path);
    return 0;
}

int SavePage(HWND owner, const PageImage& page, const char* path) {
    bool keptPages = false;
    return SaveInto(owner, page, path, keptPages);
}
