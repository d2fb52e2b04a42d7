#include "hosts/vyrscan/paper_sizes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

// Millimetres times ten, so that 914.4 (36 in) and 215.9 (8.5 in) are whole.
struct Sheet {
    std::string_view name;
    int widthTenths;    // across the scanner, portrait
    int lengthTenths;   // 0: a width only
    int mode0Position;  // -1: not a sheet of size mode 0
};

// Kept apart from -1, which ResolveMode0 refuses; auto is accepted there and becomes position 10.
constexpr int kAuto = -2;

// The array size must match the rows: a larger number would add blank sheets that also show up in
// PaperSizeNames.
constexpr std::array<Sheet, 13> kSheets{{
    {"A0", 8410, 11890, 0},
    {"A1", 5940, 8410, 1},
    {"A2", 4200, 5940, 2},
    {"A3", 2970, 4200, 3},
    {"A4", 2100, 2970, 4},
    {"B1", 7280, 10300, 5},
    {"B2", 5150, 7280, 6},
    {"B3", 3640, 5150, 7},
    {"B4", 2570, 3640, 8},
    {"ARCH-E", 9144, 12192, 9},
    {"36in", 9144, 0, -1},
    {"8.5in", 2159, 0, -1},
    {"auto", 0, 0, kAuto},
}};

// Size mode 0: position 10 is "no size"; sheets at 0, 5, 9 and 10 do not turn.
constexpr int kMode0Auto = 10;
// In mode 0 nImageLength carries no length: it is 1 for a turned sheet and 0 otherwise.
constexpr int kMode0LandscapeFlag = 1;

// Size mode 1: widths by list position (the size table's codes 14..22, 24,
// 23, 255), then lengths by list position (codes 11..22, 24, 23, 25..27).
constexpr std::array<int, 11> kMode1Widths{9144, 8410, 7280, 5940, 5150, 4200, 3640, 2970, 2570, 2159, 2100};
// One past the last entry of kMode1Widths (0 to 10), so a width added to that table would collide
// with it.
constexpr int kMode1AutoWidth = 11;
// Whole millimetres, unlike the widths above, which are in tenths; a sheet's length is divided by
// ten before the lookup.
constexpr std::array<int, 17> kMode1Lengths{210,  257,  297,  364,  420,  515,  594,  728,  841,
                                            1030, 1189, 1456, 1500, 2000, 3000, 5000, 10000};
// The scanner's power-on length (code 21, 1189 mm) where no length is asked.
constexpr int kMode1DefaultLength = 10;

