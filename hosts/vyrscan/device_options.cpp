#include "hosts/vyrscan/device_options.h"

#include <cstdio>

namespace {

constexpr int kMiddleStep = 9;
constexpr int kMiddleLevel = 128;
constexpr int kLevelsPerStep = 15;

std::string Mm(double mm) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", mm);
    return text;
}

}  // namespace

int SaneThresholdLevel(int step) { return kMiddleLevel + (step - kMiddleStep) * kLevelsPerStep; }

bool AsksSaneOnly(const ScanOptions& o) { return !o.deviceOptions.empty() || o.area.Given(); }

std::string SaneSettingsProblem(const ScanOptions& o) {
    if (o.thresholdGiven && o.threshold == Threshold::Automatic)
        return "--threshold auto: a SANE device has no automatic threshold here; give a step 1..17";
    return {};
}

std::string SaneRunSettings(const ScanOptions& o) {
    std::string device;
    for (const auto& [name, value] : o.deviceOptions) device += name + "=" + value + "\n";
    std::string source;
    const auto key = [&source](const char* name, const std::string& value) { source += name + ("=" + value) + "\n"; };
    if (o.resolutionGiven) key("Resolution", std::to_string(o.resolution));
    if (o.thresholdGiven && o.threshold == Threshold::Fixed)
        key("Threshold", std::to_string(SaneThresholdLevel(o.thresholdStep)));
    ScanArea area = o.area;
    double width = 0, length = 0;
    if (PaperSheetMm(o.size, &width, &length) && width > 0) {
        // A sheet lies in the corner unless -l or -t moves it.
        if (!area.left) area.left = 0;
        area.width = width;
        if (length > 0) {
            if (!area.top) area.top = 0;
            area.height = length;
        }
    }
    if (area.left) key("Left", Mm(*area.left));
    if (area.top) key("Top", Mm(*area.top));
    if (area.width) key("Width", Mm(*area.width));
    if (area.height) key("Height", Mm(*area.height));
    std::string text;
    if (!device.empty()) text += "[Device]\n" + device;
    if (!source.empty()) text += "[Source]\n" + source;
    return text;
}
