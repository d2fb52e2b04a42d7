// For operations that fill the undo copy themselves, row by row, while they
// rebuild the page: the buffer is made ready and the page size recorded,
// but nothing is copied.
#pragma once

#include "viewer/edit/edit.h"

bool ReserveUndoCopy(const PageImage& page, UndoCopy& undo);
