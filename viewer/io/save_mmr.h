// The previewer's MMR encoder driven row by row for the savers: the
// complete bytes of each row, then the 4-byte finish block, go to a sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/codec/mmr_codec.h"

class MmrRowCoder {
public:
    MmrRowCoder() = default;
    MmrRowCoder(const MmrRowCoder&) = delete;
    MmrRowCoder& operator=(const MmrRowCoder&) = delete;
    // An encoder run that is not finished is ended.
    ~MmrRowCoder() {
        if (m_running) {
            std::size_t size = 0;
            MmrEncodeFinish(size);
        }
    }

    bool Start(std::int32_t width) {
        m_running = MmrEncodeStart(width);
        m_rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
        return m_running;
    }

    template <class Sink>
    bool Code(const std::uint8_t* row, Sink&& sink) {
        std::int32_t lines = 0;
        std::size_t size = 0;
        const MmrBuffer coded = EncodeMMR(row, m_rowBytes, lines, size);
        return coded != nullptr && lines == 1 && (size == 0 || sink(coded.get(), size));
    }

    template <class Sink>
    bool Finish(Sink&& sink) {
        std::size_t size = 0;
        m_running = false;
        const MmrBuffer end = MmrEncodeFinish(size);
        return end != nullptr && sink(end.get(), size);
    }

private:
    std::size_t m_rowBytes = 0;
    bool m_running = false;
};
