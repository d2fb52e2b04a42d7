// The PDF dates live with the PDF layout.
#pragma once

#include "platform/formats/pdf_date.h"
