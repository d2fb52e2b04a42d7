// One frame of a SANE device as a sheet of the data source: from
// sane_start to the end of its data, delivered as bilevel rows (1 = black,
// leftmost pixel in the most significant bit). Line-art and 1-bit gray are
// passed through; deeper gray and colour are thresholded here.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/twain/sources/common/page_document.h"

namespace vyrsane {

class Frame : public vyrds::Document {
public:
    // Starts the device's next frame. Null with the reason and SANE's status
    // when it gives none (an empty feeder is SANE_STATUS_NO_DOCS).
    // threshold: gray levels below it (0..255) become black.
    static std::unique_ptr<Frame> Start(SANE_Handle device, int threshold, std::string& error, SANE_Status& status);

    bool ReadRows(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) override;
    int ReadAvailable(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) override;
    bool Ended() const override { return m_ended; }

    // The status that ended the data (SANE_STATUS_EOF after a whole frame;
    // SANE_STATUS_GOOD while data may come), readable after the frame has gone.
    std::shared_ptr<const SANE_Status> EndWatch() const { return m_end; }

private:
    enum class Sample { Bits, Gray8, Gray16, Rgb8 };

    Frame(SANE_Handle device, const SANE_Parameters& p, Sample sample, int threshold);
    // The next row, converted; false at the end of the data or on an error.
    bool NextRow(std::uint8_t* out, std::string& error);
    // Fills the raw buffer; false at the end of the data or on an error.
    bool Refill(std::string& error);
    // True when at least one more raw byte waits or comes.
    bool MoreData(std::string& error);
    void FinishData();
    void Convert(const std::uint8_t* raw, std::uint8_t* out) const;

    SANE_Handle m_device;
    Sample m_sample;
    int m_threshold;
    std::size_t m_rawStride;
    std::vector<std::uint8_t> m_raw;  // sane_read's bytes not yet made rows
    std::size_t m_rawStart = 0;
    std::size_t m_rawEnd = 0;
    std::vector<std::uint8_t> m_row;  // one raw row being gathered
    int m_rowsRead = 0;
    bool m_ended = false;
    SANE_Status m_status = SANE_STATUS_GOOD;
    std::shared_ptr<SANE_Status> m_end = std::make_shared<SANE_Status>(SANE_STATUS_GOOD);
};

}  // namespace vyrsane
