#include "platform/resource/resource.h"
#include "platform/win/message_box.h"
#include "viewer/io/save_page.h"
#include "viewer/io/save_writers.h"

namespace {

// InitialSaveFilter repeats this order in its return values: row 0 is index 1, so moving a row
// means changing the numbers there too.
constexpr SaveFilter kFilters[kSaveFilterCount] = {
    {12000, "*.tif", SourceFormat::Tiff, 4, "tif"}, {12001, "*.tif", SourceFormat::Tiff, 3, "tif"},
    {12002, "*.tif", SourceFormat::Tiff, 1, "tif"}, {12003, "*.cal", SourceFormat::Cals, 0, "cal"},
    {12004, "*.bmp", SourceFormat::Bmp, 0, "bmp"},  {12005, "*.rtl", SourceFormat::Rtl, 0, "rtl"},
    {12006, "*.pdf", SourceFormat::Pdf, 0, "pdf"},  {12007, "*.jpg", SourceFormat::Jpeg, 0, "jpg"},
};

constexpr int kFilterNameLength = 50;

const char* ExtensionOf(SourceFormat format) {
    for (const SaveFilter& f : kFilters)
        if (f.format == format) return f.extension;
    return "tif";
}

}  // namespace

const SaveFilter* SaveFilterAt(int index) {
    return index >= 1 && index <= kSaveFilterCount ? &kFilters[index - 1] : nullptr;
}

std::vector<SaveFilterEntry> SaveFilterList() {
    std::vector<SaveFilterEntry> list;
    for (const SaveFilter& f : kFilters) {
        char name[kFilterNameLength + 1] = "";
        LoadString(GetCurrentResourceModule(), f.nameId, name, static_cast<int>(sizeof name));
        list.push_back({name, f.pattern});
    }
    return list;
}

int InitialSaveFilter(const PageImage& page) {
    switch (page.format) {
        case SourceFormat::Tiff:
            // Compression 4 gives 1 and 3 gives 2; any other value, such as 5, gives 3, the row
            // that saves with compression 1.
            return page.tiffCompression == 4 ? 1 : page.tiffCompression == 3 ? 2 : 3;
        case SourceFormat::Cals:
            return 4;
        case SourceFormat::Bmp:
            return 5;
        case SourceFormat::Rtl:
            return 6;
        case SourceFormat::Pdf:
            return 7;
        case SourceFormat::Jpeg:
            return 8;
    }
    return 1;
}

std::string WithSaveExtension(const std::string& path, SourceFormat format) {
    const std::size_t nameStart = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // A dot counts only after the last separator: in "a.b/page" the dot at 1 lies before the slash
    // at 3, so the name has no extension.
    const bool hasDot = dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
    const std::string ext = hasDot ? path.substr(dot + 1) : std::string();
    const char* wanted = ExtensionOf(format);
    // The comparison is case-sensitive and nothing is replaced: "a.TIF" becomes "a.TIF.tif", and
    // "a.bmp" saved as PDF becomes "a.bmp.pdf".
    return ext == wanted ? path : path + "." + wanted;
}

std::optional<SaveChoice> TakeSaveFilter(HWND owner, const PageImage& page, int filterIndex, const std::string& path) {
    const SaveFilter* filter = SaveFilterAt(filterIndex);
    if (filter == nullptr) return std::nullopt;
    if (filter->format == SourceFormat::Jpeg && page.height >= kJpegHeightLimit) {
        ShowSaveBox(owner, kIdsJpegTooTall, MB_OK);
        return std::nullopt;
    }
    SaveChoice choice{WithSaveExtension(path, filter->format), filter->format, page.tiffCompression};
    // The added extension can push a name that fitted past the limit.
    if (choice.path.size() > kMaxPreviewPath) {
        ShowPathRefused(owner, choice.path);
        return std::nullopt;
    }
    if (filter->format == SourceFormat::Tiff) choice.tiffCompression = filter->tiffCompression;
    return choice;
}

void ApplySaveChoice(PageImage& page, const SaveChoice& choice) {
    page.format = choice.format;
    page.tiffCompression = choice.tiffCompression;
}
