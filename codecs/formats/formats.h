// codecs/formats: the byte layouts of the output files that the scanning
// library and the previewer both write: the BMP header, the CALS header
// records, the RTL prologue and trailer, and the one-image PDF with its
// cross-reference table and dates. Each deliverable keeps its own encoder
// and its own way of driving these; the bytes are made here only once.
// Calls only the C++ standard library.
#pragma once

#include "codecs/formats/bmp_layout.h"
#include "codecs/formats/cals_layout.h"
#include "codecs/formats/pdf_date.h"
#include "codecs/formats/pdf_layout.h"
#include "codecs/formats/rtl_layout.h"
