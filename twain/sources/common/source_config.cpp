#include "twain/sources/common/source_config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/base/environment.h"
#include "platform/base/paths.h"

namespace vyrds {

namespace {

std::string g_moduleDirectory;

std::string Trim(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string item = Trim(text.substr(start, comma - start));
        if (!item.empty()) out.push_back(std::move(item));
        start = comma + 1;
    }
    return out;
}

std::optional<int> OptionalCount(const SourceConfig& c, const char* key) {
    if (!c.ini.Get("Faults", key)) return std::nullopt;
    const int n = c.Int("Faults", key, -1);
    return n >= 0 ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

std::string OwnModuleDirectory() { return g_moduleDirectory; }

void RememberOwnModule(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    g_moduleDirectory = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string SourceConfig::String(const char* section, const char* key, const std::string& fallback) const {
    return ini.Get(section, key).value_or(fallback);
}

int SourceConfig::Int(const char* section, const char* key, int fallback) const {
    const auto v = ini.Get(section, key);
    return v ? ParseProfileInt(*v, fallback) : fallback;
}

std::string SourceConfig::PathValue(const char* section, const char* key) const {
    const std::string value = String(section, key);
    if (value.empty() || value.front() == '/' || path.empty()) return value;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? value : JoinPath(path.substr(0, slash), value);
}

SourceConfig LoadSourceConfig(const char* envName, const char* fileName) {
    SourceConfig c;
    if (auto env = GetEnv(envName); env && !env->empty()) {
        c.path = FromStartDirectory(*env);
    } else if (!g_moduleDirectory.empty()) {
        c.path = JoinPath(g_moduleDirectory, fileName);
    }
    if (!c.path.empty()) c.ini = IniFile::Load(c.path);

    if (auto name = c.ini.Get("Source", "ProductName"); name && !name->empty()) c.productName = *name;
    c.sheets = std::max(0, c.Int("Source", "Sheets", 1000));
    c.seed = static_cast<std::uint32_t>(c.Int("Source", "Seed", 1));
    c.pagesFolder = c.PathValue("Source", "Pages");
    const std::string speed = c.String("Source", "FeedSpeed");
    if (!speed.empty()) {
        char* end = nullptr;
        const double v = std::strtod(speed.c_str(), &end);
        // Below 0.01 in/s a page would take hours; treat nonsense as "as fast as possible".
        if (end != speed.c_str() && std::isfinite(v) && v >= 0.01) c.feedSpeed = std::min(v, 1000.0);
    }
    c.realTime = c.Flag("Source", "RealTime");
    c.closeRequestWhenEmpty = c.Flag("Source", "CloseRequestWhenEmpty");
    c.traceFile = c.PathValue("Trace", "File");

    FaultConfig& f = c.faults;
    f.refuseCaps = SplitList(c.String("Faults", "RefuseCap"));
    f.failImageInfo = c.Flag("Faults", "FailImageInfo");
    f.failSecondImageInfo = c.Flag("Faults", "FailSecondImageInfo");
    f.failSetupMemXfer = c.Flag("Faults", "FailSetupMemXfer");
    f.failDisable = c.Flag("Faults", "FailDisable");
    f.cancelAfterBlocks = OptionalCount(c, "CancelAfterBlocks");
    f.failAfterBlocks = OptionalCount(c, "FailAfterBlocks");
    return c;
}

}  // namespace vyrds
