// The PDF dates live with the PDF layout.
#pragma once

#include "codecs/formats/pdf_date.h"
