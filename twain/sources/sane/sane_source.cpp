// sane.ds: every scanner SANE sees, as a TWAIN data source. Each device is
// one source identity; its options are negotiated as the standard
// capabilities, and its frames are delivered as bilevel pages by buffered
// memory transfer. README.md beside this file has the mapping and the keys.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/profile.h"
#include "twain/sources/common/data_source.h"
#include "twain/sources/common/ds_exports.h"
#include "twain/sources/sane/sane_device.h"
#include "twain/sources/sane/sane_frame.h"
#include "twain/sources/sane/sane_options.h"
#include "twain/sources/sane/sane_settings_triplet.h"

namespace vyrsane {

namespace {

using vyrds::CapabilityDef;
using vyrds::CapabilityStore;
using vyrds::CapValue;
using vyrds::Fix;

// Condition codes of later TWAIN versions that say what a device reports.

// A feeder's sheets are counted only when it runs out.
constexpr int kFeederOpen = 1 << 20;
constexpr double kMmPerInch = 25.4;
// Settings for one run are a few lines; more is not settings.
constexpr std::size_t kMaxSettingsBytes = 1 << 16;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Contains(const std::string& text, const char* part) { return Lower(text).find(part) != std::string::npos; }

// A SANE numeric option's value as a FIX32 capability value and back.
CapValue ToCap(const NumericConstraint& c, SANE_Word w) { return c.fixed ? w : Fix(w); }
SANE_Word FromCap(const NumericConstraint& c, CapValue v) {
    return c.fixed ? v : static_cast<SANE_Word>(std::lround(v / 65536.0));
}

CapabilityDef ResolutionCap(TW_UINT16 cap, const char* name, const NumericConstraint& c, CapValue current) {
    if (!c.list.empty()) {
        std::vector<CapValue> items;
        for (SANE_Word w : c.list) items.push_back(ToCap(c, w));
        return vyrds::Enumeration(cap, name, TWTY_FIX32, items, current);
    }
    if (c.range) {
        const CapValue step = c.range->quant > 0 ? ToCap(c, c.range->quant) : Fix(1);
        return vyrds::RangeOf(cap, name, TWTY_FIX32, {ToCap(c, c.range->min), ToCap(c, c.range->max), step}, current);
    }
    return vyrds::RangeOf(cap, name, TWTY_FIX32, {current, current, Fix(1)}, current);
}

// The TWAIN range -1000..1000 onto a device's own range.
SANE_Word ScaleToDevice(const SANE_Range& r, CapValue v) {
    const double t = (std::clamp(v / 65536.0, -1000.0, 1000.0) + 1000.0) / 2000.0;
    SANE_Word w = static_cast<SANE_Word>(std::lround(r.min + t * (static_cast<double>(r.max) - r.min)));
    if (r.quant > 0) w = r.min + (w - r.min) / r.quant * r.quant;
    return std::clamp(w, r.min, r.max);
}

CapValue ScaleFromDevice(const SANE_Range& r, SANE_Word w) {
    if (r.max <= r.min) return 0;
    const double t = (static_cast<double>(w) - r.min) / (static_cast<double>(r.max) - r.min);
    return Fix(static_cast<int>(std::lround(t * 2000.0 - 1000.0)));
}

class SaneSource : public vyrds::DataSource {
public:
    SaneSource() : DataSource("SANE bridge event") {}

protected:
    const char* ConfigEnvName() const override { return "VYR_SANE_CONFIG"; }
    const char* ConfigFileName() const override { return "sane.ini"; }
    const char* ModuleName() const override { return "sane.ds"; }

    vyrds::SourceIdentity Identity(const vyrds::SourceConfig& /*config*/) const override {
        const DeviceInfo* d = m_open ? &*m_open : (m_listed < m_devices.size() ? &m_devices[m_listed] : nullptr);
        if (d == nullptr) return {"SANE", "SANE", "SANE", "SANE bridge", 1, 0};
        const int v = m_library.VersionCode();
        return {d->vendor.empty() ? "SANE" : d->vendor,
                d->model.empty() ? d->name : d->model,
                ProductNameOf(*d),
                "SANE " + std::to_string(SANE_VERSION_MAJOR(v)) + "." + std::to_string(SANE_VERSION_MINOR(v)) + "." +
                    std::to_string(SANE_VERSION_BUILD(v)) + " " + d->name,
                1,
                0};
    }

