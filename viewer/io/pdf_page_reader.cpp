// The PDF 1.3 files the system writes, of one page or grown page by page
// with incremental updates: the last startxref leads to the newest
// cross-reference section, each /Prev to the one before it. Object 1 is the
// pages object; each page's resources name its Group 4 image, which carries
// the private key /Reso. Not a general PDF parser.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "viewer/io/page_reader.h"
#include "viewer/io/pdf_cals_rtl_input.h"
#include "viewer/view/page_image.h"

namespace {

constexpr std::string_view kSignature = "%PDF-1.3";
constexpr std::size_t kTailSize = 1000;    // where startxref is looked for
constexpr std::size_t kWindowSize = 1024;  // read at an object's offset
constexpr std::int64_t kMaxOffset = INT64_MAX / 2;
constexpr std::int64_t kMaxObjectNumber = INT32_MAX;
// A scan of this many pages is far beyond any feeder; the pages object
// that lists them stays within a bounded read.
constexpr std::int64_t kMaxPages = 100000;
constexpr std::size_t kKidBytes = 24;        // "<number> 0 R " at most
constexpr std::size_t kXrefEntryBytes = 20;  // "nnnnnnnnnn ggggg n\r\n"
// A cut file is searched back this far for the update before the cut,
// far more than a scanned page's coded data.
constexpr std::uint64_t kMaxCutPage = std::uint64_t{256} << 20;
constexpr std::uint64_t kCutChunk = std::uint64_t{1} << 20;

// A cursor over bytes read from the file, with the writer's token rules.
class Tokens {
public:
    Tokens(const std::uint8_t* text, std::size_t size, std::size_t pos = 0) : m_text(text), m_size(size), m_pos(pos) {}

    void SkipWhite() {
        while (m_pos < m_size &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos;
    }
    std::optional<std::int64_t> Number(std::int64_t max) {
        SkipWhite();
        return viewer_io::ParseDigits(m_text, m_size, m_pos, max);
    }
    // The keyword's bytes right here.
    bool Expect(std::string_view word) {
        if (m_size - m_pos < word.size() || std::memcmp(m_text + m_pos, word.data(), word.size()) != 0) return false;
        m_pos += word.size();
        return true;
    }
    // The next occurrence of the keyword; the cursor ends after it.
    bool Find(std::string_view word) {
        SkipWhite();
        const auto* end = m_text + m_size;
        const auto* hit = std::search(m_text + m_pos, end, word.begin(), word.end());
        if (hit == end) return false;
        m_pos = static_cast<std::size_t>(hit - m_text) + word.size();
        return true;
    }
    void Skip(std::size_t n) { m_pos = std::min(m_size, m_pos + n); }
    std::size_t Pos() const { return m_pos; }

private:
    const std::uint8_t* m_text;
    std::size_t m_size;
    std::size_t m_pos;
};

// A number that must be there and be greater than 0.
bool Positive(Tokens& t, std::int64_t max, std::int64_t& out) {
    const auto value = t.Number(max);
    if (!value || *value <= 0) return false;
    out = *value;
    return true;
}

// "<number> 0 R": a reference to an object.
bool Reference(Tokens& t, std::int64_t& number) {
    if (!Positive(t, kMaxObjectNumber, number) || !t.Number(kMaxObjectNumber)) return false;
    t.SkipWhite();
    return t.Expect("R");
}

// An object's bytes as read: from its "N 0 obj" on.
struct ObjectText {
    std::vector<std::uint8_t> bytes;
    std::uint64_t offset = 0;
    std::size_t body = 0;  // where its content begins
};

class PdfPageReader final : public viewer_io::MmrPageReader {
public:
    ReaderVerdict Open(const char* path, ReaderPage& page) override {
        Close();
        m_offsets.clear();
        if (!m_file.Open(path)) return ReaderVerdict::NotMine;
        char signature[8] = {};
        if (!m_file.ReadAt(0, signature, sizeof signature) ||
            std::string_view(signature, sizeof signature) != kSignature) {
            // Another version is another layout.
            if (std::string_view(signature, sizeof signature).starts_with(kSignature.substr(0, 5)))
                return NotMine(page, LoadProblem::PdfLayout);
            return NotMine();
        }

        if (const LoadProblem problem = ReadXrefChain(); problem != LoadProblem::None) return NotMine(page, problem);
        std::vector<std::int64_t> kids;
        const LoadProblem listed = ReadPageList(kids);
        // Without a page tree of ours, the image is object 2 and its length
        // object 3, as common PDF tools leave a page of ours they rewrite.
        if (listed == LoadProblem::PdfLayout) return OpenImage(2, 3, page);
        if (listed != LoadProblem::None) return NotMine(page, listed);
        const auto count = static_cast<std::int32_t>(kids.size());
        if (page.pageIndex < 0 || page.pageIndex >= count) {
            page.pageCount = count;
            return ReaderVerdict::PageRefused;
        }
        const ReaderVerdict verdict = OpenPage(kids[static_cast<std::size_t>(page.pageIndex)], page);
        if (verdict == ReaderVerdict::Accepted) page.pageCount = count;
        return verdict;
    }

