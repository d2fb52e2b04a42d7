/*
 * Expands the "<%...%>" fields of a stamp text in one walk from left to right, appending to the
 * caller's buffer. At each "<" Recognise searches the table, Replacement writes the value into a
 * local buffer, and ExpandStampText copies it over if it fits. The mode only decides how much of
 * the table is searched, so in server mode the last four fields pass through as plain characters.
 */
#include "submit/jobs/stamp_fields.h"

#include <cstdio>
#include <iterator>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t kFieldMax = 255;
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Field { FileName, FileDate, FileTime, FileNumber, UserName, ComputerName, Date, Time, PageNumber, Distribution };

struct FieldText {
    const char* text;
    Field field;
};

// In the order they are compared; the last four are the server's.
constexpr FieldText kFields[] = {
    {"<%FileName%>", Field::FileName},         {"<%FileDate%>", Field::FileDate},
    {"<%FileTime%>", Field::FileTime},         {"<%FileNumber%>", Field::FileNumber},
    {"<%UserName%>", Field::UserName},         {"<%ComputerName%>", Field::ComputerName},
    {"<%Date%>", Field::Date},                 {"<%Time%>", Field::Time},
    {"<%PageNumber%>", Field::PageNumber},     {"<%Distribution%>", Field::Distribution},
};
// The index of Field::Date in kFields. Recognise stops here in server mode, so the workstation's
// fields must stay in front of the server's.
constexpr std::size_t kFirstServerField = 6;

void Copy(char* out, const char* text) {
    if (text == nullptr) {
        out[0] = '\0';
        return;
    }
    std::snprintf(out, kFieldMax + 1, "%s", text);
}

// False without file information or when the conversion fails; Replacement then leaves the value
// empty, and the field vanishes from the text.
bool LocalModified(const StampFieldSource& f, std::tm& tm) {
    if (f.FileInfo == nullptr) return false;
    const std::time_t t = f.FileInfo->st_mtime;
    return localtime_r(&t, &tm) != nullptr;
}

// The replacement of a recognised field (at most 255 characters).
void Replacement(Field field, const StampFieldSource& f, char* out) {
    std::tm tm{};
    out[0] = '\0';
    switch (field) {
        case Field::FileName:
            Copy(out, f.FileName);
            break;
        case Field::FileDate:
            // tm_mon counts from 0 and tm_year from 1900: 5 March 2024 becomes "Mar/5/2024 ",
            // without zero padding and with a space at the end.
            if (LocalModified(f, tm))
                std::snprintf(out, kFieldMax + 1, "%s/%d/%d ", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_year + 1900);
            break;
        case Field::FileTime:
            if (LocalModified(f, tm)) std::snprintf(out, kFieldMax + 1, "%d:%d:%d ", tm.tm_hour, tm.tm_min, tm.tm_sec);
            break;
        case Field::FileNumber:
            std::snprintf(out, kFieldMax + 1, "%d ", f.FileNumber);
            break;
        case Field::UserName:
            Copy(out, f.UserName);
            break;
        case Field::ComputerName:
            Copy(out, f.ComputerName);
            break;
        case Field::Date:
            // Server mode never gets here. The value is a set of characters for the font, not a
            // date.
            Copy(out, "0123456789JanFebMarAprMayJunJulAugSepOctNovDec/");
            break;
        case Field::Time:
            Copy(out, "0123456789:");
            break;
        case Field::PageNumber:
            Copy(out, "0123456789");
            break;
        case Field::Distribution:
            Copy(out, f.Distribution);
            break;
    }
}

const FieldText* Recognise(const char* at, int mode) {
    const std::size_t count = mode == kStampForServer ? kFirstServerField : std::size(kFields);
    for (std::size_t i = 0; i < count; ++i)
        if (std::strncmp(at, kFields[i].text, std::strlen(kFields[i].text)) == 0) return &kFields[i];
    return nullptr;
}

}  // namespace

unsigned ExpandStampText(char* destination, const char* text, unsigned capacity, const StampFieldSource& fields,
                         int mode) {
    std::size_t length = std::strlen(destination);
    // Also catches a capacity of 0, for which capacity - 1 below would wrap round to a huge limit.
    if (length >= capacity) return 0;
    const std::size_t start = length;
    const char* p = text;
    while (*p != '\0' && length < capacity - 1) {
        const FieldText* field = *p == '<' ? Recognise(p, mode) : nullptr;
        if (field == nullptr) {
            // A "<" that starts no known field is ordinary text.
            destination[length++] = *p++;
            continue;
        }
        char value[kFieldMax + 1];
        Replacement(field->field, fields, value);
        const std::size_t n = std::strlen(value);
        // A value goes in whole or not at all: with capacity 10 and length 4, four characters are
        // copied and five end the walk.
        if (length + n >= capacity - 1) break;
        std::memcpy(destination + length, value, n);
        length += n;
        p += std::strlen(field->text);
    }
    destination[length] = '\0';
    // The added 1 keeps an expansion that added nothing (1) apart from a full destination (0).
    return static_cast<unsigned>(length - start + 1);
}