    bool SelectIdentity(bool first) override {
        if (first) {
            m_devices = m_library.Devices(NetworkDevices());
            m_listed = 0;
        } else if (m_listed < m_devices.size()) {
            ++m_listed;
        }
        return m_listed < m_devices.size();
    }

    bool OpenDevice(const TW_IDENTITY& wanted, std::string& error) override {
        if (!m_library.Ok()) {
            error = "SANE did not start";
            return false;
        }
        const std::string name(wanted.ProductName, ::strnlen(wanted.ProductName, sizeof wanted.ProductName));
        m_devices = m_library.Devices(NetworkDevices());
        const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                     [&](const DeviceInfo& d) { return name.empty() || ProductNameOf(d) == name; });
        if (it == m_devices.end()) {
            error = "no SANE device is named " + name;
            return false;
        }
        SANE_Status status = SANE_STATUS_GOOD;
        if (!m_device.Open(it->name, error, &status)) {
            // A device another program holds is busy, not broken.
            m_openFailure = status == SANE_STATUS_DEVICE_BUSY     ? TWCC_MAXCONNECTIONS
                            : status == SANE_STATUS_ACCESS_DENIED ? TWCC_DENIED
                                                                  : TWCC_OPERATIONERROR;
            return false;
        }
        m_open = *it;
        return true;
    }

    TW_UINT16 OpenFailure() const override { return m_openFailure; }

    void CloseDevice() override {
        EndFrame(true);
        m_device.Close();
        m_open.reset();
        m_feederEmpty = false;
    }

    bool Configure(const vyrds::SourceConfig& config, std::string& error) override {
        // What the settings ask for and the device cannot take is a set-up error.
        m_openFailure = TWCC_BADVALUE;
        if (!ChooseBilevelMode(error)) return false;
        m_threshold = 128;
        m_stallLimit = std::chrono::seconds(std::clamp(config.Int("Source", "StallTimeout", 60), 1, 3600));
        if (!Apply(config.ini, error)) return false;
        // The host's settings for this run, after the file's.
        if (const auto run = GetEnv(kSaneSettingsEnv);
            run && !run->empty() && !Apply(IniFile::Parse(run->substr(0, kMaxSettingsBytes)), error)) {
            error = std::string(kSaneSettingsEnv) + ": " + error;
            return false;
        }
        Settle();
        return true;
    }

