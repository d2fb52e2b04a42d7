// Prepares the file of a page before its first rows arrive.
#include <unistd.h>

#include <string>

#include "scanlib/frame/common_func.h"
#include "scanlib/frame/resource_ids.h"
#include "scanlib/frame/resource_text.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/file_types.h"
#include "scanlib/output/page_slots.h"

namespace {

constexpr UINT kIdsCantOpenFile = 4085;

// What a page's writer is opened with.
struct PageStart {
    int slot;
    int fileType;
    const FileTypeRoute* route;
    bool edgeOrFixed;     // the design's temporary route: edge cut or fixed name
    bool temporaryRoute;  // the rows go to the temporary file
    const std::string& temp;
    const std::string& outputName;  // as named
    int width;
    int length;
    int preferred;
    float resolution;
    int compression;
};

// Opens the page's writer on the temporary file or on the target's write
// path. False when it can't; nothing is left open then.
bool OpenPageWriter(const PageStart& s) {
    TwainParam& p = g_TwainParam[s.slot];
    const char* out = p.target.WritePath().c_str();
    const char* temp = s.temp.c_str();
    bool ok = false;
    if (const SlotRowWriter* writer = s.route->rowWriter) {
        p.nHeight = 1;
        if (s.fileType == kFilePdf) {
            VYR_LOG("CreateImageFile : PDF\n");
            ::unlink(temp);
            ok = writer->Open(s.slot, temp, out, s.width, s.resolution) == 1;
        } else if (!s.temporaryRoute) {
            VYR_LOG("CreateImageFile : %s\n", writer->logName);
            ok = writer->Open(s.slot, out, out, s.width, s.resolution) == 1;
        } else {
            VYR_LOG(s.edgeOrFixed ? "CreateImageFile : %s & Syncro Mode & Edge bottom\n" : "CreateImageFile : %s\n",
                    writer->logName);
            ::unlink(temp);
            ok = writer->Open(s.slot, temp, out, s.width, s.resolution) == 1;
        }
        if (!ok) writer->Close(s.slot);
    } else if (s.fileType != kFileTiff || s.temporaryRoute) {
        VYR_LOG("CreateImageFile : Syncro Mode & Edge bottom\n");
        ::unlink(temp);
        ok = p.tiffWriter.Create(temp, TiffWriter::kKindBilevel, s.width, s.length, s.preferred, s.resolution,
                                 s.compression) == 1;
    } else {
        VYR_LOG("CreateImageFile : TIFF\n");
        ok = p.tiffWriter.Create(out, TiffWriter::kKindBilevel, s.width, s.length, s.preferred, s.resolution,
                                 s.compression, s.outputName.c_str()) == 1;
    }
    if (!ok && p.tiffWriter.IsOpen()) p.tiffWriter.Close(-1);
    return ok;
}

}  // namespace

int CVyrTw::CreateImageFile(HWND hwnd, const char* tempPath, int width, int length, int resolution, int fileType,
                            int compression, TW_SETUPMEMXFER* setup) {
    const int slot = g_nMemPos.load();
    std::string outputName = strFileName;
    const std::string temp = tempPath != nullptr ? tempPath : "";
    const FileTypeRoute* route = FindFileType(fileType);
    const bool edgeOrFixed = (nOffsetBottom != 0 && IsSynchroMode(slot)) || bFixedName;
    // An RTL page is wrapped at its end under the name its data went to:
    // that is the temporary file, never a sibling in the output folder.
    const bool temporaryRoute = edgeOrFixed || fileType == kFileRtl;
    // PDF, BMP and JPEG pages always start in the temporary file.
    const bool usesTemp = temporaryRoute || fileType == kFilePdf || fileType == kFileBmp || fileType == kFileJpeg;
    const int preferred = setup != nullptr ? static_cast<int>(setup->Preferred) : 0;
    std::string refused;
    bool ok = route != nullptr && slot >= 0 && slot < kPageSlots;

    if (ok) {
        PageTarget& target = g_TwainParam[slot].target;
        // Every check on the name comes before any file is touched.
        ok = target.Open(&outputName, &refused) &&
             OpenPageWriter({slot, fileType, route, edgeOrFixed, temporaryRoute, temp, outputName, width, length,
                             preferred, static_cast<float>(resolution), compression});
        // Nothing of a page that never starts stays behind, and a file that
        // was there is as it was.
        if (!ok) target.Abandon(/*keepCreated=*/false);
        // The numbering may have moved the page on to a later number.
        strFileName = outputName;
    }
    if (ok) return 1;

    if (usesTemp) ::unlink(temp.c_str());
    std::string message = LoadResourceText(kIdsCantOpenFile) + "\n" + outputName;
    if (!refused.empty()) message += "\n" + refused;
    TwainMsg(hwnd, message.c_str(), 1, 0, LoadResourceText(kIdsAppTitle).c_str());
    VYR_LOG("CreateImageFile : Can't open file. %s\n", outputName.c_str());
    CloseConnection(hwnd);
    return 0;
}
