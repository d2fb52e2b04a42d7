// The framework reads raster documents through libcups' raster calls; the
// program defines them itself so that PWG raster read streams go to
// PwgRasterReader and everything else on to libcups.
#pragma once

// Whether the last page header read on this thread came from the app's own
// reader (for the job's debug log).
bool RasterHeaderFromOwnReader();