    bool CodedPages(const char* path, std::vector<viewer_io::PdfCodedPage>& pages) {
        pages.clear();
        ReaderPage first;
        if (Open(path, first) != ReaderVerdict::Accepted) return false;
        Close();
        if (!m_file.Open(path)) return false;
        std::vector<std::int64_t> kids;
        const LoadProblem listed = ReadPageList(kids);
        if (listed != LoadProblem::None && listed != LoadProblem::PdfLayout) return false;
        const std::size_t count = listed == LoadProblem::None ? kids.size() : 1;
        pages.resize(count);
        bool ok = true;
        for (std::size_t k = 0; ok && k < count; ++k) {
            ReaderPage page;
            m_coded = &pages[k];
            ok = (listed == LoadProblem::None ? OpenPage(kids[k], page) : OpenImage(2, 3, page)) ==
                 ReaderVerdict::Accepted;
        }
        m_coded = nullptr;
        Close();
        if (!ok) pages.clear();
        return ok;
    }

private:
    ReaderVerdict NotOurLayout(ReaderPage& page) { return NotMine(page, LoadProblem::PdfLayout); }

    // The page object's resources name the image; the image's /Length the
    // object that holds the length of its stream.
    ReaderVerdict OpenPage(std::int64_t pageObject, ReaderPage& page) {
        ObjectText text;
        if (const LoadProblem problem = ReadObject(pageObject, kWindowSize, true, text); problem != LoadProblem::None)
            return NotMine(page, problem);
        Tokens pageDict(text.bytes.data(), text.bytes.size(), text.body);
        std::int64_t resources = 0;
        if (!pageDict.Find("/Type /Page") || !pageDict.Find("/Resources") || !Reference(pageDict, resources))
            return NotOurLayout(page);

        if (const LoadProblem problem = ReadObject(resources, kWindowSize, true, text); problem != LoadProblem::None)
            return NotMine(page, problem);
        Tokens resourceDict(text.bytes.data(), text.bytes.size(), text.body);
        std::int64_t imageObject = 0;
        if (!resourceDict.Find("/XObject") || !resourceDict.Find("/I") || !resourceDict.Number(kMaxObjectNumber) ||
            !Reference(resourceDict, imageObject))
            return NotOurLayout(page);
        return OpenImage(imageObject, 0, page);
    }

