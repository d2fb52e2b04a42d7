#include "twain/sources/sane/sane_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace vyrsane {

namespace {

constexpr std::size_t kDescriptionIndent = 8;
// scanimage's lines: the first of 78 columns, the others of 79.
constexpr std::size_t kFirstLineWidth = 78;
constexpr std::size_t kLineWidth = 79;

const char* UnitName(SANE_Unit unit) {
    switch (unit) {
        case SANE_UNIT_PIXEL:
            return "pel";
        case SANE_UNIT_BIT:
            return "bit";
        case SANE_UNIT_MM:
            return "mm";
        case SANE_UNIT_DPI:
            return "dpi";
        case SANE_UNIT_PERCENT:
            return "%";
        case SANE_UNIT_MICROSECOND:
            return "us";
        default:
            return "";
    }
}

std::string Word(const SANE_Option_Descriptor& d, SANE_Word w) {
    char text[32];
    if (d.type == SANE_TYPE_FIXED)
        std::snprintf(text, sizeof text, "%g", SANE_UNFIX(w));
    else
        std::snprintf(text, sizeof text, "%d", w);
    return text;
}

bool IsVector(const SANE_Option_Descriptor& d) {
    return (d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED || d.type == SANE_TYPE_BOOL) &&
           d.size > int{sizeof(SANE_Word)};
}

// The scan area's corners go by the short names, the bottom-right one as
// the width and height from the top-left.
struct AreaName {
    const char* option;
    const char* shortName;
    const char* origin;       // the corner a width or height counts from
    const char* description;  // a width's or height's own, else the device's
};
constexpr AreaName kArea[] = {{SANE_NAME_SCAN_TL_X, "-l", nullptr, nullptr},
                              {SANE_NAME_SCAN_TL_Y, "-t", nullptr, nullptr},
                              {SANE_NAME_SCAN_BR_X, "-x", SANE_NAME_SCAN_TL_X, "Width of scan-area."},
                              {SANE_NAME_SCAN_BR_Y, "-y", SANE_NAME_SCAN_TL_Y, "Height of scan-area."}};

const AreaName* AreaOf(const char* name) {
    for (const AreaName& a : kArea)
        if (std::strcmp(a.option, name) == 0) return &a;
    return nullptr;
}

class Lister {
public:
    explicit Lister(const Device& device) : m_device(device) {}

    std::string Option(int index) {
        const SANE_Option_Descriptor* d = m_device.DescriptorAt(index);
        if (d == nullptr) return {};
        if (d->type == SANE_TYPE_GROUP) return "  " + std::string(d->title != nullptr ? d->title : "") + ":\n";
        if (d->name == nullptr || d->name[0] == '\0') return {};
        const AreaName* area = AreaOf(d->name);
        // A width or height: the corner it counts from, as it stands.
        std::optional<SANE_Word> origin;
        if (area != nullptr && area->origin != nullptr) origin = m_device.GetWord(area->origin);
        const SANE_Word offset = origin.value_or(0);
        std::string line = "    " + (area != nullptr ? std::string(area->shortName) : "--" + std::string(d->name));
        line += Constraint(*d, offset);
        const bool active = SANE_OPTION_IS_ACTIVE(d->cap);
        if (active && !IsVector(*d))
            if (const std::optional<std::string> value = Value(index, *d, offset)) line += " [" + *value + "]";
        if (!active)
            line += " [inactive]";
        else if ((d->cap & SANE_CAP_HARD_SELECT) != 0)
            line += " [hardware]";
        else if ((d->cap & SANE_CAP_SOFT_SELECT) == 0)
            line += " [read-only]";
        else if ((d->cap & SANE_CAP_ADVANCED) != 0)
            line += " [advanced]";
        const char* description = area != nullptr && area->description != nullptr ? area->description : d->desc;
        return line + "\n" + Description(description != nullptr ? description : "");
    }

private:
    static std::string Constraint(const SANE_Option_Descriptor& d, SANE_Word offset) {
        if (d.type == SANE_TYPE_BOOL) return (d.cap & SANE_CAP_AUTOMATIC) != 0 ? "[=(auto|yes|no)]" : "[=(yes|no)]";
        if (d.type == SANE_TYPE_BUTTON) return {};
        const std::string vector = IsVector(d) ? ",..." : "";
        switch (d.constraint_type) {
            case SANE_CONSTRAINT_RANGE: {
                if (d.constraint.range == nullptr) break;
                const SANE_Range& r = *d.constraint.range;
                std::string text = " " + Word(d, r.min) + ".." + Word(d, r.max - offset) + UnitName(d.unit) + vector;
                if (r.quant != 0) text += " (in steps of " + Word(d, r.quant) + ")";
                return text;
            }
            case SANE_CONSTRAINT_WORD_LIST: {
                if (d.constraint.word_list == nullptr) break;
                std::string text;
                // The first word is the count; a device is not trusted to keep it small.
                const SANE_Int n = std::min<SANE_Int>(d.constraint.word_list[0], 4096);
                for (SANE_Int i = 1; i <= n; ++i) text += (i == 1 ? " " : "|") + Word(d, d.constraint.word_list[i]);
                return text + UnitName(d.unit) + vector;
            }
            case SANE_CONSTRAINT_STRING_LIST: {
                if (d.constraint.string_list == nullptr) break;
                std::string text;
                for (int i = 0; d.constraint.string_list[i] != nullptr && i < 4096; ++i)
                    text += (i == 0 ? " " : "|") + std::string(d.constraint.string_list[i]);
                return text;
            }
            default:
                break;
        }
        switch (d.type) {
            case SANE_TYPE_INT:
                return " <int>" + vector;
            case SANE_TYPE_FIXED:
                return " <float>" + vector;
            default:
                return " <string>";
        }
    }

    std::optional<std::string> Value(int index, const SANE_Option_Descriptor& d, SANE_Word offset) const {
        if (d.type == SANE_TYPE_STRING) return m_device.TextAt(index);
        if (d.type == SANE_TYPE_BUTTON) return std::nullopt;
        const auto words = m_device.WordsAt(index);
        if (!words || words->empty()) return std::nullopt;
        if (d.type == SANE_TYPE_BOOL) return std::string(words->front() != SANE_FALSE ? "yes" : "no");
        return Word(d, words->front() - offset);
    }

    // The description in lines as scanimage makes them, its own line breaks kept.
    static std::string Description(const std::string& text) {
        std::string out;
        std::size_t start = 0;
        const auto emit = [&out](const std::string& line) {
            out += std::string(kDescriptionIndent, ' ') + line + "\n";
        };
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            std::string line;
            std::size_t word = start;
            while (word <= end) {
                const std::size_t space = std::min(text.find(' ', word), end);
                const std::string token = text.substr(word, space - word);
                const std::size_t width = out.empty() ? kFirstLineWidth : kLineWidth;
                if (!line.empty() && kDescriptionIndent + line.size() + 1 + token.size() > width) {
                    emit(line);
                    line = token;
                } else {
                    line += (word == start ? "" : " ") + token;
                }
                word = space + 1;
            }
            if (!line.empty()) emit(line);
            start = end + 1;
        }
        return out;
    }

    const Device& m_device;
};

}  // namespace

std::string OptionListing(const Device& device, const std::string& deviceName) {
    std::string out = "\nAll options specific to device `" + deviceName + "':\n";
    Lister lister(device);
    const int count = device.Count();
    for (int i = 1; i < count; ++i) out += lister.Option(i);
    return out + "\n";
}

}  // namespace vyrsane
