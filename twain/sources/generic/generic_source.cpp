// generic.ds: a "Generic Sheet Scanner" that knows only standard
// capabilities and scans every sheet at one fixed size and resolution, so
// that the scanning library's path for a foreign source has a peer.
#include <string>

#include "twain/sources/common/data_source.h"
#include "twain/sources/common/ds_exports.h"

namespace generic {

namespace {

using vyrds::Fix;

constexpr int kMinResolution = 50;
constexpr int kMaxResolution = 1200;

class GenericSource : public vyrds::DataSource {
public:
    GenericSource() : DataSource("Generic Sheet Scanner event") {}

protected:
    const char* ConfigEnvName() const override { return "VYR_GENERIC_CONFIG"; }
    const char* ConfigFileName() const override { return "generic.ini"; }
    const char* ModuleName() const override { return "generic.ds"; }

    vyrds::SourceIdentity Identity(const vyrds::SourceConfig& config) const override {
        return {"Generic",
                "Sheet Scanner",
                config.productName.value_or("Generic Sheet Scanner"),
                "Generic simulated 1.0",
                1,
                0};
    }

    bool Configure(const vyrds::SourceConfig& config, std::string& error) override {
        const std::string name = config.String("Source", "PageSize", "A4");
        const auto paper = drawgen::FindPaperSize(name);
        if (!paper) {
            error = "PageSize: unknown paper size " + name;
            return false;
        }
        m_resolution = config.Int("Source", "Resolution", 200);
        if (m_resolution < kMinResolution || m_resolution > kMaxResolution) {
            error = "Resolution: " + std::to_string(m_resolution) + " is outside " + std::to_string(kMinResolution) +
                    ".." + std::to_string(kMaxResolution);
            return false;
        }
        m_page = drawgen::PaperPixels(*paper, m_resolution);
        return true;
    }

    void DefineCapabilities(vyrds::CapabilityStore& caps) override {
        caps.Define(vyrds::OneValueBool(ICAP_AUTOBRIGHT, "ICAP_AUTOBRIGHT", false));
        caps.Define(
            vyrds::RangeOf(ICAP_BRIGHTNESS, "ICAP_BRIGHTNESS", TWTY_FIX32, {Fix(-1000), Fix(1000), Fix(1)}, Fix(0)));
        // One resolution, offered as a range of one value.
        const vyrds::CapRange only{Fix(m_resolution), Fix(m_resolution), Fix(1)};
        caps.Define(vyrds::RangeOf(ICAP_XRESOLUTION, "ICAP_XRESOLUTION", TWTY_FIX32, only, Fix(m_resolution)));
        caps.Define(vyrds::RangeOf(ICAP_YRESOLUTION, "ICAP_YRESOLUTION", TWTY_FIX32, only, Fix(m_resolution)));
    }

    vyrds::ScanSettings Settings() const override {
        vyrds::ScanSettings s;
        s.dpi = m_resolution;
        s.documentWidth = std::max(1, m_page.width);
        s.documentLength = std::max(1, m_page.height);
        return s;
    }

private:
    int m_resolution = 200;
    drawgen::PixelSize m_page{1, 1};
};

GenericSource& TheSource() {
    static GenericSource source;
    return source;
}

}  // namespace

}  // namespace generic

VYR_DATA_SOURCE_EXPORTS(generic::TheSource());
