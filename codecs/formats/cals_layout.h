// The CALS Type 1 raster header: sixteen text records of 128 bytes, padded
// with spaces; the Group 4 data start at byte 2048.
#pragma once

#include <array>
#include <string>

inline constexpr int kCalsRecordSize = 128;
inline constexpr int kCalsRecords = 16;
inline constexpr int kCalsHeaderSize = kCalsRecordSize * kCalsRecords;
inline constexpr int kCalsRowCountRecord = 8;  // record 9 ("rpelcnt"), counted from 0
inline constexpr int kCalsRowCountOffset = kCalsRowCountRecord * kCalsRecordSize;

using CalsRecord = std::array<char, kCalsRecordSize>;

// The text of record index (0 ... 15) of a page of width x rows pixels at
// resolution dots per inch; empty for the blank records.
std::string CalsRecordText(int index, int width, int rows, int resolution);
// text padded with spaces to a record (longer text is cut).
CalsRecord MakeCalsRecord(const std::string& text);
// All sixteen records.
std::array<char, kCalsHeaderSize> MakeCalsHeader(int width, int rows, int resolution);