    Reply Custom(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) override {
        auto* request = static_cast<TW_SANESETTINGS*>(data);
        if (dat != DAT_SANESETTINGS) return {TWRC_FAILURE, TWCC_BADPROTOCOL};
        if (request == nullptr || (request->pText == nullptr && request->TextSize != 0))
            return {TWRC_FAILURE, TWCC_BADVALUE};
        std::string text;
        Reply reply;
        switch (msg) {
            case MSG_GET:
                text = OptionListing(m_device, m_open ? m_open->name : std::string());
                break;
            case MSG_SET: {
                if (request->pSettings == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
                const std::string settings(request->pSettings, ::strnlen(request->pSettings, kMaxSettingsBytes));
                // The open that scans with them says what the device changed.
                m_quiet = true;
                if (!Apply(IniFile::Parse(settings), text)) reply = {TWRC_FAILURE, TWCC_BADVALUE};
                m_quiet = false;
                Settle();
                break;
            }
            default:
                return {TWRC_FAILURE, TWCC_BADPROTOCOL};
        }
        request->TextLength = static_cast<TW_UINT32>(text.size());
        if (request->pText != nullptr && text.size() < request->TextSize) {
            std::memcpy(request->pText, text.data(), text.size());
            request->pText[text.size()] = '\0';
        }
        return reply;
    }

    void DefineCapabilities(CapabilityStore& caps) override {
        if (const auto c = m_device.Numeric(SANE_NAME_SCAN_RESOLUTION)) {
            const CapValue now = CurrentResolution();
            caps.Define(ResolutionCap(ICAP_XRESOLUTION, "ICAP_XRESOLUTION", *c, now));
            caps.Define(ResolutionCap(ICAP_YRESOLUTION, "ICAP_YRESOLUTION", *c, now));
        }
        // Gray levels are thresholded here unless the device does it itself.
        if (TakesThreshold())
            caps.Define(vyrds::RangeOf(ICAP_THRESHOLD, "ICAP_THRESHOLD", TWTY_FIX32, {Fix(0), Fix(255), Fix(1)},
                                       Fix(m_threshold)));
        DefineScaled(caps, ICAP_BRIGHTNESS, "ICAP_BRIGHTNESS", SANE_NAME_BRIGHTNESS);
        DefineScaled(caps, ICAP_CONTRAST, "ICAP_CONTRAST", SANE_NAME_CONTRAST);
        if (!FeederName().empty()) caps.Define(vyrds::OneValueBool(CAP_FEEDERENABLED, "CAP_FEEDERENABLED", m_feeder));
        // A feeder tells whether a sheet is there (it pulls it in, or says it
        // has none); a flatbed cannot.
        vyrds::CapabilityDef detectable = vyrds::OneValueBool(CAP_PAPERDETECTABLE, "CAP_PAPERDETECTABLE", m_feeder);
        detectable.readOnly = true;
        caps.Define(std::move(detectable));
        DefinePhysical(caps, ICAP_PHYSICALWIDTH, "ICAP_PHYSICALWIDTH", SANE_NAME_SCAN_BR_X);
        DefinePhysical(caps, ICAP_PHYSICALHEIGHT, "ICAP_PHYSICALHEIGHT", SANE_NAME_SCAN_BR_Y);
        m_threshold = std::clamp(m_threshold, 0, 255);
    }

    void AfterSet(TW_UINT16 cap, CapValue value) override {
        std::string error;
        switch (cap) {
            case ICAP_XRESOLUTION:
            case ICAP_YRESOLUTION:
                if (!SetResolution(value, error)) Warn(error);
                // What the device took is what the pages will say.
                ReadResolution();
                Store().SetCurrent(ICAP_XRESOLUTION, Fix(m_dpi));
                if (Store().Find(ICAP_YRESOLUTION)) Store().SetCurrent(ICAP_YRESOLUTION, Fix(m_dpi));
                break;
            case ICAP_THRESHOLD:
                if (!SetThreshold(vyrds::FixWhole(value), error)) Warn(error);
                break;
            case ICAP_BRIGHTNESS:
                SetScaled(SANE_NAME_BRIGHTNESS, value);
                break;
            case ICAP_CONTRAST:
                SetScaled(SANE_NAME_CONTRAST, value);
                break;
            case CAP_FEEDERENABLED:
                if (!SelectFeeder(value != 0, error)) Warn(error);
                m_feeder = ReadFeederSelected();
                Store().SetCurrent(CAP_PAPERDETECTABLE, m_feeder ? 1 : 0);
                break;
            default:
                break;
        }
    }

    vyrds::ScanSettings Settings() const override {
        vyrds::ScanSettings s;
        // A device that scans refuses to be asked: the resolution read
        // before its frame started.
        s.dpi = m_dpi;
        // The frame tells its own size: its length when the device knows it
        // before the scan (also to an application that takes an undefined
        // one), else -1 until the data ends.
        s.synchro = false;
        return s;
    }

    void AtEnable() override {
        m_fedThisEnable = false;
        m_startTried = false;
    }

    // SANE_STATUS_NO_DOCS is the feeder's last word for this session: a
    // backend that refills (SANE's test backend) would feed for ever.
    bool EmptyForGood() const override { return m_feeder && m_feederEmpty; }

    int SheetsAtEnable() override {
        // A feeder shows whether a sheet is there only by pulling it in: it
        // is asked when the application takes the transfer-ready event, so
        // that a scan ended before then pulls in nothing.
        if (m_device.IsOpen() && m_feeder) return m_feederEmpty ? 0 : kFeederOpen;
        return SheetsLeft();
    }

    int SheetsLeft() override {
        if (!m_device.IsOpen()) return 0;
        if (!m_feeder) return m_fedThisEnable ? 0 : 1;
        // A feeder shows whether a sheet is there only by starting it.
        if (!m_frame && !m_feederEmpty && !m_frameStarted && !m_startTried) StartFrame();
        return m_feederEmpty ? 0 : kFeederOpen;
    }

    std::unique_ptr<vyrds::Document> FeedSheet(const vyrds::ScanSettings& /*s*/, std::string& jam) override {
        // A sheet whose start failed is that failure, not another try.
        if (!m_frame && !m_frameStarted && !m_startTried) StartFrame();
        m_startTried = false;
        m_fedThisEnable = true;
        if (!m_frame) {
            jam = m_device.IsOpen() ? m_startError : "the device is closed";
            m_frameStarted = false;
            return nullptr;
        }
        m_watch = m_frame->EndWatch();
        return std::move(m_frame);
    }

    void AtPageBoundary() override {
        // After a sheet: a frame whose data did not end is cancelled; a
        // flatbed ends its scan after every page.
        if (!m_watch) return;
        const bool whole = *m_watch == SANE_STATUS_EOF;
        m_watch.reset();
        m_frameStarted = false;
        if (!whole || !m_feeder) sane_cancel(m_device.Handle());
    }

    Reply SheetFailure() const override {
        switch (m_watch ? *m_watch : m_startStatus) {
            case SANE_STATUS_CANCELLED:
                return {TWRC_CANCEL};
            case SANE_STATUS_JAMMED:
                return {TWRC_FAILURE, TWCC_PAPERJAM};
            case SANE_STATUS_NO_DOCS:
                return {TWRC_FAILURE, TWCC_NOMEDIA};
            case SANE_STATUS_COVER_OPEN:
                return {TWRC_FAILURE, TWCC_INTERLOCK};
            case SANE_STATUS_NO_MEM:
                return {TWRC_FAILURE, TWCC_LOWMEMORY};
            case SANE_STATUS_ACCESS_DENIED:
                return {TWRC_FAILURE, TWCC_DENIED};
            default:
                return {TWRC_FAILURE, TWCC_OPERATIONERROR};
        }
    }

    Reply ImageLayout(TW_UINT16 msg, TW_MEMREF data) override {
        auto* layout = static_cast<TW_IMAGELAYOUT*>(data);
        if (layout == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
        std::string error;
        switch (msg) {
            case MSG_GET:
            case MSG_GETCURRENT:
            case MSG_GETDEFAULT:
                break;
            case MSG_SET:
                if (!SetFrame(layout->Frame, error)) {
                    Warn(error);
                    return {TWRC_FAILURE, TWCC_BADVALUE};
                }
                m_layout = CurrentFrame();
                break;
            case MSG_RESET: {
                TW_FRAME whole{};
                whole.Right = ToFix32(MaxOf(SANE_NAME_SCAN_BR_X) / kMmPerInch);
                whole.Bottom = ToFix32(MaxOf(SANE_NAME_SCAN_BR_Y) / kMmPerInch);
                if (!SetFrame(whole, error)) Warn(error);
                m_layout = CurrentFrame();
                break;
            }
            default:
                return {TWRC_FAILURE, TWCC_BADPROTOCOL};
        }
        // Read when it was set: a device that scans refuses to be asked.
        layout->Frame = m_layout;
        layout->DocumentNumber = static_cast<TW_UINT32>(SheetsFed() + 1);
        layout->PageNumber = static_cast<TW_UINT32>(SheetsFed() + 1);
        layout->FrameNumber = 1;
        return {};
    }

private:
    // Network discovery can take seconds at every start of a host, even one
    // that scans with another source: it is asked for (settings file, or
    // VYR_SANE_NETWORK=1), and otherwise only the machine's own devices and
    // those SANE's configuration names are listed.
    bool NetworkDevices() const {
        if (const char* env = std::getenv("VYR_SANE_NETWORK"); env != nullptr && *env != '\0')
            return std::strcmp(env, "0") != 0;
        return vyrds::LoadSourceConfig(ConfigEnvName(), ConfigFileName()).Flag("Source", "NetworkDevices");
    }

    // Settings written as in the settings file: the device's options by
    // name, then our keys, each checked as the file's are.
    bool Apply(const IniFile& ini, std::string& error) {
        for (const std::string& key : ini.Keys("Device")) {
            const std::string text = ini.Get("Device", key).value_or("");
            if (!m_device.SetFromText(key, text, error)) return false;
            NoteRounded(key, text, std::strtod(text.c_str(), nullptr));
        }
        if (const auto feeder = ini.Get("Source", "Feeder");
            feeder && !SelectFeeder(ParseProfileInt(*feeder, 0) != 0, error))
            return false;
        if (const auto dpi = ini.Get("Source", "Resolution")) {
            if (const int n = ParseProfileInt(*dpi, 0); n > 0 && !SetResolution(Fix(n), error)) return false;
        }
        // The device's options may have changed who makes black and white.
        m_deviceBits = DeviceMakesBits();
        if (const auto level = ini.Get("Source", "Threshold");
            level && !SetThreshold(std::clamp(ParseProfileInt(*level, 128), 0, 255), error))
            return false;
        return SetArea(ini, error);
    }

    // What the device was left with, read while it is idle.
    void Settle() {
        m_deviceBits = DeviceMakesBits();
        m_feeder = ReadFeederSelected();
        ReadResolution();
        m_layout = CurrentFrame();
        if (Store().Find(ICAP_XRESOLUTION)) Store().SetCurrent(ICAP_XRESOLUTION, Fix(m_dpi));
        if (Store().Find(ICAP_YRESOLUTION)) Store().SetCurrent(ICAP_YRESOLUTION, Fix(m_dpi));
    }

    // The scan area by the names of SANE's own front end: Left and Top the
    // corner, Width and Height from it, in millimetres; what is not given
    // stays as the device has it.
    bool SetArea(const IniFile& ini, std::string& error) {
        struct Axis {
            const char* originKey;
            const char* extentKey;
            const char* tl;
            const char* br;
        };
        for (const Axis& a : {Axis{"Left", "Width", SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_BR_X},
                              Axis{"Top", "Height", SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_Y}}) {
            const auto originText = ini.Get("Source", a.originKey);
            const auto extentText = ini.Get("Source", a.extentKey);
            if (!originText && !extentText) continue;
            if (!m_device.Has(a.tl) || !m_device.Has(a.br)) {
                error = std::string("the device has no scan area to set (") + a.tl + ", " + a.br + ")";
                return false;
            }
            double origin = GeometryMm(a.tl);
            double extent = GeometryMm(a.br) - origin;
            if ((originText && !Millimetres(a.originKey, *originText, 0, origin, error)) ||
                (extentText && !Millimetres(a.extentKey, *extentText, 1e-3, extent, error)))
                return false;
            const std::string area =
                std::string(a.originKey) + " " + MmText(origin) + ", " + a.extentKey + " " + MmText(extent) + ": ";
            if (!m_device.Takes(a.tl, origin, error) || !m_device.Takes(a.br, origin + extent, error)) {
                error = area + error;
                return false;
            }
            if (!SetGeometry(a.tl, origin, error) || !SetGeometry(a.br, origin + extent, error)) return false;
        }
        return true;
    }

    static bool Millimetres(const char* key, const std::string& text, double least, double& out, std::string& error) {
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < least) {
            error = std::string(key) + ": " + text + " is not " + (least > 0 ? "more than 0" : "0 or more") +
                    " millimetres";
            return false;
        }
        out = v;
        return true;
    }

    static std::string MmText(double mm) {
        char text[32];
        std::snprintf(text, sizeof text, "%g mm", mm);
        return text;
    }

    // The device makes black and white itself (line art, or a depth of 1).
    bool DeviceMakesBits() const {
        const std::string mode = Lower(m_device.GetString(SANE_NAME_SCAN_MODE).value_or(""));
        for (const char* n : {"lineart", "binary", "black & white", "halftone"})
            if (mode == n) return true;
        return m_device.GetWord(SANE_NAME_BIT_DEPTH).value_or(0) == 1;
    }

    // Gray levels are thresholded here unless the device does it itself.
    bool TakesThreshold() const { return !m_deviceBits || m_device.Has(SANE_NAME_THRESHOLD); }

    // level: 0..255, as ICAP_THRESHOLD; onto the device's own threshold,
    // else the level below which the bridge makes a pixel black.
    bool SetThreshold(int level, std::string& error) {
        if (!TakesThreshold()) {
            error = "the device makes black and white itself and has no threshold option";
            return false;
        }
        m_threshold = std::clamp(level, 0, 255);
        if (const auto c = m_device.Numeric(SANE_NAME_THRESHOLD); c && c->range) {
            const SANE_Range& r = *c->range;
            const SANE_Word w =
                std::clamp(static_cast<SANE_Word>(r.min + std::lround(m_threshold / 255.0 * (double(r.max) - r.min))),
                           r.min, r.max);
            return m_device.SetWord(SANE_NAME_THRESHOLD, w, error);
        }
        return true;
    }

    bool ChooseBilevelMode(std::string& error) {
        const std::vector<std::string> modes = m_device.StringList(SANE_NAME_SCAN_MODE);
        const auto find = [&](std::initializer_list<const char*> names) -> std::string {
            for (const char* n : names)
                for (const std::string& m : modes)
                    if (Lower(m) == n) return m;
            return {};
        };
        m_deviceBits = false;
        if (const std::string lineart = find({"lineart", "binary", "black & white", "halftone"}); !lineart.empty()) {
            if (!m_device.SetString(SANE_NAME_SCAN_MODE, lineart, error)) return false;
            m_deviceBits = true;
            return true;
        }
        if (const std::string gray = find({"gray", "grey", "grayscale"}); !gray.empty()) {
            if (!m_device.SetString(SANE_NAME_SCAN_MODE, gray, error)) return false;
        } else if (const std::string color = find({"color", "colour"}); !color.empty()) {
            if (!m_device.SetString(SANE_NAME_SCAN_MODE, color, error)) return false;
        }
        // A 1-bit depth is the device's own bilevel; else 8 bits, thresholded here.
        if (const auto depth = m_device.Numeric(SANE_NAME_BIT_DEPTH)) {
            const bool one = std::find(depth->list.begin(), depth->list.end(), 1) != depth->list.end();
            const bool eight = std::find(depth->list.begin(), depth->list.end(), 8) != depth->list.end();
            if (one && !Contains(m_device.GetString(SANE_NAME_SCAN_MODE).value_or(""), "col")) {
                if (!m_device.SetWord(SANE_NAME_BIT_DEPTH, 1, error)) return false;
                m_deviceBits = true;
            } else if (eight && !m_device.SetWord(SANE_NAME_BIT_DEPTH, 8, error)) {
                return false;
            }
        }
        return true;
    }

    CapValue CurrentResolution() const {
        const auto c = m_device.Numeric(SANE_NAME_SCAN_RESOLUTION);
        const auto w = m_device.GetWord(SANE_NAME_SCAN_RESOLUTION);
        return c && w ? ToCap(*c, *w) : 0;
    }

    bool SetResolution(CapValue dpi, std::string& error) {
        const auto c = m_device.Numeric(SANE_NAME_SCAN_RESOLUTION);
        if (!c) {
            error = "the device has no resolution to set";
            return false;
        }
        if (!m_device.Takes(SANE_NAME_SCAN_RESOLUTION, c->fixed ? dpi / 65536.0 : FromCap(*c, dpi), error) ||
            !m_device.SetWord(SANE_NAME_SCAN_RESOLUTION, FromCap(*c, dpi), error))
            return false;
        NoteRounded(SANE_NAME_SCAN_RESOLUTION, FormatWord(*c, FromCap(*c, dpi)), dpi / 65536.0);
        return true;
    }

    // The device's resolution while it is idle; a failed read keeps the last.
    void ReadResolution() {
        if (const int dpi = vyrds::FixWhole(CurrentResolution()); dpi > 0) m_dpi = dpi;
    }

    static std::string FormatWord(const NumericConstraint& c, SANE_Word w) {
        if (!c.fixed) return std::to_string(w);
        return vyrds::FormatFix32({static_cast<TW_INT16>(w >> 16), static_cast<TW_UINT16>(w & 0xFFFF)});
    }

    // A numeric option the device took otherwise than written (rounded to
    // its steps, or held within its range) is said, so that the pages are
    // not a surprise.
    void NoteRounded(const std::string& name, const std::string& text, double asked) const {
        const auto c = m_device.Numeric(name.c_str());
        const auto now = m_device.GetWord(name.c_str());
        if (!c || !now) return;
        const double took = c->fixed ? SANE_UNFIX(*now) : *now;
        if (!m_quiet && std::fabs(asked - took) > (c->fixed ? 0.0005 : 0.5))
            Warn("option " + name + " " + text + " was set as " + FormatWord(*c, *now) + " by the device");
    }

    void DefineScaled(CapabilityStore& caps, TW_UINT16 cap, const char* name, const char* option) {
        const auto c = m_device.Numeric(option);
        const auto w = m_device.GetWord(option);
        if (!c || !c->range || !w) return;
        caps.Define(
            vyrds::RangeOf(cap, name, TWTY_FIX32, {Fix(-1000), Fix(1000), Fix(1)}, ScaleFromDevice(*c->range, *w)));
    }

    void SetScaled(const char* option, CapValue value) {
        const auto c = m_device.Numeric(option);
        std::string error;
        if (c && c->range && !m_device.SetWord(option, ScaleToDevice(*c->range, value), error)) Warn(error);
    }

    // The largest value of a geometry option, in millimetres.
    double MaxOf(const char* option) const {
        const auto c = m_device.Numeric(option);
        if (!c || !c->range) return 0;
        return c->fixed ? SANE_UNFIX(c->range->max) : c->range->max;
    }

    void DefinePhysical(CapabilityStore& caps, TW_UINT16 cap, const char* name, const char* option) {
        const double mm = MaxOf(option);
        if (mm <= 0) return;
        CapabilityDef def =
            vyrds::OneValueList(cap, name, TWTY_FIX32, {ToFix32Value(mm / kMmPerInch)}, ToFix32Value(mm / kMmPerInch));
        def.readOnly = true;
        caps.Define(std::move(def));
    }

    static CapValue ToFix32Value(double inches) { return static_cast<CapValue>(std::lround(inches * 65536.0)); }
    static TW_FIX32 ToFix32(double inches) {
        const CapValue v = ToFix32Value(inches);
        return {static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xFFFF)};
    }
    static double Inches(const TW_FIX32& f) { return f.Whole + f.Frac / 65536.0; }

