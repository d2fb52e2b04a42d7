#include "submit/jobs/file_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/file.h"
#include "submit/jobs/process_settings.h"
#include "submit/jobs/setting_names.h"
#include "submit/net/sink.h"

namespace {

constexpr std::size_t kNameLimit = 128;
constexpr std::size_t kValueLimit = 255;
constexpr unsigned kCopiedTextCapacity = 2560;
// A stamp text line goes through the field expansion in the pieces the C
// library read it in (settings file 255, copied setting file 2559
// characters): a long line sends the same bytes as it always did, and its
// line end is never lost to the buffer of one expansion.
constexpr std::size_t kSettingTextPiece = 255;
constexpr std::size_t kCopiedTextPiece = 2559;
constexpr std::size_t kBlockTextPiece = 1023;  // a file settings block read back

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Each named setting file (at most 16 MiB) is copied in once per line that
// names it; a block past 64 MiB comes from a settings file that names them
// over and over, not from a job.
constexpr long kFileBlockLimit = 64L << 20;

// Building treats kUnset like on, as it tests for kOff alone; scanning yields numbers only for
// kOn.
enum class Stamp { kUnset, kOn, kOff };

// Whether the block of file is still within its limit; else the refusal
// names the data file and the setting file that took it past.
bool BlockFits(std::FILE* out, const DataFileRef& file, const std::string& copied) {
    if (std::ftell(out) <= kFileBlockLimit) return true;
    std::fprintf(stderr, "%s: the file settings block of %s passes 64 MiB with the setting files copied in\n",
                 copied.c_str(), file.path.c_str());
    return false;
}

std::string Value(const std::string& line, std::string_view key, std::size_t limit) {
    return std::string(WithoutLineEnd(std::string_view(line).substr(key.size())).substr(0, limit));
}

// The file a line names, whole: SettingNamesFit has refused the settings
// file before anything was written when it is longer than its field.
std::string NamedPath(const std::string& line, std::string_view key) {
    return std::string(WithoutLineEnd(std::string_view(line).substr(key.size())));
}

bool Put(std::FILE* out, std::string_view text) { return std::fwrite(text.data(), 1, text.size(), out) == text.size(); }

// A line through the field expansion, each piece into an empty buffer of capacity bytes.
std::string Expanded(const std::string& line, std::size_t piece, unsigned capacity, const StampFieldSource& fields) {
    std::string text;
    std::vector<char> buffer(capacity, '\0');
    for (std::size_t at = 0; at < line.size(); at += piece) {
        buffer[0] = '\0';
        ExpandStampText(buffer.data(), line.substr(at, piece).c_str(), capacity, fields, kStampForServer);
        text += buffer.data();
    }
    return text;
}

// The setting files a file-level line names, with their headers and prefixes.
struct SettingFileKey {
    const char* key;
    const char* header;
    const char* prefix;
};
constexpr SettingFileKey kSettingFileKeys[] = {
    {"ImagePlacement_FileName=", "[Image Placement]", "AImagePlacement_"},
    {"Image_FileName=", "[Image Placement]", "AImagePlacement_"},
    {"HPGL_FileName=", "[HPGL Setting]", "AHPGL_"},
    {"Calcomp_FileName=", "[Calcomp Setting]", "ACalcomp_"},
};

// The lines of a "Stamp_Text=" block, expanded, through "TextEnd". False when
// the block met a "[" line or the end: the section ends there.
bool CopyStampText(const PackJob& job, TextLines& in, std::FILE* out, const std::string& first,
                   const StampFieldSource& fields, bool& written) {
    written = Put(out, Expanded(first, kSettingTextPiece, job.textCapacity, fields));
    std::string line;
    while (in.Next(line)) {
        if (StartsWith(line, "[")) return false;
        if (StartsWith(line, "TextEnd")) {
            written = Put(out, line) && written;
            return true;
        }
        written = Put(out, Expanded(line, kSettingTextPiece, job.textCapacity, fields)) && written;
    }
    return false;
}

}  // namespace

