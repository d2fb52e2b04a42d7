#include <string>

#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "viewer/io/save_page.h"
#include "viewer/io/save_writers.h"

namespace {

bool WriteFormat(const PageImage& page, SaveTarget& target, const char* path) {
    switch (page.format) {
        case SourceFormat::Tiff:
            return SaveTiff(page, target, path);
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

}  // namespace

void ShowSaveBox(HWND owner, UINT textId, UINT type) { ShowSaveBoxWithReason(owner, textId, type, std::string()); }

bool WritePageRows(const PageImage& page, RowWriter& writer, SaveTarget& target, std::int32_t resolution) {
    const auto rowBytes = (static_cast<std::size_t>(page.width) + 7) / 8;
    if (!writer.Start(target, page.width, page.height, resolution)) return false;
    for (std::int32_t y = 0; y < page.height; ++y)
        if (!writer.AddRow(page.bits.get() + static_cast<std::size_t>(y) * page.stride, rowBytes)) return false;
    return writer.Finish();
}

int SavePage(HWND owner, const PageImage& page, const char* path) {
    const bool tiff = page.format == SourceFormat::Tiff;
    SaveTarget target;
    const bool saved = page.loaded && page.bits != nullptr && path != nullptr && *path != '\0' &&
                       target.Open(path) && WriteFormat(page, target, path) && target.Commit(tiff);
    if (saved) return 0;
    const WriteTargetStatus& why = target.Status();
    ShowSaveBoxWithReason(owner, tiff ? kIdsTiffNotCreated : kIdsSaveFailed, MB_ICONERROR,
                          why ? std::string() : WriteTargetMessage(why));
    return -1;
}
