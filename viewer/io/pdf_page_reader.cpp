// The PDF 1.3 files the system writes: the trailer's startxref leads to the
// cross-reference table, object 2 is the Group 4 image with the private key
// /Reso, object 3 holds the length of its stream. Not a general PDF parser.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "viewer/io/page_reader.h"
#include "viewer/io/pdf_cals_rtl_input.h"
#include "viewer/view/page_image.h"

namespace {

constexpr std::string_view kSignature = "%PDF-1.3";
constexpr std::size_t kTailSize = 1000;    // where startxref is looked for
constexpr std::size_t kWindowSize = 1024;  // read at an object's offset
constexpr std::size_t kXrefEntriesNeeded = 4;
constexpr std::int64_t kMaxOffset = INT64_MAX / 2;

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

class PdfPageReader final : public viewer_io::MmrPageReader {
public:
    ReaderVerdict Open(const char* path, ReaderPage& page) override {
        Close();
        if (!m_file.Open(path)) return ReaderVerdict::NotMine;
        char signature[8] = {};
        if (!m_file.ReadAt(0, signature, sizeof signature) ||
            std::string_view(signature, sizeof signature) != kSignature) {
            // Another version is another layout.
            if (std::string_view(signature, sizeof signature).starts_with(kSignature.substr(0, 5)))
                return NotMine(page, LoadProblem::PdfLayout);
            return NotMine();
        }

        std::uint64_t objects[kXrefEntriesNeeded];
        if (const LoadProblem problem = ReadXref(objects); problem != LoadProblem::None) return NotMine(page, problem);
        // Objects said to begin past the end: the file was cut.
        if (objects[2] >= m_file.Size() || objects[3] >= m_file.Size()) return NotMine(page, LoadProblem::Damaged);

        // Object 3: "3 0 obj\r<length> \r\nendobj\r". What is not as the
        // writer puts it is another layout from here on.
        std::uint8_t window[kWindowSize];
        std::size_t got = m_file.ReadSomeAt(objects[3], window, sizeof window);
        Tokens length(window, got);
        std::int64_t dataSize = 0;
        if (!length.Number(kMaxOffset) || !length.Number(kMaxOffset)) return NotOurLayout(page);
        length.SkipWhite();
        if (!length.Expect("obj")) return NotOurLayout(page);
        length.Skip(1);
        if (!Positive(length, kMaxOffset, dataSize)) return NotOurLayout(page);

        // Object 2: the image dictionary, its keys in the writer's order.
        got = m_file.ReadSomeAt(objects[2], window, sizeof window);
        Tokens image(window, got);
        std::int64_t width = 0, height = 0, resolution = 0;
        if (!image.Number(kMaxOffset) || !image.Number(kMaxOffset) || !image.Find("obj")) return NotOurLayout(page);
        if (!image.Find("/Width") || !Positive(image, viewer_io::kMaxPageSide, width)) return NotOurLayout(page);
        if (!image.Find("/Height") || !Positive(image, viewer_io::kMaxPageSide, height)) return NotOurLayout(page);
        if (!image.Find("/Reso") || !Positive(image, INT32_MAX, resolution)) return NotOurLayout(page);
        if (!image.Find("stream")) return NotOurLayout(page);
        // The data begin after the end of the "stream" line: CR LF (our own
        // files) or a lone LF, nothing else.
        const std::size_t eol = image.Pos();
        std::size_t eolBytes = 0;
        if (eol + 1 < got && window[eol] == '\r' && window[eol + 1] == '\n')
            eolBytes = 2;
        else if (eol < got && window[eol] == '\n')
            eolBytes = 1;
        else
            return NotOurLayout(page);
        const std::uint64_t dataStart = objects[2] + eol + eolBytes;

        const auto w = static_cast<std::int32_t>(width);
        const auto h = static_cast<std::int32_t>(height);
        const auto dpi = static_cast<std::int32_t>(resolution);
        const auto coded = static_cast<std::uint64_t>(dataSize);
        // The whole stream must be in the file; no more than a page can need is read.
        if (dataStart > m_file.Size() || coded > m_file.Size() - dataStart) return NotMine(page, LoadProblem::Damaged);
        if (!PageBufferBytes(w, h)) return AcceptTooLarge(w, h, dpi, page);
        std::vector<std::uint8_t> data;
        if (!m_file.ReadBlock(dataStart, std::min(coded, viewer_io::MaxCodedBytes(w, h)), data)) return NotMine();
        const ReaderVerdict verdict = Accept(std::move(data), w, h, dpi, Missing::Fail, page);
        // Data that do not decode are not shown as a page.
        page.wholePageOnly = true;
        return verdict;
    }

private:
    ReaderVerdict NotOurLayout(ReaderPage& page) { return NotMine(page, LoadProblem::PdfLayout); }

    // The offsets of objects 0 to 3 from the table that the last startxref
    // of the file names; else why they are not there.
    LoadProblem ReadXref(std::uint64_t (&objects)[kXrefEntriesNeeded]) {
        std::uint8_t tail[kTailSize];
        const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(m_file.Size(), kTailSize));
        const std::uint64_t tailStart = m_file.Size() - tailSize;
        if (!m_file.ReadAt(tailStart, tail, tailSize)) return LoadProblem::Damaged;
        // The last occurrence counts: search from the end.
        const std::string_view tailText(reinterpret_cast<const char*>(tail), tailSize);
        const std::size_t found = tailText.rfind("startxref");
        // A file that ends without its trailer was cut; one that ends as a
        // PDF does keeps it farther up than the writer puts it.
        if (found == std::string_view::npos)
            return tailText.find("%%EOF") != std::string_view::npos ? LoadProblem::PdfLayout : LoadProblem::Damaged;
        Tokens trailer(tail, tailSize, found + std::string_view("startxref").size());
        std::int64_t xref = 0;
        if (!Positive(trailer, kMaxOffset, xref)) return LoadProblem::PdfLayout;
        if (static_cast<std::uint64_t>(xref) >= m_file.Size()) return LoadProblem::Damaged;

        // Only the first four entries matter; they lie well inside one window.
        // A cross-reference stream instead of the table is a later layout.
        std::uint8_t window[kWindowSize];
        const std::size_t got = m_file.ReadSomeAt(static_cast<std::uint64_t>(xref), window, sizeof window);
        Tokens table(window, got);
        if (!table.Expect("xref") || !table.Number(kMaxOffset)) return LoadProblem::PdfLayout;
        const auto count = table.Number(kMaxOffset);
        if (!count || *count < static_cast<std::int64_t>(kXrefEntriesNeeded)) return LoadProblem::PdfLayout;
        for (auto& object : objects) {
            const auto offset = table.Number(kMaxOffset);
            if (!offset || !table.Number(kMaxOffset)) return LoadProblem::PdfLayout;
            table.SkipWhite();
            table.Skip(1);  // "n" or "f"
            object = static_cast<std::uint64_t>(*offset);
        }
        return LoadProblem::None;
    }
};

}  // namespace

std::unique_ptr<PageReader> MakePdfPageReader() { return std::make_unique<PdfPageReader>(); }
