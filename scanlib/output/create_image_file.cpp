// Prepares the file of a page before its first rows arrive.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/base/file.h"
#include "platform/base/paths.h"
#include "scanlib/frame/common_func.h"
#include "scanlib/frame/resource_ids.h"
#include "scanlib/frame/resource_text.h"
#include "scanlib/frame/settings.h"
#include "scanlib/frame/vyrtw.h"
#include "scanlib/output/file_types.h"
#include "scanlib/output/page_slots.h"

namespace {

constexpr UINT kIdsCantOpenFile = 4085;

// The 0-byte output file of the temporary route: the name is taken at once.
bool CreateEmptyFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return static_cast<bool>(fd);
}

}  // namespace

// Returns 1 with the slot's writer open for the first rows. On failure it removes what it created,
// shows a message, closes the session and returns 0. strFileName must already hold the output
// name.
int CVyrTw::CreateImageFile(HWND hwnd, const char* tempPath, int width, int length, int resolution, int fileType,
                            int compression, TW_SETUPMEMXFER* setup) {
    const int slot = g_nMemPos.load();
    const std::string outputName = strFileName;
    const std::string temp = tempPath != nullptr ? tempPath : "";
    const FileTypeRoute* route = FindFileType(fileType);
    const bool temporaryRoute = (nOffsetBottom != 0 && IsSynchroMode(slot)) || bFixedName;
    // PDF, BMP and JPEG pages always start in the temporary file.
    const bool usesTemp = temporaryRoute || fileType == kFilePdf || fileType == kFileBmp || fileType == kFileJpeg;
    // Asked before anything is created: afterwards the file would exist either way, and the
    // cleanup could not tell a file of the host from one made here.
    const bool outputExisted = FileExists(outputName);
    const int preferred = setup != nullptr ? static_cast<int>(setup->Preferred) : 0;
    const float res = static_cast<float>(resolution);
    // An unknown file type or a slot out of range opens nothing and goes straight to the failure
    // steps below.
    bool ok = route != nullptr && slot >= 0 && slot < kPageSlots;

    if (ok) {
        TwainParam& p = g_TwainParam[slot];
        if (route->rowWriter != nullptr) {
            // 1 stands for a page without rows: CancelScan closes the row writer normally only
            // above 1 and discards the page otherwise.
            p.nHeight = 1;
            const char* kind = route->rowWriter->logName;
            if (fileType == kFilePdf) {
                VYR_LOG("CreateImageFile : PDF\n");
                ::unlink(temp.c_str());
                // The output name is taken only after the writer has opened the temporary file; if
                // that open fails, no empty output file is made.
                ok = route->rowWriter->Open(slot, temp.c_str(), outputName.c_str(), width, res) == 1 &&
                     CreateEmptyFile(outputName);
            } else if (!temporaryRoute) {
                VYR_LOG("CreateImageFile : %s\n", kind);
                ok = route->rowWriter->Open(slot, outputName.c_str(), outputName.c_str(), width, res) == 1;
            } else {
                VYR_LOG("CreateImageFile : %s & Syncro Mode & Edge bottom\n", kind);
                ::unlink(temp.c_str());
                ok = route->rowWriter->Open(slot, temp.c_str(), outputName.c_str(), width, res) == 1 &&
                     CreateEmptyFile(outputName);
            }
            // The writer may be open already when only the empty output file failed, so it is
            // closed before its file is removed.
            if (!ok) route->rowWriter->Close(slot);
        } else if (fileType != kFileTiff || temporaryRoute) {
            // Any type without a row writer lands here unless it is a TIFF written directly: its
            // rows are first collected in a bilevel TIFF under the temporary name.
            VYR_LOG("CreateImageFile : Syncro Mode & Edge bottom\n");
            ::unlink(temp.c_str());
            ok = p.tiffWriter.Create(temp.c_str(), TiffWriter::kKindBilevel, width, length, preferred, res,
                                     compression) == 1 &&
                 CreateEmptyFile(outputName);
        } else {
            VYR_LOG("CreateImageFile : TIFF\n");
            ok = p.tiffWriter.Create(outputName.c_str(), TiffWriter::kKindBilevel, width, length, preferred, res,
                                     compression) == 1;
        }
        // Create may have succeeded before CreateEmptyFile failed, which leaves the TIFF open.
        if (!ok && p.tiffWriter.IsOpen()) p.tiffWriter.Close(-1);
    }
    if (ok) return 1;

    // Nothing of a page that never starts stays behind.
    if (usesTemp) ::unlink(temp.c_str());
    if (!outputExisted) ::unlink(outputName.c_str());
    // If the module lacks the text, the message still names the file.
    const std::string message = LoadResourceText(kIdsCantOpenFile) + "\n" + outputName;
    TwainMsg(hwnd, message.c_str(), 1, 0, LoadResourceText(kIdsAppTitle).c_str());
    VYR_LOG("CreateImageFile : Can't open file. %s\n", outputName.c_str());
    CloseConnection(hwnd);
    return 0;
}
