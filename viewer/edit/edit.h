// viewer/edit: the clean-up operations on the previewer's page: turns by
// 90 and 180 degrees, turning by a small angle (deskew), speck removal,
// whitening a rectangle, and one level of undo. Each operation first takes
// the undo copy and rebuilds the page from it, in place; on failure (the
// undo copy or a work buffer could not be had) the page is as it was. The
// window procedure calls these and re-renders; no window system in here.
//
// Pixels past the width of a row count as white; the operations that
// rebuild whole rows leave them 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "viewer/view/page_image.h"

// One level of undo: the page as it was before the last operation. The
// buffer has the size of the page buffer, so a turned page fits too.
struct UndoCopy {
    PageBits bits;
    std::size_t capacity = 0;  // bytes in bits
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
};

// Copies the page into undo (allocated on first use). False without a page
// or when the buffer cannot be had.
bool SaveUndoCopy(const PageImage& page, UndoCopy& undo);

// Puts the undo copy back into the page (the copy stays). 1 when the page
// size changed, 0 when not, -1 without a page or an undo copy.
int RestoreUndoCopy(PageImage& page, const UndoCopy& undo);

// Loading another page drops the copy.
void FreeUndoCopy(UndoCopy& undo);

// Clockwise: (x, y) -> (height - 1 - y, x); the page becomes height x width.
bool RotateRight90(PageImage& page, UndoCopy& undo);
// Counter-clockwise: (x, y) -> (y, width - 1 - x).
bool RotateLeft90(PageImage& page, UndoCopy& undo);
// (x, y) -> (width - 1 - x, height - 1 - y).
bool Rotate180(PageImage& page, UndoCopy& undo);

// Turns about (width / 2, height / 2) by angle radians, clockwise on the
// screen for a positive angle: each black pixel moves forward to
// (cx + trunc(cos a * dx - sin a * dy), cy + trunc(sin a * dx + cos a * dy));
// what lands outside the page is lost. An angle of exactly 0 only takes the
// undo copy.
bool RotateByAngle(PageImage& page, UndoCopy& undo, double angle);

// Degrees of the angle dialog to radians, with the system's factor.
inline constexpr double kRadiansPerDegree = 0.01745329252;

// The angle between a line drawn from (xs, ys) to (xe, ye) (client
// coordinates, y downwards) and the nearer axis, within -45 ... 45 degrees;
// turning by it brings the line onto that axis. Nothing when the two points
// share an x or a y.
std::optional<double> DeskewLineAngle(std::int32_t xs, std::int32_t ys, std::int32_t xe, std::int32_t ye);

// Whitens columns left ... right - 1 of rows top ... bottom - 1 (the
// rectangle is cut to the page).
bool EraseArea(PageImage& page, UndoCopy& undo, std::int32_t left, std::int32_t top, std::int32_t right,
               std::int32_t bottom);

// The largest speck size Despeckle takes.
inline constexpr std::int32_t kMaxSpeckSize = 100;

// Whitens every black 8-connected component that is at most n pixels wide
// and n tall, whose top row lies in rows top ... bottom - 1, whose first
// black run in that row begins in columns left ... right - 1 (a run already
// black at column left begins there), is at most n long, has nothing black
// directly above it and is followed by white before column right. Only
// rows top ... bottom - 1 are written; the parts of a component below them
// stay. A size outside 1 ... kMaxSpeckSize leaves the page as it is and
// succeeds. The work memory is n + 2 rows, whatever the page height.
bool Despeckle(PageImage& page, UndoCopy& undo, std::int32_t n, std::int32_t left, std::int32_t top,
               std::int32_t right, std::int32_t bottom);