    // The image object and the object of its stream's length (0: the one
    // its /Length names).
    ReaderVerdict OpenImage(std::int64_t imageObject, std::int64_t lengthObject, ReaderPage& page) {
        ObjectText text;
        // The image dictionary, its keys in the writer's order.
        if (const LoadProblem problem = ReadObject(imageObject, kWindowSize, false, text); problem != LoadProblem::None)
            return NotMine(page, problem);
        Tokens image(text.bytes.data(), text.bytes.size(), text.body);
        std::int64_t width = 0, height = 0, resolution = 0;
        if (!image.Find("/Width") || !Positive(image, viewer_io::kMaxPageSide, width)) return NotOurLayout(page);
        if (!image.Find("/Height") || !Positive(image, viewer_io::kMaxPageSide, height)) return NotOurLayout(page);
        if (!image.Find("/Reso") || !Positive(image, INT32_MAX, resolution)) return NotOurLayout(page);
        if (lengthObject == 0 && (!image.Find("/Length") || !Reference(image, lengthObject))) return NotOurLayout(page);
        if (!image.Find("stream")) return NotOurLayout(page);
        // The data begin after the end of the "stream" line: CR LF (our own
        // files) or a lone LF, nothing else.
        const std::size_t eol = image.Pos();
        const std::size_t got = text.bytes.size();
        std::size_t eolBytes = 0;
        if (eol + 1 < got && text.bytes[eol] == '\r' && text.bytes[eol + 1] == '\n')
            eolBytes = 2;
        else if (eol < got && text.bytes[eol] == '\n')
            eolBytes = 1;
        else
            return NotOurLayout(page);
        const std::uint64_t dataStart = text.offset + eol + eolBytes;

        // "<n> 0 obj\r<length> \r\nendobj\r".
        if (const LoadProblem problem = ReadObject(lengthObject, kWindowSize, true, text); problem != LoadProblem::None)
            return NotMine(page, problem);
        Tokens length(text.bytes.data(), text.bytes.size(), text.body);
        std::int64_t dataSize = 0;
        if (!Positive(length, kMaxOffset, dataSize)) return NotOurLayout(page);

        const auto w = static_cast<std::int32_t>(width);
        const auto h = static_cast<std::int32_t>(height);
        const auto dpi = static_cast<std::int32_t>(resolution);
        const auto coded = static_cast<std::uint64_t>(dataSize);
        // The whole stream must be in the file; no more than a page can need is read.
        if (dataStart > m_file.Size() || coded > m_file.Size() - dataStart) return NotMine(page, LoadProblem::Damaged);
        if (!PageBufferBytes(w, h)) return m_coded != nullptr ? NotMine() : AcceptTooLarge(w, h, dpi, page);
        std::vector<std::uint8_t> data;
        if (!m_file.ReadBlock(dataStart, std::min(coded, viewer_io::MaxCodedBytes(w, h)), data)) return NotMine();
        if (m_coded != nullptr) {
            *m_coded = {w, h, dpi, std::move(data)};
            return ReaderVerdict::Accepted;
        }
        const ReaderVerdict verdict = Accept(std::move(data), w, h, dpi, Missing::Fail, page);
        // Data that do not decode are not shown as a page.
        page.wholePageOnly = true;
        return verdict;
    }

    // Object 1, the pages object: its page objects in their order.
    LoadProblem ReadPageList(std::vector<std::int64_t>& kids) {
        ObjectText text;
        const std::size_t window = kWindowSize + static_cast<std::size_t>(kMaxPages) * kKidBytes;
        if (const LoadProblem problem = ReadObject(1, window, true, text); problem != LoadProblem::None) return problem;
        Tokens pages(text.bytes.data(), text.bytes.size(), text.body);
        std::int64_t count = 0;
        if (!pages.Find("/Type /Pages") || !pages.Find("/Count") || !Positive(pages, kMaxPages, count) ||
            !pages.Find("/Kids") || !pages.Find("["))
            return LoadProblem::PdfLayout;
        kids.reserve(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t kid = 0;
            if (!Reference(pages, kid)) return LoadProblem::PdfLayout;
            kids.push_back(kid);
        }
        pages.SkipWhite();
        return pages.Expect("]") ? LoadProblem::None : LoadProblem::PdfLayout;
    }

