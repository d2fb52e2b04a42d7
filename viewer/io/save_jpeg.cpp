#include "codecs/jpeg/jpeg_writer.h"
#include "viewer/io/save_writers.h"

namespace {

class JpegRowWriter : public RowWriter {
public:
    bool Start(SaveTarget& target, std::int32_t width, std::int32_t height, std::int32_t resolution) override {
        return m_jpeg.Open(target.WritePath().c_str(), width, height, resolution) == 0;
    }
    bool AddRow(const std::uint8_t* row, std::size_t) override { return m_jpeg.WriteRow(row) == 0; }
    bool Finish() override { return m_jpeg.Close() == 0 && !m_jpeg.WriteFailed(); }

private:
    JpegWriter m_jpeg;
};

}  // namespace

bool SaveJpeg(const PageImage& page, SaveTarget& target) {
    JpegRowWriter writer;
    return WritePageRows(page, writer, target, page.resolution);
}
