// The W-10's paper sizes as the host's list positions. Which list applies
// depends on the scanner's size mode: whole sheets (mode 0, portrait or
// turned), or a width and a separate length (mode 1).
#pragma once

#include <string>

enum class Orientation { Portrait, Landscape };
enum class LengthControl { Synchro, FixedForm };

struct SizeRequest {
    std::string name = "auto";  // a sheet (A0..A4, B1..B4, ARCH-E), a width (36in, 8.5in) or auto
    Orientation orientation = Orientation::Portrait;
    int lengthMm = 0;  // size mode 1: the page length; 0 = the sheet's own
};

// nImageSize and nImageLength of ScanSetInfo.
struct SizePositions {
    int nImageSize = 0;
    int nImageLength = 0;
};

// The positions of request in sizeMode (0, else non-zero), or false with
// the reason in *error.
bool ResolvePaperSize(const SizeRequest& request, int sizeMode, LengthControl lengthControl, SizePositions* out,
                      std::string* error);

// The sheet of request in millimetres as it lies (turned when landscape):
// a length of 0 for a width alone (36in), both 0 for auto; false for an
// unknown name.
bool PaperSheetMm(const SizeRequest& request, double* widthMm, double* lengthMm);

// Whether name is one of the size names (without regard to case).
bool IsPaperSizeName(const std::string& name);
// Whether lengthMm is one of the lengths of size mode 1.
bool IsPaperLength(int lengthMm);
// "A0, A1, ..." and "210, 257, ..." for help and error texts.
std::string PaperSizeNames();
std::string PaperLengths();