// Called line by line, so a later line with the same key replaces the earlier value; a priority
// other than Middle or High leaves the number as it was.
void RequestKeys::Take(const std::string& line) {
    if (StartsWith(line, "Priority=")) {
        const std::string v = Value(line, "Priority=", kValueLimit);
        if (v == "Middle") priority = 1;
        if (v == "High") priority = 2;
    } else if (StartsWith(line, "Priority_User=")) {
        priorityUser = Value(line, "Priority_User=", kNameLimit);
    } else if (StartsWith(line, "Priority_Password=")) {
        priorityPassword = Value(line, "Priority_Password=", kNameLimit);
    } else if (StartsWith(line, "RequestTime=")) {
        const std::string v = Value(line, "RequestTime=", kValueLimit);
        const std::size_t colon = v.find(':');
        hour = static_cast<std::int8_t>(std::atoi(v.c_str()));
        minute = static_cast<std::int8_t>(colon == std::string::npos ? 0 : std::atoi(v.c_str() + colon + 1));
    } else if (StartsWith(line, "RequestDate=")) {
        const std::string v = Value(line, "RequestDate=", kValueLimit);
        const std::size_t s1 = v.find('/');
        const std::size_t s2 = s1 == std::string::npos ? std::string::npos : v.find('/', s1 + 1);
        first = static_cast<std::int8_t>(std::atoi(v.c_str()));
        // Without a second slash the unsigned count becomes huge and substr runs to the end of the
        // text. "12/Mar/5" gives first 12, month 3 and third 5; "12/3" gives 12, 3 and 0.
        const std::string second = s1 == std::string::npos ? "" : v.substr(s1 + 1, s2 - s1 - 1);
        int m = std::atoi(second.c_str());
        // A month name makes atoi return 0, which leads to the table; a name not in it, such as
        // "mar", leaves 0.
        if (m <= 0) {
            m = 0;
            for (int i = 0; i < 12; ++i)
                if (second == kMonthNames[i]) m = i + 1;
        }
        month = static_cast<std::int8_t>(m);
        third = s2 == std::string::npos ? 0 : std::atoi(v.c_str() + s2 + 1);
    }
}

void TakeDistribution(PackJob& job, const std::string& line) {
    constexpr std::string_view kKey = "JobFlagSheet_Distribution=";
    // A stamp text field, cut where the settings line's first piece ended.
    if (StartsWith(line, kKey)) job.distribution = line.substr(0, kSettingTextPiece).substr(kKey.size());
}

// FileInfo points at file.entry, so file must outlive the result. An empty distribution is passed
// as null.
StampFieldSource FieldsOf(const PackJob& job, const DataFileRef& file) {
    StampFieldSource f;
    f.FileName = file.name.c_str();
    f.UserName = job.userName.c_str();
    f.ComputerName = job.hostName.c_str();
    f.Distribution = job.distribution.empty() ? nullptr : job.distribution.c_str();
    f.FileInfo = &file.entry;
    f.FileNumber = file.number;
    return f;
}

int BuildFileSettings(PackJob& job, TextLines& in, std::FILE* out, const DataFileRef& file, SectionEnd& end) {
    const bool oneFile = job.mode != PackMode::kJobPack2;
    bool ok = std::fprintf(out, "##FileSettingStart=%d\nFileName=%s\nStartTime=%s\nUserName=%s\nHostName=%s\n",
                           file.number, file.name.c_str(), StartTime, job.userName.c_str(), job.hostName.c_str()) > 0;
    Stamp stamp = Stamp::kUnset;
    std::string line;
    while (in.Next(line)) {
        if (StartsWith(line, "[")) {
            in.PutBack(std::move(line));
            break;
        }
        if (oneFile) job.request.Take(line);
        // The fields follow the distribution as far as it has been read.
        const StampFieldSource fields = FieldsOf(job, file);
        if (StartsWith(line, "Stamp_FileName=") && (oneFile || stamp != Stamp::kOff)) {
            const std::string path = NamedPath(line, "Stamp_FileName=");
            if (!path.empty()) CopySettingFile(path.c_str(), "[Stamp Setting]", "AStamp_", out, &fields);
            if (!BlockFits(out, file, path)) return kJobNoDestination;
            continue;
        }
        bool copied = false;
        for (const SettingFileKey& k : kSettingFileKeys) {
            if (!StartsWith(line, k.key)) continue;
            const std::string path = NamedPath(line, k.key);
            if (!path.empty()) CopySettingFile(path.c_str(), k.header, k.prefix, out, nullptr);
            if (!BlockFits(out, file, path)) return kJobNoDestination;
            copied = true;
            break;
        }
        if (copied) continue;
        if (StartsWith(line, "Stamp=")) {
            stamp = line == "Stamp=On\n" ? Stamp::kOn : Stamp::kOff;
        } else if (StartsWith(line, "Stamp_Text=") && stamp != Stamp::kOff) {
            bool written = false;
            const bool closed = CopyStampText(job, in, out, line, fields, written);
            ok = ok && written;
            if (!closed) {
                if (!oneFile) end.settingsEnded = true;
                break;
            }
            continue;
        } else {
            TakeDistribution(job, line);
        }
        ok = Put(out, line) && ok;
    }
    ok = std::fprintf(out, "##FileSettingEnd=%d\n", file.number) > 0 && ok;
    return ok ? kJobDone : kJobNoDestination;
}

