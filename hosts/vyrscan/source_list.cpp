#include "source_list.h"

#include <cstring>
#include <string>

#include "host_window.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/twain/twain_protocol.h"

namespace {

// A manager that never ends its list is cut off here.
constexpr int kMaxSources = 256;

TW_IDENTITY HostIdentity() {
    TW_IDENTITY id{};
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    std::strcpy(id.Version.Info, "vyrscan");
    id.ProtocolMajor = TWON_PROTOCOLMAJOR;
    id.ProtocolMinor = TWON_PROTOCOLMINOR;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(id.Manufacturer, "VYR");
    std::strcpy(id.ProductFamily, "vyrscan");
    std::strcpy(id.ProductName, "vyrscan");
    return id;
}

std::string Text(const TW_STR32& s) { return std::string(s, strnlen(s, sizeof(TW_STR32))); }

}  // namespace

int ListSources(std::FILE* out) {
    const std::string path = JoinPath(GetWindowsDirectory(), "Twain_32.dll");
    HMODULE manager = LoadLibrary(path.c_str());
    if (manager == nullptr) {
        std::fprintf(stderr, "vyrscan: no TWAIN manager at %s (%s)\n", path.c_str(), GetLastModuleError().c_str());
        return 1;
    }
    auto* entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(manager, WORD{1}));
    HostWindow window;
    HWND parent = window.get();
    TW_IDENTITY app = HostIdentity();
    if (entry == nullptr || entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
        std::fprintf(stderr, "vyrscan: the TWAIN manager %s did not open\n", path.c_str());
        FreeLibrary(manager);
        return 1;
    }
    TW_IDENTITY standard{};
    const bool haveDefault = entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &standard) == TWRC_SUCCESS;

    std::fprintf(out, "TWAIN manager %s\n", path.c_str());
    int count = 0;
    for (int n = 0; n < kMaxSources; ++n) {
        TW_IDENTITY source{};
        if (entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, n == 0 ? MSG_GETFIRST : MSG_GETNEXT, &source) != TWRC_SUCCESS)
            break;
        ++count;
        const bool isDefault = haveDefault && source.Id == standard.Id;
        std::fprintf(out, "%c %s\n", isDefault ? '*' : ' ', Text(source.ProductName).c_str());
        std::fprintf(out, "    manufacturer %s, family %s\n", Text(source.Manufacturer).c_str(),
                     Text(source.ProductFamily).c_str());
        std::fprintf(out, "    version %u.%u \"%s\", TWAIN protocol %u.%u, id %u\n", source.Version.MajorNum,
                     source.Version.MinorNum, Text(source.Version.Info).c_str(), source.ProtocolMajor,
                     source.ProtocolMinor, source.Id);
    }
    if (count == 0) std::fprintf(out, "  (no data sources in %s)\n", JoinPath(GetWindowsDirectory(), "twain_32").c_str());
    else std::fprintf(out, "* the default source (VYR_TWAIN_DEFAULT names another)\n");
    entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    FreeLibrary(manager);
    return 0;
}
