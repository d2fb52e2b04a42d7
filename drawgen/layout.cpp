#include "drawgen/layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drawgen/rng.h"

namespace drawgen::detail {

namespace {

// Line weights in millimetres, as a plotter pen table would have them.
constexpr double kBorder = 0.7;
constexpr double kThick = 0.5;
constexpr double kMedium = 0.35;
constexpr double kThin = 0.25;

constexpr int kMaxViews = 1024;
constexpr int kMaxZones = 100;

constexpr double kCentreLine[] = {12, 1.5, 1.5, 1.5};
constexpr double kHiddenLine[] = {3, 1.5};
constexpr double kPhantomLine[] = {18, 1.5, 1.5, 1.5, 1.5, 1.5};

constexpr std::string_view kNoteWords[] = {
    "ALL",    "DIMENSIONS", "IN",      "MM",      "UNLESS",    "OTHERWISE", "SPECIFIED", "REMOVE", "BURRS",
    "AND",    "BREAK",      "SHARP",   "EDGES",   "TOLERANCE", "FINISH",    "MATERIAL",  "HEAT",   "TREAT",
    "TO",     "SURFACE",    "PAINT",   "WELD",    "THREAD",    "HOLES",     "DEPTH",     "TYP",    "SEE",
    "DETAIL", "SECTION",    "SCALE",   "SHEET",   "FOR",       "THE",       "OF",        "ON",     "BOTH",
    "SIDES",  "MAX",        "MIN",     "APPLY",   "BEFORE",    "ASSEMBLY",  "CLEAN",     "PRIME",  "COAT",
    "GRIND",  "FLUSH",      "CHAMFER", "0.5",     "X",         "45",        "M8",        "M12",    "R2",
    "3.2",    "ISO",        "LINEAR",  "ANGULAR", "+/-0.1",    "+/-0.5",    "DRILL",     "REAM",   "TAP",
    "FIT",    "PRESS",      "BORE",    "SPOT",    "FACE",      "INSPECT",   "MARK",      "PART",   "NUMBER",
};

constexpr std::string_view kPartNames[] = {
    "FLANGE", "BRACKET", "SHAFT", "HOUSING", "COVER", "PLATE",  "SPACER", "BUSHING", "GEAR",  "PULLEY",
    "FRAME",  "BASE",    "LEVER", "CLAMP",   "HINGE", "ROLLER", "GUIDE",  "RAIL",    "BLOCK", "ADAPTER",
};

constexpr std::string_view kQualifiers[] = {
    "MOUNTING", "SIDE", "TOP", "BOTTOM", "FRONT", "REAR", "MAIN", "DRIVE", "IDLER", "UPPER", "LOWER", "END",
};

constexpr std::string_view kMaterials[] = {
    "STEEL", "S235", "C45", "AL 6061", "AL 5083", "BRASS", "CAST IRON", "PA6", "POM", "STAINLESS",
};

constexpr std::string_view kNames[] = {"J.K.", "M.R.", "A.T.", "S.L.", "P.N.", "D.W.", "E.H.", "R.O."};

struct Box {
    double x0, y0, x1, y1;
    double W() const { return x1 - x0; }
    double H() const { return y1 - y0; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    Box Inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
    bool Intersects(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool Contains(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

std::string Number(int value) { return std::to_string(value); }

// A length as a dimension would print it: whole millimetres, now and then
// with one decimal.
std::string Measure(Rng& rng, double mm) {
    const int whole = std::max(1, static_cast<int>(std::floor(mm + 0.5)));
    if (rng.Chance(0.2)) return Number(whole) + "." + Number(rng.Int(1, 9));
    return Number(whole);
}

std::string Code(Rng& rng, char prefix) {
    std::string code(1, prefix);
    code += '-';
    code += Number(rng.Int(10000, 99999));
    return code;
}

std::string Date(Rng& rng) {
    const int day = rng.Int(1, 28);
    const int month = rng.Int(1, 12);
    const int year = rng.Int(1990, 2030);
    return Number(day) + "." + Number(month) + "." + Number(year);
}

std::string PartName(Rng& rng) {
    std::string name;
    if (rng.Chance(0.6)) {
        name = rng.Pick(kQualifiers);
        name += ' ';
    }
    name += rng.Pick(kPartNames);
    return name;
}

class Layout {
public:
    Layout(Canvas& canvas, std::uint32_t seed)
        : m_c(canvas), m_rng(0x6A09E667F3BCC909ull ^ (static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull)) {}

    void Run();

private:
    void Border(const Box& frame, double margin);
    Box TitleBlock(const Box& frame);
    void PartsList(const Box& frame, const Box& title);
    void RevisionTable(const Box& frame);
    void Views(const Box& area);
    void PartView(Rng& rng, const Box& cell);
    void SectionView(Rng& rng, const Box& cell);
    void FlangeView(Rng& rng, const Box& cell);
    void NotesBlock(Rng& rng, const Box& cell, bool heading);
    void LongLines(Rng& rng, const Box& area);
    void Specks(Rng& rng);

    void Rectangle(const Box& b, double width);
    void CellText(const Box& cell, std::string_view label, std::string_view value, double valueHeight);
    void FitText(const Box& cell, std::string_view text, double height, bool centred);
    void HorizontalDimension(Rng& rng, Point a, Point b, double lineY);
    void VerticalDimension(Rng& rng, Point a, Point b, double lineX);
    void Leader(Point on, Point dir, std::string_view text);
    void Balloon(Rng& rng, Point on, Point dir, int item);
    void AxisLine(Point a, Point b, double width, std::span<const double> pattern);
    bool Clear(Point a, Point b) const;

    Canvas& m_c;
    Rng m_rng;
    double m_text = 2.5;   // height of notes and dimension text
    double m_arrow = 3.0;  // length of dimension arrowheads
    std::vector<Box> m_reserved;
};

void Layout::Run() {
    const double w = m_c.WidthMm(), h = m_c.HeightMm();
    Rng noise = m_rng.Fork();
    if (w >= 25 && h >= 25) {
        const double margin = std::clamp(std::min(w, h) * 0.025, 3.0, 10.0);
        const double binding = w >= 400 ? 20.0 : margin;
        const Box frame{binding, margin, w - margin, h - margin};
        if (std::min(w, h) >= 500) {
            m_text = 3.5;
            m_arrow = 3.5;
        }
        Border(frame, margin);
        const Box title = TitleBlock(frame);
        if (!title.Empty()) {
            m_reserved.push_back({title.x0 - 4, title.y0 - 4, title.x1, title.y1});
            PartsList(frame, title);
        }
        RevisionTable(frame);
        const Box area = frame.Inset(4);
        Views(area);
        Rng lines = m_rng.Fork();
        LongLines(lines, area);
    }
    Specks(noise);
}

void Layout::Rectangle(const Box& b, double width) {
    m_c.Line({b.x0, b.y0}, {b.x1, b.y0}, width);
    m_c.Line({b.x1, b.y0}, {b.x1, b.y1}, width);
    m_c.Line({b.x1, b.y1}, {b.x0, b.y1}, width);
    m_c.Line({b.x0, b.y1}, {b.x0, b.y0}, width);
}

void Layout::FitText(const Box& cell, std::string_view text, double height, bool centred) {
    const double unitWidth = Canvas::TextWidth(text, 1);
    if (unitWidth <= 0) return;
    height = std::min({height, cell.H() * 0.6, (cell.W() - 3) / unitWidth});
    if (height < 0.8) return;
    const double tw = Canvas::TextWidth(text, height);
    const double x = centred ? (cell.x0 + cell.x1 - tw) / 2 : cell.x0 + 1.5;
    m_c.Text({x, (cell.y0 + cell.y1 - height) / 2}, text, height);
}

void Layout::CellText(const Box& cell, std::string_view label, std::string_view value, double valueHeight) {
    const double lh = std::min(1.8, cell.H() * 0.22);
    if (lh >= 0.8 && Canvas::TextWidth(label, lh) < cell.W() - 2) m_c.Text({cell.x0 + 1, cell.y0 + 1}, label, lh);
    FitText({cell.x0, cell.y0 + lh + 1, cell.x1, cell.y1}, value, valueHeight, false);
}

void Layout::Border(const Box& frame, double margin) {
    Rectangle(frame, kBorder);
    const double w = m_c.WidthMm(), h = m_c.HeightMm();
    // Centring marks from the sheet edge into the frame.
    const double mx = (frame.x0 + frame.x1) / 2, my = (frame.y0 + frame.y1) / 2;
    m_c.Line({mx, 0}, {mx, frame.y0 + 5}, kBorder, false);
    m_c.Line({mx, frame.y1 - 5}, {mx, h}, kBorder, false);
    m_c.Line({0, my}, {frame.x0 + 5, my}, kBorder, false);
    m_c.Line({frame.x1 - 5, my}, {w, my}, kBorder, false);
    if (margin < 5) return;
    // Grid reference zones, numbered across and lettered down.
    const int nx = std::clamp(2 * static_cast<int>(std::floor(frame.W() / 100 + 0.5)), 2, kMaxZones);
    const int ny = std::clamp(2 * static_cast<int>(std::floor(frame.H() / 100 + 0.5)), 2, kMaxZones);
    const double th = std::min(3.5, margin * 0.35);
    const double tick = margin * 0.6;
    for (int i = 0; i < nx; ++i) {
        const double x = frame.x0 + frame.W() * i / nx;
        if (i > 0) {
            m_c.Line({x, frame.y0}, {x, frame.y0 - tick}, kMedium, false);
            m_c.Line({x, frame.y1}, {x, frame.y1 + tick}, kMedium, false);
        }
        const std::string label = Number(i + 1);
        const double lx = x + frame.W() / nx / 2 - Canvas::TextWidth(label, th) / 2;
        m_c.Text({lx, frame.y0 / 2 - th / 2}, label, th);
        m_c.Text({lx, (frame.y1 + h) / 2 - th / 2}, label, th);
    }
    for (int j = 0; j < ny; ++j) {
        const double y = frame.y0 + frame.H() * j / ny;
        if (j > 0) {
            m_c.Line({frame.x0, y}, {frame.x0 - tick, y}, kMedium, false);
            m_c.Line({frame.x1, y}, {frame.x1 + tick, y}, kMedium, false);
        }
        std::string label(1, static_cast<char>('A' + j % 26));
        if (j >= 26) label += label;
        const double ly = y + frame.H() / ny / 2 - th / 2;
        const double lw = Canvas::TextWidth(label, th);
        m_c.Text({frame.x0 / 2 - lw / 2, ly}, label, th);
        m_c.Text({(frame.x1 + w) / 2 - lw / 2, ly}, label, th);
    }
}

Box Layout::TitleBlock(const Box& frame) {
    Rng rng = m_rng.Fork();
    const double tw = std::min(180.0, frame.W() * 0.5);
    const double th = std::min(tw * 0.32, frame.H() * 0.3);
    if (tw < 40 || th < 12) return {0, 0, 0, 0};
    const Box tb{frame.x1 - tw, frame.y1 - th, frame.x1, frame.y1};
    m_c.Line({tb.x0, tb.y1}, {tb.x0, tb.y0}, kBorder);
    m_c.Line({tb.x0, tb.y0}, {tb.x1, tb.y0}, kBorder);

    // Two rows of small fields, then title, drawing number and revision.
    const double rowH = th * 0.22;
    const char* labels[2][4] = {{"DRAWN", "DATE", "SCALE", "SIZE"}, {"CHECKED", "DATE", "SHEET", "WEIGHT"}};
    double split[5] = {0, 0.34, 0.58, 0.78, 1.0};
    for (int i = 1; i < 4; ++i) split[i] += rng.Uniform(-0.03, 0.03);
    for (int r = 0; r < 2; ++r) {
        const double y0 = tb.y0 + rowH * r;
        m_c.Line({tb.x0, y0 + rowH}, {tb.x1, y0 + rowH}, kMedium);
        for (int i = 0; i < 4; ++i) {
            const Box cell{tb.x0 + tw * split[i], y0, tb.x0 + tw * split[i + 1], y0 + rowH};
            if (i > 0) m_c.Line({cell.x0, cell.y0}, {cell.x0, cell.y1}, kMedium);
            std::string value;
            switch (i) {
                case 0:
                    value = rng.Pick(kNames);
                    break;
                case 1:
                    value = Date(rng);
                    break;
                case 2:
                    if (r == 0) {
                        value = "1:" + Number(rng.Pick(std::array{1, 2, 5, 10, 20}));
                    } else {
                        const int sheet = rng.Int(1, 3);
                        value = Number(sheet) + "/" + Number(rng.Int(3, 6));
                    }
                    break;
                default:
                    value = r == 0 ? std::string(rng.Pick(std::array{"A0", "A1", "A2", "A3"}))
                                   : Number(rng.Int(1, 900)) + " KG";
                    break;
            }
            CellText(cell, labels[r][i], value, m_text);
        }
    }
    const double y2 = tb.y0 + 2 * rowH;
    const double xs = tb.x0 + tw * rng.Uniform(0.55, 0.62);
    m_c.Line({xs, y2}, {xs, tb.y1}, kMedium);
    const double ym = (y2 + tb.y1) / 2;
    m_c.Line({xs, ym}, {tb.x1, ym}, kMedium);

    const Box titleCell{tb.x0, y2, xs, tb.y1};
    const double lh = std::min(1.8, titleCell.H() * 0.1);
    m_c.Text({titleCell.x0 + 1, titleCell.y0 + 1}, "TITLE", lh);
    const double half = (titleCell.H() - lh - 2) / 2;
    FitText({titleCell.x0 + 1, titleCell.y0 + lh + 2, titleCell.x1 - 1, titleCell.y0 + lh + 2 + half}, PartName(rng),
            7.0, true);
    FitText({titleCell.x0 + 1, titleCell.y0 + lh + 2 + half, titleCell.x1 - 1, titleCell.y1 - 1},
            rng.Chance(0.5) ? "ASSEMBLY" : "DETAILS", 5.0, true);
    const std::string number = Code(rng, 'D');
    CellText({xs, y2, tb.x1, ym}, "DWG NO", number + "-" + Number(rng.Int(1, 99)), 5.0);
    const double xr = xs + (tb.x1 - xs) * 0.4;
    m_c.Line({xr, ym}, {xr, tb.y1}, kMedium);
    CellText({xs, ym, xr, tb.y1}, "REV", std::string(1, static_cast<char>('A' + rng.Int(0, 7))), 5.0);
    CellText({xr, ym, tb.x1, tb.y1}, "MATERIAL", std::string(rng.Pick(kMaterials)), m_text);
    return tb;
}

void Layout::PartsList(const Box& frame, const Box& title) {
    Rng rng = m_rng.Fork();
    const double rowH = m_text >= 3.5 ? 7 : 6;
    const int fit = static_cast<int>((title.y0 - frame.y0) * 0.4 / rowH) - 1;
    const int rows = std::min(rng.Int(3, 9), fit);
    if (rows < 1) return;
    const Box list{title.x0, title.y0 - (rows + 1) * rowH, title.x1, title.y0};
    m_reserved.push_back({list.x0 - 4, list.y0 - 4, list.x1, list.y1});
    m_c.Line({list.x0, list.y1}, {list.x0, list.y0}, kThick);
    m_c.Line({list.x0, list.y0}, {list.x1, list.y0}, kThick);
    const double split[6] = {0, 0.08, 0.16, 0.4, 0.78, 1.0};
    for (int i = 1; i < 5; ++i) {
        const double x = list.x0 + list.W() * split[i];
        m_c.Line({x, list.y0}, {x, list.y1}, kMedium);
    }
    // Header next to the title block, items upwards from it.
    const char* header[5] = {"ITEM", "QTY", "PART NO", "DESCRIPTION", "MATERIAL"};
    for (int r = 0; r <= rows; ++r) {
        const double y1 = list.y1 - r * rowH;
        if (r > 0) m_c.Line({list.x0, y1}, {list.x1, y1}, r == 1 ? kThick : kThin);
        for (int i = 0; i < 5; ++i) {
            const Box cell{list.x0 + list.W() * split[i], y1 - rowH, list.x0 + list.W() * split[i + 1], y1};
            std::string text;
            if (r == 0) {
                text = header[i];
            } else {
                switch (i) {
                    case 0:
                        text = Number(r);
                        break;
                    case 1:
                        text = Number(rng.Int(1, 24));
                        break;
                    case 2:
                        text = Code(rng, 'P');
                        break;
                    case 3:
                        text = PartName(rng);
                        break;
                    default:
                        text = rng.Pick(kMaterials);
                        break;
                }
            }
            FitText(cell, text, r == 0 ? m_text * 0.8 : m_text, i < 2);
        }
    }
}

void Layout::RevisionTable(const Box& frame) {
    Rng rng = m_rng.Fork();
    if (frame.W() < 250 || frame.H() < 180) return;
    const double rowH = m_text >= 3.5 ? 7 : 6;
    const int rows = rng.Int(1, 4);
    const double tw = std::min(180.0, frame.W() * 0.45);
    const Box table{frame.x1 - tw, frame.y0, frame.x1, frame.y0 + (rows + 1) * rowH};
    m_reserved.push_back({table.x0 - 4, table.y0, table.x1, table.y1 + 4});
    m_c.Line({table.x0, table.y0}, {table.x0, table.y1}, kThick);
    m_c.Line({table.x0, table.y1}, {table.x1, table.y1}, kThick);
    const double split[5] = {0, 0.1, 0.66, 0.84, 1.0};
    for (int i = 1; i < 4; ++i) {
        const double x = table.x0 + tw * split[i];
        m_c.Line({x, table.y0}, {x, table.y1}, kMedium);
    }
    const char* header[4] = {"REV", "DESCRIPTION", "DATE", "APPD"};
    for (int r = 0; r <= rows; ++r) {
        const double y0 = table.y0 + r * rowH;
        if (r > 0) m_c.Line({table.x0, y0}, {table.x1, y0}, r == 1 ? kThick : kThin);
        for (int i = 0; i < 4; ++i) {
            const Box cell{table.x0 + tw * split[i], y0, table.x0 + tw * split[i + 1], y0 + rowH};
            std::string text;
            if (r == 0) {
                text = header[i];
            } else {
                switch (i) {
                    case 0:
                        text = std::string(1, static_cast<char>('A' + r - 1));
                        break;
                    case 1: {
                        text = rng.Pick(std::array{"REVISED", "ADDED", "CHANGED", "REDRAWN", "UPDATED"});
                        text += ' ';
                        text += rng.Pick(kNoteWords);
                        text += ' ';
                        text += rng.Pick(kNoteWords);
                        break;
                    }
                    case 2:
                        text = Date(rng);
                        break;
                    default:
                        text = rng.Pick(kNames);
                        break;
                }
            }
            FitText(cell, text, r == 0 ? m_text * 0.8 : m_text, i != 1);
        }
    }
}

void Layout::Views(const Box& area) {
    Rng rng = m_rng.Fork();
    int nc = std::max(1, static_cast<int>(std::floor(area.W() / 190 + 0.5)));
    int nr = std::max(1, static_cast<int>(std::floor(area.H() / 170 + 0.5)));
    // Absurdly large sheets get bigger views rather than unbounded work.
    while (static_cast<long long>(nc) * nr > kMaxViews) {
        nc = std::max(1, nc * 3 / 4);
        nr = std::max(1, nr * 3 / 4);
    }
    const double cw = area.W() / nc, ch = area.H() / nr;
    for (int r = 0; r < nr; ++r) {
        for (int col = 0; col < nc; ++col) {
            Rng cellRng = rng.Fork();
            Box cell{area.x0 + col * cw, area.y0 + r * ch, area.x0 + (col + 1) * cw, area.y0 + (r + 1) * ch};
            // Keep clear of the tables: cut the cell to the larger free part.
            for (const Box& res : m_reserved) {
                if (!cell.Intersects(res)) continue;
                const Box above{cell.x0, cell.y0, cell.x1, std::min(cell.y1, res.y0)};
                const Box below{cell.x0, std::max(cell.y0, res.y1), cell.x1, cell.y1};
                const Box left{cell.x0, cell.y0, std::min(cell.x1, res.x0), cell.y1};
                Box best = above;
                for (const Box& b : {below, left}) {
                    if (!b.Empty() && (best.Empty() || b.W() * b.H() > best.W() * best.H())) best = b;
                }
                cell = best;
            }
            if (cell.Empty() || cell.W() < 45 || cell.H() < 40) continue;
            const bool notesCorner = r == nr - 1 && col == 0 && nr * nc > 1;
            const double pick = cellRng.Uniform();
            if (notesCorner) {
                NotesBlock(cellRng, cell, true);
            } else if (pick < 0.5) {
                PartView(cellRng, cell);
            } else if (pick < 0.68) {
                SectionView(cellRng, cell);
            } else if (pick < 0.86) {
                FlangeView(cellRng, cell);
            } else {
                NotesBlock(cellRng, cell, cellRng.Chance(0.5));
            }
        }
    }
    // Some view boundaries drawn as long separating lines.
    for (int col = 1; col < nc; ++col) {
        if (rng.Chance(0.4)) {
            const double x = area.x0 + col * cw;
            AxisLine({x, area.y0}, {x, area.y1}, rng.Pick(std::array{kMedium, kThick, kBorder}), {});
        }
    }
    for (int r = 1; r < nr; ++r) {
        if (rng.Chance(0.4)) {
            const double y = area.y0 + r * ch;
            AxisLine({area.x0, y}, {area.x1, y}, rng.Pick(std::array{kMedium, kThick, kBorder}), {});
        }
    }
}

void Layout::HorizontalDimension(Rng& rng, Point a, Point b, double lineY) {
    if (a.x > b.x) std::swap(a, b);
    const double sign = lineY > a.y ? 1 : -1;
    m_c.Line({a.x, a.y + sign * 1}, {a.x, lineY + sign * 2}, kThin, false);
    m_c.Line({b.x, b.y + sign * 1}, {b.x, lineY + sign * 2}, kThin, false);
    const double len = b.x - a.x;
    const std::string text = Measure(rng, len);
    const double tw = Canvas::TextWidth(text, m_text);
    if (len > 2.5 * m_arrow) {
        m_c.Line({a.x, lineY}, {b.x, lineY}, kThin, false);
        m_c.Arrow({a.x, lineY}, {-1, 0}, m_arrow);
        m_c.Arrow({b.x, lineY}, {1, 0}, m_arrow);
    } else {
        m_c.Line({a.x - 2 * m_arrow, lineY}, {b.x + 2 * m_arrow, lineY}, kThin, false);
        m_c.Arrow({a.x, lineY}, {1, 0}, m_arrow);
        m_c.Arrow({b.x, lineY}, {-1, 0}, m_arrow);
    }
    const double tx = tw + 2 < len ? (a.x + b.x - tw) / 2 : b.x + 2 * m_arrow + 1;
    m_c.Text({tx, lineY - 1 - m_text}, text, m_text);
}

void Layout::VerticalDimension(Rng& rng, Point a, Point b, double lineX) {
    if (a.y > b.y) std::swap(a, b);
    const double sign = lineX > a.x ? 1 : -1;
    m_c.Line({a.x + sign * 1, a.y}, {lineX + sign * 2, a.y}, kThin, false);
    m_c.Line({b.x + sign * 1, b.y}, {lineX + sign * 2, b.y}, kThin, false);
    const double len = b.y - a.y;
    const std::string text = Measure(rng, len);
    const double tw = Canvas::TextWidth(text, m_text);
    if (len > 2.5 * m_arrow) {
        m_c.Line({lineX, a.y}, {lineX, b.y}, kThin, false);
        m_c.Arrow({lineX, a.y}, {0, -1}, m_arrow);
        m_c.Arrow({lineX, b.y}, {0, 1}, m_arrow);
    } else {
        m_c.Line({lineX, a.y - 2 * m_arrow}, {lineX, b.y + 2 * m_arrow}, kThin, false);
        m_c.Arrow({lineX, a.y}, {0, 1}, m_arrow);
        m_c.Arrow({lineX, b.y}, {0, -1}, m_arrow);
    }
    // Read from the right, as drawings do: baseline towards the line.
    const double ty = tw + 2 < len ? (a.y + b.y + tw) / 2 : a.y - 2 * m_arrow - 1;
    m_c.Text({lineX - 1 - m_text, ty}, text, m_text, TextDirection::Up);
}

void Layout::Leader(Point on, Point dir, std::string_view text) {
    const Point knee{on.x + dir.x * 9, on.y + dir.y * 9};
    const double shoulder = dir.x >= 0 ? 4 : -4;
    const Point end{knee.x + shoulder, knee.y};
    m_c.Line(on, knee, kThin, false);
    m_c.Line(knee, end, kThin, false);
    m_c.Arrow(on, {-dir.x, -dir.y}, m_arrow);
    const double tw = Canvas::TextWidth(text, m_text);
    const double tx = shoulder > 0 ? end.x + 1 : end.x - 1 - tw;
    m_c.Text({tx, end.y - m_text / 2}, text, m_text);
}

void Layout::Balloon(Rng& rng, Point on, Point dir, int item) {
    const double r = m_text * 1.6;
    const double len = rng.Uniform(10, 18);
    const Point centre{on.x + dir.x * (len + r), on.y + dir.y * (len + r)};
    m_c.Line(on, {on.x + dir.x * len, on.y + dir.y * len}, kThin, false);
    m_c.Circle(on, 0.6, 1.2);  // a dot where the leader touches the part
    m_c.Circle(centre, r, kThin);
    const std::string text = Number(item);
    m_c.Text({centre.x - Canvas::TextWidth(text, m_text) / 2, centre.y - m_text / 2}, text, m_text);
}

void Layout::PartView(Rng& rng, const Box& cell) {
    const Box inner{cell.x0 + 22, cell.y0 + 14, cell.x1 - 10, cell.y1 - 24};
    if (inner.W() < 20 || inner.H() < 15) return;
    const double bw = inner.W() * rng.Uniform(0.5, 0.9);
    const double bh = inner.H() * rng.Uniform(0.45, 0.9);
    const double bx = inner.x0 + rng.Uniform(0, inner.W() - bw);
    const double by = inner.y0 + rng.Uniform(0, inner.H() - bh);
    const Box body{bx, by, bx + bw, by + bh};
    const double small = std::min(bw, bh);

    // Corners: sharp, chamfered or filleted.
    double cut[4];
    int kind[4];
    for (int i = 0; i < 4; ++i) {
        kind[i] = rng.Int(0, 2);
        cut[i] = kind[i] == 0 ? 0 : rng.Uniform(2, std::max(2.0, small * 0.18));
    }
    const Point corner[4] = {{body.x0, body.y0}, {body.x1, body.y0}, {body.x1, body.y1}, {body.x0, body.y1}};
    const Point inward[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    m_c.Line({body.x0 + cut[0], body.y0}, {body.x1 - cut[1], body.y0}, kThick);
    m_c.Line({body.x1, body.y0 + cut[1]}, {body.x1, body.y1 - cut[2]}, kThick);
    m_c.Line({body.x1 - cut[2], body.y1}, {body.x0 + cut[3], body.y1}, kThick);
    m_c.Line({body.x0, body.y1 - cut[3]}, {body.x0, body.y0 + cut[0]}, kThick);
    for (int i = 0; i < 4; ++i) {
        const Point c = corner[i];
        const double s = cut[i];
        if (kind[i] == 1) {
            m_c.Line({c.x + inward[i].x * s, c.y}, {c.x, c.y + inward[i].y * s}, kThick);
        } else if (kind[i] == 2) {
            const Point centre{c.x + inward[i].x * s, c.y + inward[i].y * s};
            const double start = kPi + i * kPi / 2;  // left, up, right, down, clockwise
            m_c.Arc(centre, s, start, start + kPi / 2, kThick);
        }
    }

    std::vector<Box> used;
    // A sectioned strip along one end.
    if (rng.Chance(0.45) && bw > 30) {
        const double sw = bw * rng.Uniform(0.18, 0.35);
        const bool leftEnd = rng.Chance(0.5);
        const double x0 = leftEnd ? body.x0 + cut[0] + 1 : body.x1 - sw;
        const double x1 = leftEnd ? body.x0 + sw : body.x1 - cut[1] - 1;
        const Box strip{x0, body.y0 + std::max(cut[0], cut[1]) + 1, x1, body.y1 - std::max(cut[2], cut[3]) - 1};
        if (!strip.Empty()) {
            const Point region[] = {
                {strip.x0, strip.y0}, {strip.x1, strip.y0}, {strip.x1, strip.y1}, {strip.x0, strip.y1}};
            const double spacing = rng.Uniform(2.5, 4);
            m_c.Hatch(region, spacing, kThin, rng.Chance(0.5) ? 1 : -1);
            const double edge = leftEnd ? body.x0 + sw : body.x1 - sw;
            m_c.Line({edge, body.y0}, {edge, body.y1}, kThick);
            used.push_back(strip.Inset(-3));
        }
    }
    // A shoulder or step line across the part.
    if (rng.Chance(0.4)) {
        const double x = body.x0 + bw * rng.Uniform(0.3, 0.7);
        if (std::none_of(used.begin(), used.end(), [&](const Box& b) { return x > b.x0 && x < b.x1; })) {
            m_c.Line({x, body.y0}, {x, body.y1}, kThick);
        }
    }
    // Hidden pocket.
    if (rng.Chance(0.4)) {
        const double pw = bw * rng.Uniform(0.15, 0.3), ph = bh * rng.Uniform(0.2, 0.4);
        const double px = body.x0 + rng.Uniform(5, std::max(5.0, bw - pw - 5));
        const double py = body.y0 + rng.Uniform(5, std::max(5.0, bh - ph - 5));
        const Box p{px, py, px + pw, py + ph};
        if (std::none_of(used.begin(), used.end(), [&](const Box& b) { return b.Intersects(p); }) && p.x1 < body.x1 &&
            p.y1 < body.y1) {
            m_c.DashedLine({p.x0, p.y0}, {p.x1, p.y0}, kMedium, kHiddenLine);
            m_c.DashedLine({p.x1, p.y0}, {p.x1, p.y1}, kMedium, kHiddenLine);
            m_c.DashedLine({p.x1, p.y1}, {p.x0, p.y1}, kMedium, kHiddenLine);
            m_c.DashedLine({p.x0, p.y1}, {p.x0, p.y0}, kMedium, kHiddenLine);
            used.push_back(p.Inset(-2));
        }
    }
    // Holes with centre lines, and a slot.
    const int holes = rng.Int(1, 5);
    bool labelled = false;
    for (int i = 0; i < holes; ++i) {
        const double r = rng.Uniform(2.5, std::max(2.5, small * 0.12));
        for (int attempt = 0; attempt < 12; ++attempt) {
            const Point c{rng.Uniform(body.x0 + r + 4, body.x1 - r - 4), rng.Uniform(body.y0 + r + 4, body.y1 - r - 4)};
            const Box hb{c.x - r - 4, c.y - r - 4, c.x + r + 4, c.y + r + 4};
            if (!body.Contains({hb.x0, hb.y0}) || !body.Contains({hb.x1, hb.y1})) continue;
            if (std::any_of(used.begin(), used.end(), [&](const Box& b) { return b.Intersects(hb); })) continue;
            used.push_back(hb);
            m_c.Circle(c, r, kThick);
            // A tapped hole: the thread's major diameter as a thin three-quarter arc.
            if (rng.Chance(0.4)) m_c.Arc(c, r * 1.2, 0, 1.5 * kPi, kThin);
            m_c.DashedLine({c.x - r - 3, c.y}, {c.x + r + 3, c.y}, kThin, kCentreLine);
            m_c.DashedLine({c.x, c.y - r - 3}, {c.x, c.y + r + 3}, kThin, kCentreLine);
            if (!labelled) {
                labelled = true;
                const Point dir{0.70710678118654752, -0.70710678118654752};
                std::string text = holes > 1 && rng.Chance(0.5) ? Number(holes) + "X @" : "@";
                text += Measure(rng, 2 * r);
                if (rng.Chance(0.4)) text += " THRU";
                Leader({c.x + r * dir.x, c.y + r * dir.y}, dir, text);
                HorizontalDimension(rng, {body.x0, body.y0}, {c.x, c.y}, body.y0 - 7);
            }
            break;
        }
    }
    if (rng.Chance(0.35)) {
        const double rs = rng.Uniform(2, std::max(2.0, small * 0.08));
        const double len = rng.Uniform(rs * 2, std::max(rs * 2, bw * 0.3));
        const Point c{rng.Uniform(body.x0 + len / 2 + rs + 4, body.x1 - len / 2 - rs - 4),
                      rng.Uniform(body.y0 + rs + 4, body.y1 - rs - 4)};
        const Box sb{c.x - len / 2 - rs - 3, c.y - rs - 3, c.x + len / 2 + rs + 3, c.y + rs + 3};
        if (body.Contains({sb.x0, sb.y0}) && body.Contains({sb.x1, sb.y1}) &&
            std::none_of(used.begin(), used.end(), [&](const Box& b) { return b.Intersects(sb); })) {
            m_c.Line({c.x - len / 2, c.y - rs}, {c.x + len / 2, c.y - rs}, kThick, false);
            m_c.Line({c.x - len / 2, c.y + rs}, {c.x + len / 2, c.y + rs}, kThick, false);
            m_c.Arc({c.x + len / 2, c.y}, rs, -kPi / 2, kPi / 2, kThick);
            m_c.Arc({c.x - len / 2, c.y}, rs, kPi / 2, 3 * kPi / 2, kThick);
            m_c.DashedLine({c.x - len / 2 - rs - 3, c.y}, {c.x + len / 2 + rs + 3, c.y}, kThin, kCentreLine);
        }
    }
    if (rng.Chance(0.5)) {
        const double y = body.y0 + bh / 2;
        m_c.DashedLine({body.x0 - 5, y}, {body.x1 + 5, y}, kThin, kCentreLine);
    }

    HorizontalDimension(rng, {body.x0, body.y1}, {body.x1, body.y1}, body.y1 + 10);
    VerticalDimension(rng, {body.x0, body.y0}, {body.x0, body.y1}, body.x0 - 10);
    if (rng.Chance(0.5)) Balloon(rng, {body.x1, body.y0 + bh * 0.3}, {0.8, -0.6}, rng.Int(1, 9));
    if (rng.Chance(0.6)) {
        std::string label = rng.Chance(0.5) ? "VIEW " : "DETAIL ";
        label += static_cast<char>('A' + rng.Int(0, 11));
        if (rng.Chance(0.5)) {
            const int model = rng.Int(1, 5);
            label += "  SCALE " + Number(model) + ":" + Number(rng.Int(1, 5));
        }
        const double h = m_text * 1.4;
        m_c.Text({(cell.x0 + cell.x1 - Canvas::TextWidth(label, h)) / 2, cell.y1 - h - 2}, label, h);
    }
}

void Layout::SectionView(Rng& rng, const Box& cell) {
    const Box inner{cell.x0 + 22, cell.y0 + 10, cell.x1 - 10, cell.y1 - 30};
    if (inner.W() < 30 || inner.H() < 20) return;
    const double w = inner.W() * rng.Uniform(0.55, 0.9), h = inner.H() * rng.Uniform(0.5, 0.9);
    const double x0 = inner.x0 + rng.Uniform(0, inner.W() - w), y0 = inner.y0 + rng.Uniform(0, inner.H() - h);
    const double x1 = x0 + w, y1 = y0 + h;
    // Two parts meeting on a slanted joint, hatched in opposite directions.
    const double xs = x0 + w * rng.Uniform(0.35, 0.65);
    const double slant = w * rng.Uniform(-0.12, 0.12);
    const double c = std::min(w, h) * rng.Uniform(0.05, 0.15);
    const Point left[] = {{x0, y0 + c}, {x0 + c, y0}, {xs + slant, y0}, {xs - slant, y1}, {x0, y1}};
    const Point right[] = {{xs + slant, y0}, {x1, y0}, {x1, y1 - c}, {x1 - c, y1}, {xs - slant, y1}};
    const double spacing = rng.Uniform(2.0, 3.5);
    m_c.Hatch(left, spacing, kThin, 1);
    m_c.Hatch(right, spacing * rng.Uniform(0.7, 1.3), kThin, -1);
    for (const auto* poly : {&left, &right}) {
        for (std::size_t i = 0; i < 5; ++i) m_c.Line((*poly)[i], (*poly)[(i + 1) % 5], kThick);
    }
    HorizontalDimension(rng, {x0, y1}, {x1, y1}, y1 + 10);
    VerticalDimension(rng, {x0, y0 + c}, {x0, y1}, x0 - 10);
    std::string label = "SECTION ";
    const char letter = static_cast<char>('A' + rng.Int(0, 11));
    label += letter;
    label += '-';
    label += letter;
    const double th = m_text * 1.4;
    m_c.Text({(cell.x0 + cell.x1 - Canvas::TextWidth(label, th)) / 2, cell.y1 - th - 4}, label, th);
}

void Layout::FlangeView(Rng& rng, const Box& cell) {
    const double room = std::min(cell.W() - 30, cell.H() - 34) / 2;
    if (room < 12) return;
    const double r = room * rng.Uniform(0.65, 0.95);
    const Point c{(cell.x0 + cell.x1) / 2 + rng.Uniform(-4, 4), cell.y0 + 18 + room};
    const double bore = r * rng.Uniform(0.25, 0.45);
    const double pitch = (r + bore) / 2;
    const int holes = rng.Pick(std::array{3, 4, 6, 8, 12});
    const double hr = std::min((r - bore) / 5, kPi * pitch / holes / 2.5);
    m_c.Circle(c, r, kThick);
    m_c.Circle(c, bore, kThick);
    if (rng.Chance(0.5)) m_c.Circle(c, bore + 1.5, kThin);  // chamfer edge
    m_c.DashedCircle(c, pitch, kThin, kCentreLine);
    m_c.DashedLine({c.x - r - 5, c.y}, {c.x + r + 5, c.y}, kThin, kCentreLine);
    m_c.DashedLine({c.x, c.y - r - 5}, {c.x, c.y + r + 5}, kThin, kCentreLine);
    const double phase = rng.Chance(0.5) ? 0 : kPi / holes;
    for (int i = 0; i < holes; ++i) {
        double s, co;
        SinCos(phase + 2 * kPi * i / holes, s, co);
        const Point h{c.x + pitch * co, c.y + pitch * s};
        m_c.Circle(h, hr, kThick);
        m_c.Line({h.x - hr - 1.5, h.y}, {h.x + hr + 1.5, h.y}, kThin, false);
        m_c.Line({h.x, h.y - hr - 1.5}, {h.x, h.y + hr + 1.5}, kThin, false);
    }
    const Point dir{-0.70710678118654752, 0.70710678118654752};
    Leader({c.x + r * dir.x, c.y + r * dir.y}, dir, Number(holes) + "X @" + Measure(rng, 2 * hr) + " EQ SP");
    HorizontalDimension(rng, {c.x - r, c.y}, {c.x + r, c.y}, c.y - r - 8);
    // Part of the rim sectioned, as in a half section.
    if (rng.Chance(0.4)) {
        const Point region[] = {
            {c.x + bore, c.y - 1.5}, {c.x + r * 0.7, c.y - 1.5}, {c.x + r * 0.7, c.y + 1.5}, {c.x + bore, c.y + 1.5}};
        m_c.Hatch(region, 1.5, kThin, 1);
    }
}

void Layout::NotesBlock(Rng& rng, const Box& cell, bool heading) {
    const double h = m_text;
    const double lineStep = h * 1.7;
    const double x0 = cell.x0 + 4;
    const double maxWidth = cell.W() - 8;
    double y = cell.y0 + 4;
    if (heading) {
        m_c.Text({x0, y}, "NOTES:", h * 1.4);
        y += h * 1.4 * 2;
    }
    const int notes = rng.Int(3, 12);
    for (int n = 1; n <= notes; ++n) {
        const std::string number = Number(n) + ". ";
        const double indent = Canvas::TextWidth("00. ", h);
        if (y + h > cell.y1 - 2) return;
        m_c.Text({x0, y}, number, h);
        int words = rng.Int(6, 32);
        std::string line;
        while (words-- > 0) {
            const std::string_view word = rng.Pick(kNoteWords);
            std::string next = line.empty() ? std::string(word) : line + " " + std::string(word);
            if (Canvas::TextWidth(next, h) > maxWidth - indent && !line.empty()) {
                m_c.Text({x0 + indent, y}, line, h);
                y += lineStep;
                if (y + h > cell.y1 - 2) return;
                next = std::string(word);
            }
            line = std::move(next);
        }
        if (!line.empty()) m_c.Text({x0 + indent, y}, line, h);
        y += lineStep * rng.Uniform(1.0, 1.4);
    }
}

bool Layout::Clear(Point a, Point b) const {
    for (int i = 0; i <= 64; ++i) {
        const Point p{a.x + (b.x - a.x) * i / 64, a.y + (b.y - a.y) * i / 64};
        for (const Box& r : m_reserved) {
            if (r.Contains(p)) return false;
        }
    }
    return true;
}

// Horizontal or vertical line, broken where it would cross a table.
void Layout::AxisLine(Point a, Point b, double width, std::span<const double> pattern) {
    const bool across = a.y == b.y;
    double lo = across ? std::min(a.x, b.x) : std::min(a.y, b.y);
    const double hi = across ? std::max(a.x, b.x) : std::max(a.y, b.y);
    const double at = across ? a.y : a.x;
    std::vector<std::pair<double, double>> gaps;
    for (const Box& r : m_reserved) {
        if (across ? (at >= r.y0 && at <= r.y1) : (at >= r.x0 && at <= r.x1)) {
            gaps.emplace_back(across ? r.x0 : r.y0, across ? r.x1 : r.y1);
        }
    }
    std::sort(gaps.begin(), gaps.end());
    auto draw = [&](double s, double e) {
        if (e - s < 1) return;
        const Point p = across ? Point{s, at} : Point{at, s};
        const Point q = across ? Point{e, at} : Point{at, e};
        if (pattern.empty()) {
            m_c.Line(p, q, width);
        } else {
            m_c.DashedLine(p, q, width, pattern);
        }
    };
    for (const auto& [g0, g1] : gaps) {
        if (g1 <= lo) continue;
        if (g0 >= hi) break;
        draw(lo, std::min(g0, hi));
        lo = std::max(lo, g1);
    }
    if (lo < hi) draw(lo, hi);
}

void Layout::LongLines(Rng& rng, const Box& area) {
    constexpr double kWeights[] = {kThin, kMedium, kThick, kBorder, 1.0};
    const int horizontal = rng.Int(1, 3), vertical = rng.Int(1, 3), diagonal = rng.Int(2, 4);
    for (int i = 0; i < horizontal; ++i) {
        const double y = rng.Uniform(area.y0, area.y1);
        const double x0 = area.x0 + area.W() * rng.Uniform(0, 0.3), x1 = area.x1 - area.W() * rng.Uniform(0, 0.3);
        const double weight = rng.Pick(kWeights);
        AxisLine({x0, y}, {x1, y}, weight, rng.Chance(0.25) ? kPhantomLine : std::span<const double>());
    }
    for (int i = 0; i < vertical; ++i) {
        const double x = rng.Uniform(area.x0, area.x1);
        const double y0 = area.y0 + area.H() * rng.Uniform(0, 0.3), y1 = area.y1 - area.H() * rng.Uniform(0, 0.3);
        const double weight = rng.Pick(kWeights);
        AxisLine({x, y0}, {x, y1}, weight, rng.Chance(0.25) ? kPhantomLine : std::span<const double>());
    }
    const double diag = std::hypot(area.W(), area.H());
    for (int i = 0; i < diagonal; ++i) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const Point a{rng.Uniform(area.x0, area.x1), rng.Uniform(area.y0, area.y1)};
            const Point b{rng.Uniform(area.x0, area.x1), rng.Uniform(area.y0, area.y1)};
            if (std::hypot(b.x - a.x, b.y - a.y) < diag * 0.35 || !Clear(a, b)) continue;
            m_c.Line(a, b, rng.Pick(kWeights));
            break;
        }
    }
}

void Layout::Specks(Rng& rng) {
    Scene& scene = m_c.scene();
    const double inches = m_c.WidthMm() * m_c.HeightMm() / (25.4 * 25.4);
    const double pixels = static_cast<double>(scene.Width()) * scene.Height();
    // A few per square inch, but never a grey page at very low resolutions.
    const double count = std::min({inches * rng.Uniform(0.5, 2.0), pixels / 4000, 2e6});
    const long long n = static_cast<long long>(count);
    for (long long i = 0; i < n; ++i) {
        const long long x = rng.Int(0, scene.Width() - 1), y = rng.Int(0, scene.Height() - 1);
        const int size = rng.Chance(0.3) ? 2 : 1;
        scene.AddRect(x, y, x + size, y + size);
    }
}

}  // namespace

void LayOutDrawing(Canvas& canvas, std::uint32_t seed) {
    Layout layout(canvas, seed);
    layout.Run();
}

}  // namespace drawgen::detail
