// What the driver takes from a raster page: the header's checks and the
// threshold of an 8-bit gray line to a 1-bit row (1 = black).
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>

// Pages wider or longer than this are refused (an A0 roll at 400 dpi is
// 13 244 pixels wide; a 50 m plot at 400 dpi 787 402 lines).
inline constexpr unsigned kMaxPageWidth = 1u << 16;
inline constexpr unsigned kMaxPageLines = 1u << 21;

// True for an 8-bit gray page of a size the job file takes; else the
// reason, for the job's message.
bool AcceptRasterPage(const cups_page_header2_t& header, std::string* reason);

// sGray (0 black) unless the page is device black (CUPS_CSPACE_K, 0 white);
// a value past the middle is the other colour.
bool BlackIsHigh(const cups_page_header2_t& header);
void ThresholdLine(const unsigned char* gray, unsigned width, bool blackIsHigh, std::uint8_t* row);
