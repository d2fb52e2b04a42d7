#include "hosts/vyrscan/scan_report.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "scanlib/frame/host_messages.h"

namespace {

constexpr std::size_t kStoredPathSize = 260;  // the library's MSG_PAGE_STORED buffer
constexpr std::size_t kNextNameSize = 1024;   // a slot's output name
constexpr int kSlots = 3;

// A path that is empty, names a folder or can't be examined counts as not there; the error code
// overload keeps a file system error from throwing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string WithTifExtension(const std::string& path) {
    return std::filesystem::path(path).replace_extension(".tif").string();
}

// Copies the text, so nothing here depends on the sender's buffer afterwards. The length stops at
// size when no terminator is found, and a null pointer gives an empty string.
std::string Text(LPARAM lParam, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(lParam);
    return p == nullptr ? std::string() : std::string(p, strnlen(p, size));
}

}  // namespace

ScanReport::ScanReport(ReportSink& sink, std::function<void(int)> releaseSlot)
    : m_sink(sink), m_releaseSlot(std::move(releaseSlot)) {}

bool ScanReport::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case MSG_PAGE_STORED:
            OnPageStored(Text(lParam, kStoredPathSize));
            return true;
        case MSG_XFER_END:
            OnXferEnd(static_cast<int>(wParam));
            return true;
        case MSG_FILE_WRITE_END:
            OnFileWriteEnd(static_cast<int>(wParam), Text(lParam, kNextNameSize));
            return true;
        case MSG_FILE_WRITE_ERROR:
            OnFileWriteError(wParam == 1);
            return true;
        case MSG_FILE_COPY_END:
            OnFileCopyEnd();
            return true;
        default:
            return false;
    }
}

// One call is enough to make ExitCode return 1, so notes that must not change the status go
// straight to m_sink.Err instead.
void ScanReport::Fail(const std::string& line) {
    ++m_failures;
    m_sink.Err("vyrscan: error: " + line);
}

void ScanReport::OnPageStored(const std::string& path) {
    ++m_pagesStored;
    m_storedThisTransfer = true;
    // The page still counts as stored but is not queued, because no further message about its file
    // is expected. PagesSettled therefore counts it as settled at once.
    if (m_writeErrorBeforeStore) {
        // Its file already failed while the page was arriving.
        m_writeErrorBeforeStore = false;
        return;
    }
    // The transfer's end has not been counted yet, hence the + 1: after two counted transfers this
    // page is number 3.
    m_pending.push_back({path, m_transfers + 1});
    if (m_storedHook) m_storedHook();
}

// Leaves *page untouched when nothing is pending, which OnFileWriteEnd relies on for its fallback.
// The settle hook runs here, before the caller prints its line about the file.
bool ScanReport::TakePending(Pending* page) {
    if (m_pending.empty()) return false;
    *page = m_pending.front();
    m_pending.pop_front();
    if (m_settleHook) m_settleHook(page->page);
    return true;
}

// A result of kXferNotStarted leaves m_transfers alone, so the number names the page being tried.
// The flags of the current transfer then tell the cases apart: a page was stored before the end, a
// transfer began without one, or none began. Any other result counts a transfer, and a missing
// page is a failure unless the user dropped it.
void ScanReport::OnXferEnd(int result) {
    const int page = m_transfers + 1;
    if (result == kXferNotStarted) {
        if (m_storedThisTransfer)
            Fail("the library ended the scan after page " + std::to_string(page) +
                 (m_writeErrorSeen ? " because a file could not be written" : ""));
        else if (m_transferStarted)
            Fail("page " + std::to_string(page) + " was not scanned (see the library's messages above)");
        else if (m_transfers == 0)
            Fail("the scan did not start (see the library's messages above)");
        else
            Fail("the scanner did not get ready for page " + std::to_string(page) +
                 " (see the library's messages above)");
    } else {
        ++m_transfers;
        if (!m_storedThisTransfer && m_pageDropped && m_pageDropped())
            m_sink.Err("vyrscan: interrupted again; page " + std::to_string(page) +
                       " was dropped and its file removed");
        else if (!m_storedThisTransfer)
            Fail("page " + std::to_string(page) +
                 " was abandoned: the scanner ended its transfer early, or there was no memory for it");
    }
    // Both flags describe a single transfer and must be clear before the next one starts.
    m_storedThisTransfer = false;
    m_transferStarted = false;
}

