// The reader order, apart from LoadPageWith so that a program that brings
// its own readers does not pull in all six.
#include "viewer/io/load_page.h"

std::span<const PageReaderEntry> DefaultPageReaders() {
    static constexpr PageReaderEntry kReaders[] = {
        {SourceFormat::Tiff, MakeTiffPageReader}, {SourceFormat::Cals, MakeCalsPageReader},
        {SourceFormat::Bmp, MakeBmpPageReader},   {SourceFormat::Rtl, MakeRtlPageReader},
        {SourceFormat::Pdf, MakePdfPageReader},   {SourceFormat::Jpeg, MakeJpegPageReader},
    };
    return kReaders;
}

bool LoadPage(LoadPageHost& host, PageImage& page, ViewState& view, const char* path) {
    return LoadPageWith(DefaultPageReaders(), host, page, view, path, 0);
}

bool LoadPageAt(LoadPageHost& host, PageImage& page, ViewState& view, const char* path, std::int32_t pageIndex) {
    return LoadPageWith(DefaultPageReaders(), host, page, view, path, pageIndex);
}

bool InspectPage(LoadPageHost& host, PageImage& page, ViewState& view, const char* path) {
    return InspectPageWith(DefaultPageReaders(), host, page, view, path);
}
