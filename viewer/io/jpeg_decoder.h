// The previewer's own JPEG decoder: baseline sequential DCT, Huffman coded,
// one 8-bit component sampled 1 x 1, with a JFIF APP0 segment and optional
// restart intervals - the files the scanning library and the previewer write.
// Everything else is refused at open.
//
// Rows are decoded one MCU row (8 rows) at a time into a band, so memory
// stays at one band whatever the page size. When a block fails to decode,
// the rows of its band and all later rows are not delivered: NextRow returns
// null from there on and Error() says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Where the decoder's bytes come from.
class JpegByteSource {
public:
    virtual ~JpegByteSource() = default;
    // Copies up to capacity bytes into dst; 0 once the input is exhausted.
    virtual std::size_t Read(std::uint8_t* dst, std::size_t capacity) = 0;
};

// Null when the file cannot be opened for reading.
std::unique_ptr<JpegByteSource> OpenJpegFileSource(const char* path);
// The bytes are kept, not copied; they must outlive the decoder's use.
std::unique_ptr<JpegByteSource> MakeJpegMemorySource(std::span<const std::uint8_t> bytes);

enum class JpegError {
    None,
    NoStartOfImage,   // the input ended or held a bad marker before SOI
    Malformed,        // a bad marker code, a segment length below 2 or the end of the input in the headers
    EndOfImage,       // EOI before SOS
    NotEightBit,      // SOF0 precision other than 8
    NotOneComponent,  // colour: SOF0 or SOS with several components
    NotSampled1x1,    // sampling factors other than 1 x 1
    BadTableId,       // quantization id above 3, Huffman class or id out of range, SOS table above 2
    BadHuffmanTable,  // more than 256 codes in a table
    BadQuantTable,    // a first table of 16-bit precision
    ZeroSize,         // width or height 0
    NoFrame,          // no SOF0 (progressive, extended, lossless, arithmetic coding)
    NoHuffmanTables,  // no DHT
    NoQuantTables,    // no DQT
    NoJfif,           // no JFIF APP0 (Exif-only files among others)
    NoMemory,
    // While decoding the rows:
    BadHuffmanCode,   // no code of the table matches within 16 bits
    BadCoefficients,  // a run past the end of the block, or size 0 with a run other than 15
    BadDcSize,        // a DC difference of more than 16 bits
    DataEnded,        // a marker or the end of the input where coded data were needed
};

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads the headers up to SOS. On failure the source is released and
    // nothing stays allocated.
    JpegError Open(std::unique_ptr<JpegByteSource> source);
    // The next row: Width() gray samples, valid until the next call. Null
    // when all rows are out or decoding failed (see Error()).
    const std::uint8_t* NextRow();
    void Close();

    int Width() const;
    int Height() const;
    // JFIF X density, whatever the units byte says.
    int XDensity() const;
    // Why open failed or the rows ended early; None otherwise.
    JpegError Error() const { return m_error; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    JpegError m_error = JpegError::None;
};