    double GeometryMm(const char* option) const {
        const auto c = m_device.Numeric(option);
        const auto w = m_device.GetWord(option);
        if (!c || !w) return 0;
        return c->fixed ? SANE_UNFIX(*w) : *w;
    }

    TW_FRAME CurrentFrame() const {
        TW_FRAME f{};
        f.Left = ToFix32(GeometryMm(SANE_NAME_SCAN_TL_X) / kMmPerInch);
        f.Top = ToFix32(GeometryMm(SANE_NAME_SCAN_TL_Y) / kMmPerInch);
        f.Right = ToFix32(GeometryMm(SANE_NAME_SCAN_BR_X) / kMmPerInch);
        f.Bottom = ToFix32(GeometryMm(SANE_NAME_SCAN_BR_Y) / kMmPerInch);
        return f;
    }

    bool SetGeometry(const char* option, double mm, std::string& error) {
        const auto c = m_device.Numeric(option);
        if (!c || !c->range) {
            error = std::string("the device has no ") + option;
            return false;
        }
        const double lo = c->fixed ? SANE_UNFIX(c->range->min) : c->range->min;
        const double hi = c->fixed ? SANE_UNFIX(c->range->max) : c->range->max;
        if (mm < lo - 0.01 || mm > hi + 0.01) {
            error = std::string(option) + " " + std::to_string(mm) + " mm is outside the scan area";
            return false;
        }
        const double v = std::clamp(mm, lo, hi);
        return m_device.SetWord(option, c->fixed ? SANE_FIX(v) : static_cast<SANE_Word>(std::lround(v)), error);
    }