bool SameName(std::string_view a, std::string_view b) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const Sheet* FindSheet(const std::string& name) {
    for (const Sheet& s : kSheets)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

// The place in the table is itself the value sent to the scanner, so the order of the entries must
// not change. -1 means not found.
int IndexOf(const auto& table, int value) {
    const auto it = std::find(table.begin(), table.end(), value);
    return it == table.end() ? -1 : static_cast<int>(it - table.begin());
}

// 9144 gives "914.4" and 8410 gives "841".
std::string Mm(int tenths) {
    std::string s = std::to_string(tenths / 10);
    if (tenths % 10 != 0) s += "." + std::to_string(tenths % 10);
    return s;
}

bool Fail(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

bool ResolveMode0(const Sheet& sheet, const SizeRequest& request, LengthControl lengthControl, SizePositions* out,
                  std::string* error) {
    if (request.lengthMm != 0)
        return Fail(error, "--length needs a scanner in size mode 1; this one scans whole sheets (size mode 0)");
    if (sheet.mode0Position == -1)
        return Fail(error, "--size " + std::string(sheet.name) +
                               " is a width of size mode 1; this scanner scans whole sheets (size mode 0)");
    const bool autoSize = sheet.mode0Position == kAuto;
    out->nImageSize = autoSize ? kMode0Auto : sheet.mode0Position;
    out->nImageLength = 0;
    if (request.orientation == Orientation::Landscape) {
        const int p = out->nImageSize;
        // Auto is tested as a position here, so "--landscape" without a size is refused too. A3
        // turned in fixed form passes and gives position 3 with flag 1.
        if (p == 0 || p == 5 || p == 9 || p == kMode0Auto)
            return Fail(error, "--landscape: " + std::string(sheet.name) + " does not turn on this scanner");
        if (lengthControl == LengthControl::Synchro)
            return Fail(error, "--landscape needs --fixed-form: in synchro mode the page follows the sheet");
        out->nImageLength = kMode0LandscapeFlag;
    }
    return true;
}

bool ResolveMode1(const Sheet& sheet, const SizeRequest& request, LengthControl lengthControl, SizePositions* out,
                  std::string* error) {
    int width = sheet.widthTenths;
    int length = sheet.lengthTenths;
    // Swapped before the lookups, so that both use the sheet as it lies: A1 turned is 594 long and
    // 841 wide, positions 6 and 1.
    if (request.orientation == Orientation::Landscape) {
        if (length == 0) return Fail(error, "--landscape needs a sheet size, not " + std::string(sheet.name));
        std::swap(width, length);
    }
    if (sheet.mode0Position == kAuto) {
        out->nImageSize = kMode1AutoWidth;
    } else {
        // Each upright sheet's width is in the table, so a miss comes from turning: A0 turned
        // would be 1189 mm wide.
        out->nImageSize = IndexOf(kMode1Widths, width);
        if (out->nImageSize < 0)
            return Fail(error,
                        "--size " + std::string(sheet.name) +
                            (request.orientation == Orientation::Landscape ? " turned is " + Mm(width) + " mm wide"
                                                                           : " is not a width") +
                            ": the scanner takes at most 914.4 mm");
    }
    // An asked length goes before the sheet's own. ResolvePaperSize has already checked it, so the
    // lookup can't give -1.
    if (request.lengthMm != 0) {
        out->nImageLength = IndexOf(kMode1Lengths, request.lengthMm);
    } else if (length != 0 && length % 10 == 0 && IndexOf(kMode1Lengths, length / 10) >= 0) {
        // A4 upright ends here with 297 mm, position 2. ARCH-E does not: its 1219.2 mm is no whole
        // number, and dividing would drop the rest unnoticed.
        out->nImageLength = IndexOf(kMode1Lengths, length / 10);
    } else if (lengthControl == LengthControl::FixedForm) {
        // In fixed form the length has to be known, so widths alone, auto and ARCH-E stop here
        // unless --length was given; in synchro mode they take the default below.
        return Fail(error, "--fixed-form with --size " + std::string(sheet.name) +
                               " needs --length MM: the scanner has no length for it (lengths: " + PaperLengths() +
                               ")");
    } else {
        out->nImageLength = kMode1DefaultLength;
    }
    return true;
}

}  // namespace

bool ResolvePaperSize(const SizeRequest& request, int sizeMode, LengthControl lengthControl, SizePositions* out,
                      std::string* error) {
    const Sheet* sheet = FindSheet(request.name);
    if (sheet == nullptr) return Fail(error, "unknown size '" + request.name + "' (sizes: " + PaperSizeNames() + ")");
    // 0 means "not asked" and is not in the list, so it has to be left out of the check.
    if (request.lengthMm != 0 && !IsPaperLength(request.lengthMm))
        return Fail(error, "--length " + std::to_string(request.lengthMm) + " is not a length of the scanner (" +
                               PaperLengths() + ")");
    return sizeMode == 0 ? ResolveMode0(*sheet, request, lengthControl, out, error)
                         : ResolveMode1(*sheet, request, lengthControl, out, error);
}

bool PaperSheetMm(const SizeRequest& request, double* widthMm, double* lengthMm) {
    const Sheet* sheet = FindSheet(request.name);
    if (sheet == nullptr) return false;
    *widthMm = sheet->widthTenths / 10.0;
    *lengthMm = sheet->lengthTenths / 10.0;
    if (request.orientation == Orientation::Landscape && *lengthMm != 0) std::swap(*widthMm, *lengthMm);
    return true;
}

bool IsPaperSizeName(const std::string& name) { return FindSheet(name) != nullptr; }

bool IsPaperLength(int lengthMm) { return IndexOf(kMode1Lengths, lengthMm) >= 0; }

std::string PaperSizeNames() {
    std::string s;
    for (const Sheet& sheet : kSheets) s += (s.empty() ? "" : ", ") + std::string(sheet.name);
    return s;
}

std::string PaperLengths() {
    std::string s;
    for (int mm : kMode1Lengths) s += (s.empty() ? "" : ", ") + std::to_string(mm);
    return s;
}
