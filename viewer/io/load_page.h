// LoadPage: one file into the previewer's page. The file is offered to the
// readers in a fixed order (TIFF, CALS, BMP, RTL, PDF, JPEG; never by its
// name) and the first that accepts it reads it. What loading does to the
// window (title, menu items, selection, the modified flag, the undo copy,
// the error box) goes through LoadPageHost, so that the window program and
// the tests can plug in; the two refusal boxes go through the platform's
// MessageBox with texts of the current resource module.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/base/win_types.h"
#include "viewer/io/page_reader.h"
#include "viewer/view/view.h"

// Menu items that loading grays: Undo, Save, Save As.
inline constexpr UINT kMenuUndo = 40012;
inline constexpr UINT kMenuSave = 40013;
inline constexpr UINT kMenuSaveAs = 40019;
// Resource strings of the two refusals.
inline constexpr UINT kIdsVariantNotSupported = 9000;  // a known kind, a variant we do not take
inline constexpr UINT kIdsUnknownFormat = 9001;        // no reader takes the file
inline constexpr UINT kIdsPageTooLarge = 9020;         // a page beyond the page limits (width, height)
inline constexpr UINT kIdsRowsMissing = 9021;          // rows not delivered, shown white (first, last)
inline constexpr UINT kIdsNotRegularFile = 9022;       // a device, a FIFO, a socket or a folder
// The reasons a refusal gives after its text (LoadProblem).
inline constexpr UINT kIdsReasonNotFound = 9050;
inline constexpr UINT kIdsReasonNoPermission = 9051;
inline constexpr UINT kIdsReasonOpenFailed = 9052;  // the system's reason follows
inline constexpr UINT kIdsReasonFolder = 9053;
inline constexpr UINT kIdsReasonDevice = 9054;
inline constexpr UINT kIdsReasonPipeOrSocket = 9055;
inline constexpr UINT kIdsReasonEmpty = 9056;
inline constexpr UINT kIdsReasonDamaged = 9057;
inline constexpr UINT kIdsReasonColourJpeg = 9058;
inline constexpr UINT kIdsReasonOtherJpeg = 9059;
inline constexpr UINT kIdsReasonPdfLayout = 9060;

// Captions of the two refusal boxes, as the system has them.
inline constexpr const char* kCaptionVariantNotSupported = "PreView";
inline constexpr const char* kCaptionUnknownFormat = "Preview";

inline constexpr const char* kTitleNoPage = "Preview";
inline constexpr const char* kCaptionRowsMissing = "Preview";

// The window side of loading. ClearSelection (delete the selection, LineMode
// 0) and RaiseErrorDialog come from ViewHost; the defaults do nothing.
class LoadPageHost : public ViewHost {
public:
    // Owner of the box that says no reader took the file.
    virtual HWND MainWindow() { return nullptr; }
    // The debugger output.
    virtual void DebugOutput(const char* /*text*/) {}
    virtual void SetTitle(const char* /*title*/) {}
    virtual void EnableMenuItem(UINT /*id*/, bool /*enabled*/) {}
    virtual void SetModified(bool /*modified*/) {}
    // There is no undo across files.
    virtual void FreeUndoCopy() {}
    // A refusal's text and the reason its box gives after it (empty when
    // the text alone says why), for a host that reports refusals in its
    // own way; the box is shown all the same, after this.
    virtual void Refused(const std::string& /*text*/, const std::string& /*reason*/) {}
};

struct PageReaderEntry {
    SourceFormat format;
    std::unique_ptr<PageReader> (*make)();
};

// TIFF, CALS, BMP, RTL, PDF, JPEG.
std::span<const PageReaderEntry> DefaultPageReaders();

// Loads path into page with the default readers and sets the initial zoom
// (InitialZoom at the host's device scale) and its zoom
// tables in view. True when a page is loaded; the caller then resets the
// view and sizes the window.
//
// A row that a reader cannot deliver ends the reading of the file: that row
// and all after it stay white, and the page is kept with the rows that came
// (a further request would only retry the same failing row); a warning box
// (9021, owned by the main window) says which rows are missing. Bits past
// the width of each row are 0. Only a regular file is read: anything else
// is refused with box 9022 before a reader opens it, so that a FIFO or a
// device such as /dev/zero cannot block or never end. A page beyond the
// page limits is refused with box 9020, which names its size. The page's
// source records the file, its page count and which page it holds:
// pageIndex, 0 the first (only a TIFF or a PDF has others; an index past
// the file's pages is refused with box 9000). Every refusal box gives its text, then
// a paragraph with the file's name and, where it is known, why the file was
// not loaded ("PATH: reason", the texts of LoadProblem).
bool LoadPage(LoadPageHost& host, PageImage& page, ViewState& view, const char* path);
bool LoadPageAt(LoadPageHost& host, PageImage& page, ViewState& view, const char* path, std::int32_t pageIndex);

// The same with the given readers, tried in their order.
bool LoadPageWith(std::span<const PageReaderEntry> readers, LoadPageHost& host, PageImage& page, ViewState& view,
                  const char* path, std::int32_t pageIndex = 0);

// What LoadPage finds in the file, with the same refusals, boxes, messages
// and result, every row decoded as it would be, but no pixels kept: page
// gets the format, size, resolution and compression, its bits are null and
// loaded is false. A reader of whole pages (Group 4 TIFF) decodes without
// filling a page, so that telling what a file holds does not cost a page.
bool InspectPage(LoadPageHost& host, PageImage& page, ViewState& view, const char* path);
bool InspectPageWith(std::span<const PageReaderEntry> readers, LoadPageHost& host, PageImage& page, ViewState& view,
                     const char* path);

// Text id of the current resource module formatted with the integers a and
// b; fallback when the module has no such text or it takes other arguments.
std::string FormatResourceText(UINT id, const char* fallback, int a, int b);

// The reason of a failed open or stat (errno); of a file of that kind
// (st_mode) that is not a regular file.
LoadProblem ProblemOfErrno(int errnoValue);
LoadProblem ProblemOfKind(unsigned mode);
// The current module's text of the problem, without trailing line ends
// (OpenFailed: with the system's words for errnoValue); empty for None.
std::string LoadProblemText(LoadProblem problem, int errnoValue = 0);

// 700 / max(width, height) when a side exceeds 700, else 1.0. For a page
// longer than 35000 pixels this is below kMinZoom: the whole page still
// starts inside 700 pixels. On a screen of deviceScale device pixels to
// one, the 700 are that many times more, so that the page starts as large
// to the eye and with as many more pixels.
double InitialZoom(std::int32_t width, std::int32_t height, double deviceScale = 1.0);