    // Up to window bytes of object number from "N 0 obj" on; with dictOnly
    // they end before its "endobj", which must be there.
    LoadProblem ReadObject(std::int64_t number, std::size_t window, bool dictOnly, ObjectText& out) {
        const auto found = m_offsets.find(number);
        if (found == m_offsets.end()) return LoadProblem::PdfLayout;
        const std::uint64_t offset = found->second;
        // An object said to begin past the end: the file was cut.
        if (offset >= m_file.Size()) return LoadProblem::Damaged;
        const std::uint64_t size = std::min<std::uint64_t>(window, m_file.Size() - offset);
        out.offset = offset;
        if (!m_file.ReadBlock(offset, size, out.bytes)) return LoadProblem::Damaged;
        Tokens head(out.bytes.data(), out.bytes.size());
        const auto n = head.Number(kMaxObjectNumber);
        if (!n || *n != number || !head.Number(kMaxObjectNumber)) return LoadProblem::PdfLayout;
        head.SkipWhite();
        if (!head.Expect("obj")) return LoadProblem::PdfLayout;
        out.body = head.Pos();
        if (dictOnly) {
            constexpr std::string_view kEnd = "endobj";
            const auto end = std::search(out.bytes.begin() + static_cast<std::ptrdiff_t>(out.body), out.bytes.end(),
                                         kEnd.begin(), kEnd.end());
            // Cut short by the end of the file, or longer than ours are.
            if (end == out.bytes.end()) return size < window ? LoadProblem::Damaged : LoadProblem::PdfLayout;
            out.bytes.erase(end, out.bytes.end());
        }
        return LoadProblem::None;
    }

    // The offsets of the objects in use, from the newest section back along
    // /Prev; a newer section's entry wins. Each older section must lie
    // wholly before the one that names it, so the chain ends and no byte
    // of the file is read as entries twice.
    LoadProblem ReadXrefChain() {
        std::uint64_t startxref = 0;
        if (const LoadProblem problem = FindStartxref(startxref); problem != LoadProblem::None) return problem;
        std::uint8_t trailerText[64];
        const std::size_t got = m_file.ReadSomeAt(startxref, trailerText, sizeof trailerText);
        Tokens trailer(trailerText, got, std::string_view("startxref").size());
        std::int64_t xref = 0;
        if (!Positive(trailer, kMaxOffset, xref)) return LoadProblem::PdfLayout;
        if (static_cast<std::uint64_t>(xref) >= m_file.Size()) return LoadProblem::Damaged;

        std::uint64_t section = static_cast<std::uint64_t>(xref);
        std::uint64_t limit = startxref;  // the section ends before this
        // A cross-reference stream in place of the newest table is a later
        // layout; an older section that is not one is damage.
        LoadProblem notASection = LoadProblem::PdfLayout;
        for (;;) {
            std::optional<std::uint64_t> prev;
            if (const LoadProblem problem = ReadSection(section, limit, notASection, prev);
                problem != LoadProblem::None)
                return problem;
            if (!prev) return LoadProblem::None;
            if (*prev >= section) return LoadProblem::Damaged;
            limit = section;
            section = *prev;
            notASection = LoadProblem::Damaged;
        }
    }

    // Where the last "startxref" of the file begins. A file cut while a page
    // was being added ends in that page's data: the document is what the
    // update before it made, whose startxref lies farther up.
    LoadProblem FindStartxref(std::uint64_t& at) {
        constexpr std::string_view kKeyword = "startxref";
        std::uint8_t tail[kTailSize];
        const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(m_file.Size(), kTailSize));
        const std::uint64_t tailStart = m_file.Size() - tailSize;
        if (!m_file.ReadAt(tailStart, tail, tailSize)) return LoadProblem::Damaged;
        // The last occurrence counts: search from the end.
        const std::string_view tailText(reinterpret_cast<const char*>(tail), tailSize);
        if (const std::size_t found = tailText.rfind(kKeyword); found != std::string_view::npos) {
            at = tailStart + found;
            return LoadProblem::None;
        }
        // One that ends as a PDF does keeps its trailer farther up than the
        // writer puts it.
        if (tailText.find("%%EOF") != std::string_view::npos) return LoadProblem::PdfLayout;
        std::vector<std::uint8_t> chunk;
        std::uint64_t end = tailStart + kKeyword.size();
        const std::uint64_t floor = m_file.Size() > kMaxCutPage ? m_file.Size() - kMaxCutPage : 0;
        while (end > floor + kKeyword.size()) {
            const std::uint64_t start = std::max(floor, end > kCutChunk ? end - kCutChunk : 0);
            if (!m_file.ReadBlock(start, end - start, chunk)) return LoadProblem::Damaged;
            const std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            if (const std::size_t found = text.rfind(kKeyword); found != std::string_view::npos) {
                at = start + found;
                return LoadProblem::None;
            }
            // The next chunk overlaps this one by a keyword less a byte.
            end = start + kKeyword.size() - 1;
            if (start == floor) break;
        }
        return LoadProblem::Damaged;
    }

