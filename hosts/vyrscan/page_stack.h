// One document that holds every page of a scan: a PDF or a multi-page TIFF
// that grows by a page each time the library has written one. The pages'
// Group 4 data is copied from the library's page files as it stands, never
// coded again. After each page the file on disk is a complete document (a
// PDF grows by an incremental update, a TIFF by a directory linked in
// last), so an end at any moment leaves every page added before readable.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/file.h"
#include "platform/base/write_target.h"

enum class StackKind { Pdf, Tiff };

// The kind a document name asks for by its extension (.pdf, .tif, .tiff),
// or false.
bool StackKindOfName(const std::string& path, StackKind* kind);

class PageStack {
public:
    virtual ~PageStack();
    PageStack(const PageStack&) = delete;
    PageStack& operator=(const PageStack&) = delete;

    // Takes the name before the scan starts, so that a name the user may
    // not write is refused at once. An existing file is refused unless
    // replace; it keeps its content until the first page is added.
    static std::unique_ptr<PageStack> Open(const std::string& path, StackKind kind, bool replace, std::string* error);

    // Appends the bilevel Group 4 TIFF page at pagePath (one strip, as the
    // library writes them). Empty, or why it could not; the document then
    // stays as it was after the last page added, and takes no more pages.
    std::string Add(const std::string& pagePath);
    // Ends the document: with no page added, a file this stack created is
    // removed again. Empty, or why the file could not be completed.
    std::string Close();

    int Pages() const { return m_pages; }
    // For a scan that ends at once, from another thread: a document this
    // stack created that holds no page yet is removed.
    void RemoveIfNoPage() const;

    // A page as read from the library's file.
    struct PageImage {
        std::uint32_t width = 0, height = 0;
        float xres = 0, yres = 0;
        std::uint16_t resolutionUnit = 2;  // inches
        std::uint16_t photometric = 0;
        std::uint16_t fillOrder = 1;
        std::uint32_t t6Options = 0;
        std::string data;  // the strip as coded
    };

    const std::string& Path() const { return m_path; }

protected:
    PageStack(std::string path, UniqueFd fd, bool created);

    // The document's bytes for one more page, from its end (m_size).
    virtual bool Append(const PageImage& page, std::string* error) = 0;

    int Fd() const { return m_fd.Get(); }
    std::int64_t Size() const { return m_size; }
    void SetSize(std::int64_t size) { m_size = size; }
    int PagesAdded() const { return m_pages; }

private:
    std::string m_path;
    UniqueFd m_fd;
    bool m_created;
    bool m_broken = false;
    std::atomic<int> m_pages{0};
    std::int64_t m_size = 0;
};