    bool SetFrame(const TW_FRAME& f, std::string& error) {
        const double l = Inches(f.Left) * kMmPerInch, t = Inches(f.Top) * kMmPerInch;
        const double r = Inches(f.Right) * kMmPerInch, b = Inches(f.Bottom) * kMmPerInch;
        if (r <= l || b <= t) {
            error = "the frame is empty";
            return false;
        }
        return SetGeometry(SANE_NAME_SCAN_TL_X, l, error) && SetGeometry(SANE_NAME_SCAN_TL_Y, t, error) &&
               SetGeometry(SANE_NAME_SCAN_BR_X, r, error) && SetGeometry(SANE_NAME_SCAN_BR_Y, b, error);
    }

    // Entries of the source option that feed sheets: the feeder, and its
    // duplex entry, whose sides come as frames of their own.
    static bool IsFeederEntry(const std::string& s) {
        return Contains(s, "adf") || Contains(s, "feeder") || Contains(s, "duplex");
    }

    // The entry of the source option that means the document feeder.
    std::string FeederName() const {
        for (const std::string& s : m_device.StringList(SANE_NAME_SCAN_SOURCE))
            if (IsFeederEntry(s)) return s;
        return {};
    }

    bool ReadFeederSelected() const {
        return !FeederName().empty() && IsFeederEntry(m_device.GetString(SANE_NAME_SCAN_SOURCE).value_or(""));
    }

