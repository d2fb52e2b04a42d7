#include "submit/jobs/setting_names.h"

#include <cstdio>
#include <cstring>

#include "platform/base/file.h"
#include "platform/base/input_file.h"
#include "submit/jobs/text_lines.h"

namespace {

// A key whose value names something, and the most characters it may have.
struct NamedKey {
    const char* key;
    std::size_t limit;
};
constexpr NamedKey kNamedKeys[] = {
    {"Stamp_FileName=", kSettingNameLimit},   {"ImagePlacement_FileName=", kSettingNameLimit},
    {"Image_FileName=", kSettingNameLimit},   {"HPGL_FileName=", kSettingNameLimit},
    {"Calcomp_FileName=", kSettingNameLimit}, {"Stamp_Image=", kSettingNameLimit},
    {"Priority_User=", kPriorityUserLimit},
};

// The stamp image of a stamp setting file: its "Image=" lines are copied
// in as "AStamp_Image=", which names the image that is sent.
constexpr const char* kStampFileImageKey = "Image=";

// Calls judge on every line of bytes, read whole as TextLines reads it,
// until judge returns false.
template <typename Judge>
bool EveryLine(const std::string& bytes, Judge judge) {
    if (bytes.empty()) return true;
    UniqueFile stream(::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r"));
    if (!stream) return false;
    TextLines in(stream.get());
    std::string line;
    while (in.Next(line))
        if (!judge(std::string_view(line))) return false;
    return true;
}

std::string_view ValueOf(std::string_view line, std::string_view key) {
    return WithoutLineEnd(line.substr(key.size()));
}

// The stamp image lines of a stamp setting file; one that cannot be read
// contributes no lines to the job and so names nothing.
bool StampFileNamesFit(const std::string& path) {
    std::string bytes;
    if (!ReadInputFile(path.c_str(), kSettingsFileLimit, &bytes)) return true;
    return EveryLine(bytes, [&](std::string_view line) {
        return !StartsWith(line, kStampFileImageKey) ||
               SettingNameFits(path.c_str(), kStampFileImageKey, ValueOf(line, kStampFileImageKey), kSettingNameLimit);
    });
}

}  // namespace

bool SettingNameFits(const char* file, std::string_view key, std::string_view value, std::size_t limit) {
    if (value.size() <= limit) return true;
    std::fprintf(stderr, "%s: %.*s takes at most %zu characters; nothing was sent, written or deleted: %.*s\n", file,
                 static_cast<int>(key.size()), key.data(), limit, static_cast<int>(value.size()), value.data());
    return false;
}

bool FileHeaderPath(std::string_view line, std::string& path) {
    const std::string_view text = WithoutLineEnd(line);
    const std::size_t eq = text.find('=');
    const std::size_t close = text.find(']');
    if (eq == std::string_view::npos || (close != std::string_view::npos && close < eq)) return false;
    path = std::string(text.substr(eq + 1, close == std::string_view::npos ? std::string_view::npos : close - eq - 1));
    return true;
}

bool SettingNamesFit(const char* path, const std::string& bytes) {
    return EveryLine(bytes, [&](std::string_view line) {
        std::string name;
        if (StartsWith(line, "[File") && FileHeaderPath(line, name))
            return SettingNameFits(path, line.substr(0, line.find('=') + 1), name, kSettingNameLimit);
        for (const NamedKey& k : kNamedKeys) {
            if (!StartsWith(line, k.key)) continue;
            const std::string_view value = ValueOf(line, k.key);
            if (!SettingNameFits(path, k.key, value, k.limit)) return false;
            if (std::strcmp(k.key, "Stamp_FileName=") == 0 && !value.empty() && !StampFileNamesFit(std::string(value)))
                return false;
        }
        return true;
    });
}