int CopySettingFile(const char* path, const char* header, const char* prefix, std::FILE* output,
                    const StampFieldSource* fields) {
    // A device or a folder is no setting file (and a device may never end).
    SettingsFile file;
    if (!LoadSettingsFile(path, "setting file", file)) return -1;
    TextLines in(file.stream.get());
    std::string line;
    bool found = false;
    while (in.Next(line)) {
        if (line == "\n") continue;
        found = WithoutLineEnd(line) == header;
        break;
    }
    if (!found) return -1;
    bool inText = false;
    // The copy stops once the block passes its limit; its caller refuses the block then.
    long blockSize = std::max(0L, std::ftell(output));
    while (in.Next(line) && blockSize <= kFileBlockLimit) {
        if (StartsWith(line, "[")) continue;
        if (fields != nullptr) {
            if (StartsWith(line, "Text=")) inText = true;
            if (StartsWith(line, "TextEnd")) inText = false;
        }
        const std::string text = inText ? Expanded(line, kCopiedTextPiece, kCopiedTextCapacity, *fields) : line;
        if (!Put(output, prefix) || !Put(output, text)) return -1;
        blockSize += static_cast<long>(std::strlen(prefix) + text.size());
    }
    return 0;
}

int ScanFileSettings(PackJob& job, const char* blockPath, const DataFileRef& file, int* fontNumber, int* imageNumber) {
    *fontNumber = 0;
    *imageNumber = 0;
    UniqueFile block = OpenFile(blockPath, "r");
    if (!block) return -1;
    const bool takeImages = !(job.mode == PackMode::kJobPack2 && job.verApi);
    TextLines in(block.get());
    Stamp stamp = Stamp::kUnset;
    int style = 0;
    std::string image;
    std::string face;
    std::vector<char> characters(job.textCapacity, '\0');
    characters[0] = ' ';
    const StampFieldSource fields = FieldsOf(job, file);
    struct StyleLine {
        const char* on;
        const char* off;
        int bit;
    };
    static constexpr StyleLine kStyles[] = {
        {"Stamp_FontBold=On\n", "Stamp_FontBold=Off\n", 1},
        {"Stamp_FontItalic=On\n", "Stamp_FontItalic=Off\n", 2},
        {"Stamp_FontUnderline=On\n", "Stamp_FontUnderline=Off\n", 4},
    };
    std::string line;
    while (in.Next(line)) {
        // The copied stamp settings carry the same keys under "AStamp_".
        const std::string_view key = StartsWith(line, "AStamp_") ? std::string_view(line).substr(1) : line;
        if (StartsWith(line, "Stamp=")) {
            stamp = line == "Stamp=On\n" ? Stamp::kOn : Stamp::kOff;
            if (stamp == Stamp::kOff) {
                while (in.Next(line) && !StartsWith(line, "Stamp=")) {
                }
                if (StartsWith(line, "Stamp=")) in.PutBack(std::move(line));
            }
        } else if (StartsWith(key, "Stamp_Image=")) {
            if (takeImages) {
                image = std::string(WithoutLineEnd(key.substr(12)));
                // Judged before the job began; a stamp setting file changed
                // since then still never has a cut name sent.
                if (!SettingNameFits(file.path.c_str(), "Stamp_Image=", image, kSettingNameLimit)) {
                    job.nameRefused = true;
                    return kJobFormat;
                }
            }
        } else if (StartsWith(key, "Stamp_FontFace=")) {
            face = std::string(WithoutLineEnd(key.substr(15)));
        } else if (StartsWith(key, "Stamp_Text=")) {
            // The characters of a text line, less its first skip, in the
            // pieces the block was read in: the font keeps its characters.
            const auto collect = [&](const std::string& text, std::size_t skip) {
                for (std::size_t at = 0; at < text.size(); at += kBlockTextPiece) {
                    const std::string piece =
                        text.substr(at == 0 ? skip : at, at == 0 ? kBlockTextPiece - skip : kBlockTextPiece);
                    ExpandStampText(characters.data(), piece.c_str(), job.textCapacity, fields, kStampCharacters);
                }
            };
            collect(line, line.size() - key.size() + 11);
            while (in.Next(line) && !StartsWith(line, "TextEnd") && !StartsWith(line, "AStamp_TextEnd"))
                collect(line, StartsWith(line, "AStamp_") ? 7 : 0);
        } else {
            for (const StyleLine& s : kStyles) {
                if (key == s.on) style |= s.bit;
                if (key == s.off) style &= ~s.bit;
            }
        }
    }
    if (stamp != Stamp::kOn) return 0;
    if (!face.empty()) {
        const std::string entry = face + ";" + std::to_string(style) + ";" + characters.data();
        if ((*fontNumber = FindOrAppend(job.fonts, entry)) == 0) return kJobNoMemory;
    }
    if (!image.empty() && (*imageNumber = FindOrAppend(job.images, image)) == 0) return kJobNoMemory;
    return 0;
}