    bool SelectFeeder(bool on, std::string& error) {
        const std::vector<std::string> sources = m_device.StringList(SANE_NAME_SCAN_SOURCE);
        const std::string feeder = FeederName();
        if (feeder.empty()) {
            if (!on) return true;
            error = "the device has no document feeder";
            return false;
        }
        std::string other;
        for (const std::string& s : sources)
            if (s != feeder) {
                other = s;
                break;
            }
        if (!on && other.empty()) return true;
        return m_device.SetString(SANE_NAME_SCAN_SOURCE, on ? feeder : other, error);
    }

    void StartFrame() {
        m_startTried = true;
        m_startError.clear();
        ReadResolution();
        m_frame = Frame::Start(m_device.Handle(), {m_threshold, m_stallLimit}, m_startError, m_startStatus);
        m_frameStarted = m_frame != nullptr;
        if (!m_frame) {
            if (m_startStatus == SANE_STATUS_NO_DOCS) m_feederEmpty = true;
            sane_cancel(m_device.Handle());
        }
    }

    // Ends what the device is doing: a sheet started but not handed out,
    // and any scan in progress.
    void EndFrame(bool cancel) {
        m_frame.reset();
        m_watch.reset();
        m_frameStarted = false;
        if (cancel && m_device.IsOpen()) sane_cancel(m_device.Handle());
    }

