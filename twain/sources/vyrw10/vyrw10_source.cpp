// vyrw10.ds: the simulated "VYR W-10 Scanner", a 36-inch sheet-fed bilevel
// scanner with its own capabilities, two size modes, synchro and fixed-form
// length control and an operation panel. README.md beside this file lists
// every capability and configuration key.
#include <algorithm>
#include <string>

#include "twain/sources/common/data_source.h"
#include "twain/sources/common/ds_exports.h"
#include "twain/sources/vyrw10/vyrw10_sizes.h"
#include "twain/w10_capabilities.h"

namespace vyrw10 {

namespace {

using vyrds::CapabilityDef;
using vyrds::CapabilityStore;
using vyrds::CapValue;
using vyrds::Fix;

std::vector<CapValue> Codes(bool sheetSizes, bool withNoSize) {
    std::vector<CapValue> codes;
    if (sheetSizes) {
        for (const SheetSize& s : kSheetSizes) codes.push_back(s.code);
    } else {
        for (const Extent& w : kWidths) codes.push_back(w.code);
        std::sort(codes.begin(), codes.end());
    }
    if (withNoSize) codes.push_back(kNoSize);
    return codes;
}

template <typename Table>
const auto* FindCode(const Table& table, CapValue code) {
    for (const auto& entry : table)
        if (entry.code == code) return &entry;
    return static_cast<decltype(&table[0])>(nullptr);
}

class W10Source : public vyrds::DataSource {
public:
    W10Source() : DataSource("VYR W-10 Scanner event") {}

protected:
    const char* ConfigEnvName() const override { return "VYR_W10_CONFIG"; }
    const char* ConfigFileName() const override { return "vyrw10.ini"; }
    const char* ModuleName() const override { return "vyrw10.ds"; }

    vyrds::SourceIdentity Identity(const vyrds::SourceConfig& config) const override {
        return {"VYR", "W-10", config.productName.value_or("VYR W-10 Scanner"), "W-10 simulated 1.0", 1, 0};
    }

    bool Configure(const vyrds::SourceConfig& config, std::string& error) override {
        m_sizeMode = config.Int("Source", "SizeMode", 0) != 0 ? 1 : 0;
        const std::string docName = config.String("Source", "DocumentSize", "A1");
        const auto paper = drawgen::FindPaperSize(docName);
        if (!paper) {
            error = "DocumentSize: unknown paper size " + docName;
            return false;
        }
        if (paper->WidthMm() * 10 > kScanWidth + 0.5) {
            error = "DocumentSize: " + docName + " is wider than the scanner (36 in)";
            return false;
        }
        m_document = *paper;
        m_panelFile = config.PathValue("Source", "PanelFile");
        return true;
    }

    void DefineCapabilities(CapabilityStore& caps) override {
        const bool sheets = m_sizeMode == 0;
        caps.Define(vyrds::OneValueBool(ICAP_AUTOBRIGHT, "ICAP_AUTOBRIGHT", false));
        caps.Define(
            vyrds::RangeOf(ICAP_BRIGHTNESS, "ICAP_BRIGHTNESS", TWTY_FIX32, {Fix(-1000), Fix(1000), Fix(125)}, Fix(0)));
        caps.Define(
            vyrds::RangeOf(ICAP_XRESOLUTION, "ICAP_XRESOLUTION", TWTY_FIX32, {Fix(100), Fix(800), Fix(1)}, Fix(400)));
        caps.Define(
            vyrds::RangeOf(ICAP_YRESOLUTION, "ICAP_YRESOLUTION", TWTY_FIX32, {Fix(100), Fix(800), Fix(1)}, Fix(400)));
        CapabilityDef sizeMode = vyrds::OneValueList(CAP_SIZEMODE, "CAP_SIZEMODE", TWTY_UINT16, {0, 1}, m_sizeMode);
        sizeMode.readOnly = true;
        caps.Define(std::move(sizeMode));
        caps.Define(vyrds::Enumeration(ICAP_BWMODE, "ICAP_BWMODE", TWTY_UINT16, {0, 1, 2}, 0));
        caps.Define(vyrds::OneValueBool(ICAP_BACKGROUNDCLEAR, "ICAP_BACKGROUNDCLEAR", false));
        caps.Define(vyrds::Enumeration(ICAP_SHARPNESS, "ICAP_SHARPNESS", TWTY_UINT16, {0, 1, 2, 3, 4}, 0));
        caps.Define(vyrds::OneValueBool(ICAP_MIRROR, "ICAP_MIRROR", false));
        caps.Define(vyrds::OneValueBool(ICAP_REVERSE, "ICAP_REVERSE", false));
        caps.Define(vyrds::OneValueBool(ICAP_LENGTHCONTROL, "ICAP_LENGTHCONTROL", true));
        caps.Define(vyrds::Enumeration(ICAP_IMAGESIZE, "ICAP_IMAGESIZE", TWTY_UINT16, Codes(sheets, true), kNoSize));
        std::vector<CapValue> lengths;
        for (const Extent& l : kLengths) lengths.push_back(l.code);
        std::sort(lengths.begin(), lengths.end());
        caps.Define(vyrds::Enumeration(ICAP_IMAGELENGTH, "ICAP_IMAGELENGTH", TWTY_UINT16, lengths, 21));
        caps.Define(vyrds::OneValueBool(ICAP_LANDSCAPE, "ICAP_LANDSCAPE", false));
        caps.Define(vyrds::OneValueBool(CAP_AUTOSTART, "CAP_AUTOSTART", false));
        caps.Define(vyrds::OneValueRange(CAP_AUTOSTARTTIME, "CAP_AUTOSTARTTIME", TWTY_UINT16, {0, 60, 1}, 3));
        caps.Define(vyrds::OneValueRange(CAP_SCANWAITTIME, "CAP_SCANWAITTIME", TWTY_UINT16, {0, 600, 1}, 60));
        caps.Define(vyrds::OneValueRange(ICAP_DESPECKLE, "ICAP_DESPECKLE", TWTY_INT16, {0, 5, 1}, 0));
        caps.Define(vyrds::OneValueBool(CAP_SCANPANELOPE, "CAP_SCANPANELOPE", false));
        caps.Define(vyrds::OneValueBool(ICAP_ZOOMSELECT, "ICAP_ZOOMSELECT", false));
        caps.Define(vyrds::Enumeration(ICAP_ZOOMMODE, "ICAP_ZOOMMODE", TWTY_UINT16, {0, 1}, 0));
        caps.Define(vyrds::RangeOf(ICAP_ZOOMPERCENT, "ICAP_ZOOMPERCENT", TWTY_INT16, {250, 4000, 1}, 1000));
        const std::vector<CapValue> zoomSizes = Codes(sheets, false);
        caps.Define(vyrds::Enumeration(ICAP_ZOOMDOCSRC, "ICAP_ZOOMDOCSRC", TWTY_UINT16, zoomSizes, sheets ? 0 : 14));
        caps.Define(vyrds::Enumeration(ICAP_ZOOMDOCDST, "ICAP_ZOOMDOCDST", TWTY_UINT16, zoomSizes, sheets ? 0 : 14));
    }

