// HP RTL as the scanner writes it: an HP-GL/2 prologue, one raster block
// in compression method 8 (Group 4) whose data begin with the 4-byte width,
// and a page end. Only the two prologues the writer produces are taken.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "viewer/io/page_reader.h"
#include "viewer/io/pdf_cals_rtl_input.h"
#include "viewer/view/page_image.h"

namespace {

constexpr std::size_t kProbeSize = 255;
constexpr std::int32_t kDefaultResolution = 400;
// The writer puts the width in pixels before the coded data.
constexpr std::uint64_t kWidthBytes = 4;

// %e is the escape character, %% a percent sign, %d a number.
constexpr std::array<std::string_view, 2> kTemplates = {
    "%eE%e%%0BBP;PS%d,%d;PUPA0,0;%e%%0A%e&a1N%e*r%dS%e*r%dT%e*t%dR%e*r0A%e*b8M%e*b%dW",
    "%eE%e%%0BBP;PS%d,%d;PURO90;PA0,0;%e%%0A%e&a1N%e*r%dS%e*r%dT%e*t%dR%e*r0A%e*b8M%e*b%dW",
};
constexpr std::size_t kFieldCount = 6;  // plot length and width, width, height, resolution, byte count
enum Field { kWidth = 2, kHeight = 3, kResolution = 4, kByteCount = 5 };

struct Span {
    std::size_t start = 0;
    std::size_t length = 0;
};

struct Prologue {
    std::array<Span, kFieldCount> fields;
    std::size_t end = 0;  // the first data byte, just after the "W"
};

// A number field: a "-" or a digit, then any further digits.
std::optional<Prologue> MatchTemplate(std::string_view pattern, const std::uint8_t* text, std::size_t size) {
    Prologue prologue;
    std::size_t field = 0;
    std::size_t pos = 0;
    for (std::size_t t = 0; t < pattern.size(); ++t) {
        char expected = pattern[t];
        if (expected == '%' && t + 1 < pattern.size()) {
            const char kind = pattern[++t];
            if (kind == 'd') {
                if (pos >= size || !(text[pos] == '-' || (text[pos] >= '0' && text[pos] <= '9'))) return std::nullopt;
                const std::size_t start = pos++;
                while (pos < size && text[pos] >= '0' && text[pos] <= '9') ++pos;
                if (field < kFieldCount) prologue.fields[field] = {start, pos - start};
                ++field;
                continue;
            }
            expected = kind == 'e' ? '\033' : kind;
        }
        if (pos >= size || text[pos] != static_cast<std::uint8_t>(expected)) return std::nullopt;
        ++pos;
    }
    if (field != kFieldCount) return std::nullopt;
    prologue.end = pos;
    return prologue;
}

// A field's value; empty for a negative or oversized number.
std::optional<std::int64_t> FieldValue(const std::uint8_t* text, const Span& span, std::int64_t max) {
    if (span.length == 0 || text[span.start] == '-') return std::nullopt;
    std::size_t pos = span.start;
    return viewer_io::ParseDigits(text, span.start + span.length, pos, max);
}

class RtlPageReader final : public viewer_io::MmrPageReader {
public:
    ReaderVerdict Open(const char* path, ReaderPage& page) override {
        Close();
        if (!m_file.Open(path)) return ReaderVerdict::NotMine;
        std::uint8_t probe[kProbeSize];
        if (!m_file.ReadAt(0, probe, sizeof probe)) return NotMine();

        std::optional<Prologue> prologue;
        for (std::string_view pattern : kTemplates)
            if ((prologue = MatchTemplate(pattern, probe, sizeof probe))) break;
        if (!prologue) return NotMine();

        const auto& f = prologue->fields;
        const auto width = FieldValue(probe, f[kWidth], viewer_io::kMaxPageSide);
        const auto height = FieldValue(probe, f[kHeight], viewer_io::kMaxPageSide);
        const auto resolution = FieldValue(probe, f[kResolution], INT32_MAX);
        const auto byteCount = FieldValue(probe, f[kByteCount], INT64_MAX);
        if (!width || !height || !resolution || !byteCount) return NotMine();
        if (*width <= 0 || *height <= 0 || static_cast<std::uint64_t>(*byteCount) < kWidthBytes) return NotMine();

        const auto w = static_cast<std::int32_t>(*width);
        const auto h = static_cast<std::int32_t>(*height);
        const std::int32_t dpi = *resolution == 0 ? kDefaultResolution : static_cast<std::int32_t>(*resolution);
        // The byte count covers the width word and the coded data; all of
        // them must be in the file, though no more than a page can need are
        // read.
        const std::uint64_t coded = static_cast<std::uint64_t>(*byteCount) - kWidthBytes;
        if (prologue->end + kWidthBytes > m_file.Size() || coded > m_file.Size() - prologue->end - kWidthBytes)
            return NotMine(page, LoadProblem::Damaged);
        if (!PageBufferBytes(w, h)) return AcceptTooLarge(w, h, dpi, page);
        std::vector<std::uint8_t> data;
        if (!m_file.ReadBlock(prologue->end + kWidthBytes, std::min(coded, viewer_io::MaxCodedBytes(w, h)), data))
            return NotMine();
        return Accept(std::move(data), w, h, dpi, Missing::Fail, page);
    }
};

}  // namespace

std::unique_ptr<PageReader> MakeRtlPageReader() { return std::make_unique<RtlPageReader>(); }