    SaneLibrary m_library;
    std::vector<DeviceInfo> m_devices;
    std::size_t m_listed = 0;
    std::optional<DeviceInfo> m_open;
    Device m_device;
    bool m_deviceBits = false;
    bool m_quiet = false;   // applying settings that are only checked
    bool m_feeder = false;  // the source option names the feeder, read while the device is idle
    int m_dpi = 0;          // likewise the resolution
    TW_FRAME m_layout{};    // and the frame
    int m_threshold = 128;
    std::chrono::milliseconds m_stallLimit{60000};
    bool m_fedThisEnable = false;
    bool m_feederEmpty = false;
    bool m_frameStarted = false;                 // a frame was started and is not over yet
    bool m_startTried = false;                   // for the sheet to come, whether it started or not
    std::unique_ptr<Frame> m_frame;              // started, not yet handed to the engine
    std::shared_ptr<const SANE_Status> m_watch;  // the end of the frame handed out
    std::string m_startError;
    SANE_Status m_startStatus = SANE_STATUS_GOOD;
    TW_UINT16 m_openFailure = TWCC_OPERATIONERROR;
};

SaneSource& TheSource() {
    static SaneSource source;
    return source;
}

}  // namespace

}  // namespace vyrsane

VYR_DATA_SOURCE_EXPORTS(vyrsane::TheSource());