    // The pixels are square: both resolutions move together.
    void AfterSet(TW_UINT16 cap, CapValue value) override {
        if (cap == ICAP_XRESOLUTION) Store().SetCurrent(ICAP_YRESOLUTION, value);
        if (cap == ICAP_YRESOLUTION) Store().SetCurrent(ICAP_XRESOLUTION, value);
    }

    vyrds::ScanSettings Settings() const override {
        const CapabilityStore& caps = Store();
        vyrds::ScanSettings s;
        s.dpi = vyrds::FixWhole(caps.Current(ICAP_XRESOLUTION));
        const auto px = [&](int tenths) { return std::max(1, TenthMmToPixels(tenths, s.dpi)); };
        const CapValue code = caps.Current(ICAP_IMAGESIZE);
        if (m_sizeMode == 0) {
            if (const SheetSize* size = FindCode(kSheetSizes, code)) {
                int width = size->width;
                int length = size->length;
                // A sheet turns only when its long side fits across the scanner.
                if (caps.Current(ICAP_LANDSCAPE) != 0 && length <= kScanWidth) std::swap(width, length);
                s.windowWidth = px(width);
                s.windowLength = px(length);
            }
        } else {
            if (const Extent* width = FindCode(kWidths, code)) s.windowWidth = px(width->size);
            if (const Extent* length = FindCode(kLengths, caps.Current(ICAP_IMAGELENGTH)))
                s.windowLength = px(length->size);
        }
        const drawgen::PixelSize doc = drawgen::PaperPixels(m_document, s.dpi);
        s.documentWidth = std::max(1, doc.width);
        s.documentLength = std::max(1, doc.height);
        s.synchro = caps.Current(ICAP_LENGTHCONTROL) != 0;
        s.mirror = caps.Current(ICAP_MIRROR) != 0;
        s.reverse = caps.Current(ICAP_REVERSE) != 0;
        return s;
    }

    // With panel operation on, what the operator set at the panel is what
    // the scanner works with, and what it reports back.
    void AtPageBoundary() override {
        if (Store().Current(CAP_SCANPANELOPE) == 0 || m_panelFile.empty()) return;
        const IniFile panel = IniFile::Load(m_panelFile);
        for (const std::string& key : panel.Keys("Panel")) {
            const CapabilityDef* def = Store().FindByName(key);
            if (def == nullptr || def->cap == CAP_SCANPANELOPE) {
                Warn(m_panelFile + ": " + key + " is not a panel setting");
                continue;
            }
            const std::string text = panel.Get("Panel", key).value_or("");
            const auto value = vyrds::ParseValueText(*def, text);
            if (!value || !SetFromScanner(def->cap, *value)) Warn(m_panelFile + ": " + key + "=" + text + " refused");
        }
    }

    DWORD StartDelayMs() const override {
        return Store().Current(CAP_AUTOSTART) != 0 ? static_cast<DWORD>(Store().Current(CAP_AUTOSTARTTIME)) * 1000 : 0;
    }
    DWORD EmptyWaitMs() const override { return static_cast<DWORD>(Store().Current(CAP_SCANWAITTIME)) * 1000; }

private:
    int m_sizeMode = 0;
    drawgen::PaperSize m_document{};
    std::string m_panelFile;
};

W10Source& TheSource() {
    static W10Source source;
    return source;
}

}  // namespace

}  // namespace vyrw10

VYR_DATA_SOURCE_EXPORTS(vyrw10::TheSource());