    // One section at offset, ending before limit: "xref", subsections of
    // "first count" and their entries, then the trailer and its /Prev.
    LoadProblem ReadSection(std::uint64_t offset, std::uint64_t limit, LoadProblem notASection,
                            std::optional<std::uint64_t>& prev) {
        std::uint8_t window[kWindowSize];
        std::size_t got = m_file.ReadSomeAt(offset, window, sizeof window);
        Tokens table(window, got);
        if (!table.Expect("xref")) return notASection;
        bool any = false;
        for (;;) {
            Tokens look = table;
            look.SkipWhite();
            if (look.Expect("trailer")) break;
            const auto first = table.Number(kMaxObjectNumber);
            const auto count = table.Number(kMaxObjectNumber);
            if (!first || !count) return notASection;
            table.SkipWhite();
            const std::uint64_t entriesAt = offset + table.Pos();
            const std::uint64_t bytes = static_cast<std::uint64_t>(*count) * kXrefEntryBytes;
            if (entriesAt > limit || bytes > limit - entriesAt) return LoadProblem::Damaged;
            std::vector<std::uint8_t> entries;
            if (!m_file.ReadBlock(entriesAt, bytes, entries)) return LoadProblem::Damaged;
            Tokens list(entries.data(), entries.size());
            for (std::int64_t i = 0; i < *count; ++i) {
                const auto at = list.Number(kMaxOffset);
                if (!at || !list.Number(kMaxOffset)) return notASection;
                list.SkipWhite();
                const bool inUse = list.Expect("n");
                if (!inUse && !list.Expect("f")) return notASection;
                if (inUse) m_offsets.try_emplace(*first + i, static_cast<std::uint64_t>(*at));
            }
            any = true;
            // The next subsection or the trailer, read afresh after the entries.
            offset = entriesAt + bytes;
            got = m_file.ReadSomeAt(offset, window, sizeof window);
            table = Tokens(window, got);
        }
        if (!any) return notASection;
        // The trailer dictionary holds no other dictionary.
        Tokens trailer = table;
        if (!trailer.Find("trailer") || !trailer.Find("<<")) return notASection;
        const std::size_t open = trailer.Pos();
        const std::string_view rest(reinterpret_cast<const char*>(window) + open, got - open);
        const std::size_t close = rest.find(">>");
        if (close == std::string_view::npos) return LoadProblem::Damaged;
        Tokens dict(window, open + close, open);
        if (dict.Find("/Prev")) {
            const auto value = dict.Number(kMaxOffset);
            if (!value) return LoadProblem::Damaged;
            prev = static_cast<std::uint64_t>(*value);
        }
        return LoadProblem::None;
    }

    std::unordered_map<std::int64_t, std::uint64_t> m_offsets;  // object number: offset
    viewer_io::PdfCodedPage* m_coded = nullptr;                 // set: a page's data go here, not to the decoder
};

}  // namespace

bool viewer_io::ReadPdfCodedPages(const char* path, std::vector<PdfCodedPage>& pages) {
    return PdfPageReader().CodedPages(path, pages);
}

std::unique_ptr<PageReader> MakePdfPageReader() { return std::make_unique<PdfPageReader>(); }
