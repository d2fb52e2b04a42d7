// CALS Type 1 raster: sixteen 128-byte text records, the last five blank,
// then the page in Group 4 from byte 2048 to the end of the file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "viewer/io/page_reader.h"
#include "viewer/io/pdf_cals_rtl_input.h"
#include "viewer/view/page_image.h"

namespace {

constexpr std::size_t kRecordSize = 128;
constexpr std::size_t kRecordCount = 16;
constexpr std::size_t kHeaderSize = kRecordSize * kRecordCount;
constexpr std::size_t kBlankStart = 1408;  // records 12 to 16
constexpr std::int32_t kDefaultDensity = 400;
constexpr char kFirstKey[] = "srcdocid:";  // the key of the first record

struct CalsFields {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t density = 0;
};

void SkipSpaces(const std::uint8_t* text, std::size_t size, std::size_t& pos) {
    while (pos < size && text[pos] == ' ') ++pos;
}

// "rpelcnt: 007200,010800": numbers separated by commas, spaces allowed
// before each. Empty when a number is missing or too large.
bool ReadNumbers(const std::uint8_t* text, std::size_t size, std::size_t pos, std::int64_t* out, int count,
                 std::int64_t max) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            SkipSpaces(text, size, pos);
            if (pos >= size || text[pos] != ',') return false;
            ++pos;
        }
        SkipSpaces(text, size, pos);
        const auto value = viewer_io::ParseDigits(text, size, pos, max);
        if (!value) return false;
        out[i] = *value;
    }
    return true;
}

void ParseRecord(const std::uint8_t* record, CalsFields& fields) {
    // The last byte of a record ends its text.
    const std::size_t size = kRecordSize - 1;
    const void* colon = std::memchr(record, ':', size);
    if (colon == nullptr) return;
    const std::size_t keyLength = static_cast<std::size_t>(static_cast<const std::uint8_t*>(colon) - record);
    const std::string_view key(reinterpret_cast<const char*>(record), keyLength);
    const std::size_t pos = keyLength + 1;
    if (key == "rpelcnt") {
        std::int64_t numbers[2] = {0, 0};
        if (ReadNumbers(record, size, pos, numbers, 2, viewer_io::kMaxPageSide)) {
            fields.width = numbers[0];
            fields.height = numbers[1];
        } else {
            fields.width = fields.height = 0;
        }
    } else if (key == "rdensty") {
        std::int64_t density = 0;
        fields.density = ReadNumbers(record, size, pos, &density, 1, INT32_MAX) ? density : 0;
    }
    // "rorient" and the other keys say nothing the viewer uses.
}

class CalsPageReader final : public viewer_io::MmrPageReader {
public:
    ReaderVerdict Open(const char* path, ReaderPage& page) override {
        Close();
        if (!m_file.Open(path)) return ReaderVerdict::NotMine;
        std::uint8_t header[kHeaderSize];
        if (!m_file.ReadAt(0, header, sizeof header)) {
            // Shorter than its header, yet begun as a CALS header is.
            char start[sizeof kFirstKey - 1];
            if (m_file.ReadAt(0, start, sizeof start) && std::memcmp(start, kFirstKey, sizeof start) == 0)
                return NotMine(page, LoadProblem::Damaged);
            return NotMine();
        }
        for (std::size_t i = kBlankStart; i < kHeaderSize; ++i)
            if (header[i] != ' ') return NotMine();

        CalsFields fields;
        for (std::size_t r = 0; r < kRecordCount; ++r) ParseRecord(header + r * kRecordSize, fields);
        if (fields.width <= 0 || fields.height <= 0) return NotMine();

        const auto width = static_cast<std::int32_t>(fields.width);
        const auto height = static_cast<std::int32_t>(fields.height);
        const std::int32_t density = fields.density == 0 ? kDefaultDensity : static_cast<std::int32_t>(fields.density);
        if (!PageBufferBytes(width, height)) return AcceptTooLarge(width, height, density, page);
        std::vector<std::uint8_t> data;
        const std::uint64_t coded = std::min(m_file.Size() - kHeaderSize, viewer_io::MaxCodedBytes(width, height));
        if (!m_file.ReadBlock(kHeaderSize, coded, data)) return NotMine();
        // An undecodable row is shown white rather than ending the page.
        return Accept(std::move(data), width, height, density, Missing::White, page);
    }
};

}  // namespace

std::unique_ptr<PageReader> MakeCalsPageReader() { return std::make_unique<CalsPageReader>(); }
