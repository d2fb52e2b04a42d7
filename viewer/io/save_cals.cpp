#include "codecs/formats/cals_layout.h"
#include "viewer/io/save_mmr.h"
#include "viewer/io/save_writers.h"

namespace {

// The height is known at the start, so the header is written once, whole.
class CalsRowWriter : public RowWriter {
public:
    bool Start(SaveTarget& target, std::int32_t width, std::int32_t height, std::int32_t resolution) override {
        m_file = target.Stream();
        if (m_file == nullptr || width <= 0 || height <= 0 || resolution <= 0) return false;
        const auto header = MakeCalsHeader(width, height, resolution);
        return Put(header.data(), header.size()) && m_coder.Start(width);
    }
    bool AddRow(const std::uint8_t* row, std::size_t) override {
        return m_coder.Code(row, [&](const std::uint8_t* p, std::size_t n) { return Put(p, n); });
    }
    bool Finish() override {
        return m_coder.Finish([&](const std::uint8_t* p, std::size_t n) { return Put(p, n); });
    }

private:
    bool Put(const void* p, std::size_t n) { return std::fwrite(p, 1, n, m_file) == n; }

    std::FILE* m_file = nullptr;
    MmrRowCoder m_coder;
};

}  // namespace

bool SaveCals(const PageImage& page, SaveTarget& target) {
    CalsRowWriter writer;
    // Start refuses a resolution of 0 or less, so a page without one is written as 400.
    return WritePageRows(page, writer, target, page.resolution > 0 ? page.resolution : 400);
}