void ScanReport::OnFileWriteEnd(int slot, const std::string& path) {
    // The slot goes back first, so its memory is released even when the file turns out to be
    // missing below. A number outside 0 to 2 is ignored.
    if (slot >= 0 && slot < kSlots) m_releaseSlot(slot);
    // With nothing pending, the path from the message stands in for the announced one.
    Pending page{path, 0};
    TakePending(&page);
    const std::string& announced = page.path;
    // The file is the announced one, or the writer's name for it; a JPEG page
    // that could not be a JPEG went to the .tif sibling.
    std::string written = Exists(announced) ? announced : Exists(path) ? path : WithTifExtension(path);
    if (!Exists(written)) {
        Fail("the library reported " + path + " written, but there is no such file");
        return;
    }
    ++m_filesWritten;
    m_sink.Out(written);
    // Only this message tells which page went to its .tif sibling; the
    // writer's MSG_FILE_COPY_END may come before or after it.
    if (written != path && std::filesystem::path(written).extension() == ".tif" &&
        std::filesystem::path(path).extension() != ".tif")
        m_sink.Err(
            "vyrscan: note: a page could not be written as JPEG (too long, or the conversion failed) and was "
            "kept as TIFF: " +
            written);
}

// The error is charged to the oldest pending page. With none pending it belongs to a page still
// arriving, and the flag tells OnPageStored not to queue that page.
void ScanReport::OnFileWriteError(bool firstError) {
    m_writeErrorSeen = true;
    std::string which;
    if (Pending page; TakePending(&page))
        which = " " + page.path;
    else
        m_writeErrorBeforeStore = true;
    Fail("the file" + which + " could not be written" + (firstError ? "" : " (a further write error)") +
         "; the library removed it");
}

void ScanReport::OnFileCopyEnd() {
    // The page's own MSG_FILE_WRITE_END names the file; see OnFileWriteEnd.
}

void ScanReport::Failed(const std::string& why) { Fail(why); }

// Running out of sheets after at least one page is a normal end and leaves the exit status alone;
// with no page stored it is a failure.
void ScanReport::NoSheetCame(int seconds) {
    const std::string text = "no sheet came within " + std::to_string(seconds) + " s; the scan was ended";
    if (m_pagesStored == 0)
        Fail(text);
    else
        m_sink.Err("vyrscan: " + text);
}

void ScanReport::Interrupted() {
    m_interrupted = true;
    m_sink.Err("vyrscan: interrupted; the scan was ended");
}

// Each page taken counts as one failure, and the queue is empty afterwards, so FilesSettled turns
// true.
void ScanReport::GiveUpPendingFiles() {
    for (Pending page; TakePending(&page);) Fail("the library never reported the file " + page.path + " written");
}

// The order sets the priority: a failure hides an interruption, and an interruption hides a
// shortfall. With no failure or interruption, 5 pages asked and 4 files written give 3.
int ScanReport::ExitCode() const {
    if (m_failures > 0) return 1;
    if (m_interrupted) return 130;
    if (m_pagesAsked > 0 && m_filesWritten < m_pagesAsked) return kExitFewerPages;
    return m_pagesStored > 0 ? 0 : 1;
}

void ScanReport::Summary() {
    std::string s =
        "vyrscan: " + std::to_string(m_pagesStored) + (m_pagesStored == 1 ? " page" : " pages") + " scanned";
    if (!m_pageFilesRemoved)
        s += ", " + std::to_string(m_filesWritten) + (m_filesWritten == 1 ? " file" : " files") + " written";
    if (m_failures > 0) s += ", " + std::to_string(m_failures) + (m_failures == 1 ? " failure" : " failures");
    if (m_pagesAsked > 0 && m_filesWritten < m_pagesAsked)
        s += " (" + std::to_string(m_pagesAsked) + (m_pagesAsked == 1 ? " page" : " pages") + " asked)";
    m_sink.Err(s);
}
