#include "scanlib/output/file_types.h"

namespace {

// PDF, CALS, RTL, BMP and JPEG writers join this table as they are built;
// until then their types are refused when the page's file is prepared.
constexpr FileTypeRoute kRoutes[] = {
    {kFileTiff, nullptr, nullptr, true},  {kFileBmp, nullptr, nullptr, false}, {kFileCals, nullptr, nullptr, false},
    {kFileJpeg, nullptr, nullptr, false}, {kFileRtl, nullptr, nullptr, false}, {kFilePdf, nullptr, nullptr, false},
};

}  // namespace

const FileTypeRoute* FindFileType(int fileType) {
    for (const FileTypeRoute& r : kRoutes)
        if (r.nFileType == fileType) return &r;
    return nullptr;
}
