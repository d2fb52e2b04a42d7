// One frame of a SANE device as a sheet of the data source: from
// sane_start to the end of its data, delivered as bilevel rows (1 = black,
// leftmost pixel in the most significant bit). Line-art and 1-bit gray are
// passed through; deeper gray and colour are thresholded here.
#pragma once

#include <sane/sane.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "twain/sources/common/page_document.h"

namespace vyrsane {

// How a frame is read.
struct FrameOptions {
    int threshold = 128;  // gray levels below it (0..255) become black
    // A device that answers with no bytes for this long has stalled: the
    // page fails rather than waits for ever.
    std::chrono::milliseconds stallLimit{60000};
};

class Frame : public vyrds::Document {
public:
    // Starts the device's next frame. Null with the reason and SANE's status
    // when it gives none (an empty feeder is SANE_STATUS_NO_DOCS).
    static std::unique_ptr<Frame> Start(SANE_Handle device, const FrameOptions& options, std::string& error,
                                        SANE_Status& status);

    bool ReadRows(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) override;
    int ReadAvailable(int first, int count, std::uint8_t* out, std::size_t stride, std::string& error) override;
    bool Ended() const override { return m_ended; }

    // The status that ended the data (SANE_STATUS_EOF after a whole frame;
    // SANE_STATUS_GOOD while data may come), readable after the frame has gone.
    std::shared_ptr<const SANE_Status> EndWatch() const { return m_end; }

private:
    enum class Sample { Bits, Gray8, Gray16, Rgb8 };

    using Clock = std::chrono::steady_clock;

    Frame(SANE_Handle device, const SANE_Parameters& p, Sample sample, const FrameOptions& options);
    // The next row, converted; false at the end of the data, on an error,
    // or (Ended() false) when the block's time is up before the row is whole.
    bool NextRow(std::uint8_t* out, std::string& error);
    // Fills the raw buffer; false at the end of the data, on an error, when
    // no byte came until giveUp, or (not ended) when the block's time is up.
    bool Refill(std::string& error, Clock::time_point giveUp);
    bool Refill(std::string& error) { return Refill(error, m_lastData + m_stallLimit); }
    // Ends the data with a failure the device did not report itself.
    void Fail(std::string& error, const std::string& why);
    // Until the device's select descriptor says data waits, or until. False
    // when the block's time was up first.
    bool WaitForData(Clock::time_point until) const;
    // True when at least one more raw byte waits or comes.
    bool MoreData(std::string& error);
    void FinishData();
    void Convert(const std::uint8_t* raw, std::uint8_t* out) const;

    SANE_Handle m_device;
    int m_selectFd = -1;  // readable when data waits, where the backend offers it
    bool m_firstRead = true;
    Sample m_sample;
    int m_threshold;
    std::chrono::milliseconds m_stallLimit;
    std::size_t m_rawStride;
    std::vector<std::uint8_t> m_raw;  // sane_read's bytes not yet made rows
    std::size_t m_rawStart = 0;
    std::size_t m_rawEnd = 0;
    std::vector<std::uint8_t> m_row;  // one raw row being gathered
    std::size_t m_rowHave = 0;        // its bytes so far
    Clock::time_point m_lastData;     // when the device last sent bytes
    Clock::time_point m_firstDataBy;  // the select descriptor is trusted until then
    // A block of ReadAvailable ends by then with the rows that came, so that
    // the application sees the page arrive and can drop it while it does.
    Clock::time_point m_blockDue = Clock::time_point::max();
    int m_rowsRead = 0;
    bool m_ended = false;
    SANE_Status m_status = SANE_STATUS_GOOD;
    std::shared_ptr<SANE_Status> m_end = std::make_shared<SANE_Status>(SANE_STATUS_GOOD);
};

}  // namespace vyrsane
