// The JPEG markers (ITU-T T.81 table B.1) that the encoder writes and the
// decoder reads; each follows an 0xFF byte in the stream.
#pragma once

#include <cstdint>

namespace jpeg {

enum class Marker : std::uint8_t {
    Sof0 = 0xC0,  // baseline frame
    Dht = 0xC4,   // Huffman tables
    Rst0 = 0xD0,  // restart 0; 1..7 follow
    Rst7 = 0xD7,
    Soi = 0xD8,  // start of image
    Eoi = 0xD9,  // end of image
    Sos = 0xDA,  // start of scan
    Dqt = 0xDB,  // quantization tables
    Dnl = 0xDC,  // number of lines
    Dri = 0xDD,  // restart interval
    App0 = 0xE0,
    App1 = 0xE1,
    App15 = 0xEF,
    Com = 0xFE,  // comment
};

constexpr std::uint8_t Code(Marker m) { return static_cast<std::uint8_t>(m); }

// The restart marker that ends interval n (counting from 0).
constexpr Marker RestartMarker(int n) { return static_cast<Marker>(Code(Marker::Rst0) + n % 8); }

constexpr bool IsRestart(int code) { return code >= Code(Marker::Rst0) && code <= Code(Marker::Rst7); }
// APP1..APP15 and COM: segments with a length that a reader passes over.
constexpr bool IsSkippedSegment(int code) {
    return (code >= Code(Marker::App1) && code <= Code(Marker::App15)) || code == Code(Marker::Com);
}

}  // namespace jpeg
