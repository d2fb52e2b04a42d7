// The reasons a refusal of LoadPage gives after its text, in the module's
// language; the English ones stand in for a module without them.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/resource/resource.h"
#include "viewer/io/load_page.h"

namespace {

struct ProblemText {
    LoadProblem problem;
    UINT id;
    const char* english;
};

constexpr ProblemText kProblemTexts[] = {
    {LoadProblem::NotFound, kIdsReasonNotFound, "The file was not found."},
    {LoadProblem::NoPermission, kIdsReasonNoPermission, "You are not allowed to read the file (permission denied)."},
    {LoadProblem::OpenFailed, kIdsReasonOpenFailed, "The file could not be opened:"},
    {LoadProblem::Folder, kIdsReasonFolder, "It is a folder."},
    {LoadProblem::Device, kIdsReasonDevice, "It is a device."},
    {LoadProblem::PipeOrSocket, kIdsReasonPipeOrSocket, "It is a pipe or a socket."},
    {LoadProblem::Empty, kIdsReasonEmpty, "The file is empty."},
    {LoadProblem::Damaged, kIdsReasonDamaged, "The file is damaged or cut short."},
    {LoadProblem::ColourJpeg, kIdsReasonColourJpeg,
     "It is a colour JPEG; the previewer reads grayscale JPEG files only."},
    {LoadProblem::OtherJpeg, kIdsReasonOtherJpeg,
     "It is a JPEG of a kind the previewer does not read; it reads baseline grayscale JFIF files."},
    {LoadProblem::PdfLayout, kIdsReasonPdfLayout,
     "It is a PDF, but not in the layout the previewer reads: it reads the PDF 1.3 files that the "
     "scanning library and the previewer write (a Group 4 image, a cross-reference table)."},
};

}  // namespace

LoadProblem ProblemOfErrno(int errnoValue) {
    switch (errnoValue) {
        case 0:
            return LoadProblem::None;
        case ENOENT:
        case ENOTDIR:
            return LoadProblem::NotFound;
        case EACCES:
        case EPERM:
            return LoadProblem::NoPermission;
        default:
            return LoadProblem::OpenFailed;
    }
}

LoadProblem ProblemOfKind(unsigned mode) {
    if (S_ISDIR(mode)) return LoadProblem::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return LoadProblem::Device;
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return LoadProblem::PipeOrSocket;
    return LoadProblem::None;
}

std::string LoadProblemText(LoadProblem problem, int errnoValue) {
    for (const ProblemText& p : kProblemTexts) {
        if (p.problem != problem) continue;
        std::string text = FindString(GetCurrentResourceModule(), p.id).value_or(p.english);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        if (text.empty()) text = p.english;
        // The system's own words for what the module has no text of.
        if (problem == LoadProblem::OpenFailed) text += " " + std::string(std::strerror(errnoValue));
        return text;
    }
    return {};
}
