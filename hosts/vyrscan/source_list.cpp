#include "hosts/vyrscan/source_list.h"

#include <cstring>

#include "hosts/vyrscan/host_window.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"

namespace {

// A manager that never ends its list is cut off here.
constexpr int kMaxSources = 256;

// A source may fill the whole field without a terminator; strnlen stops at the field's size, so
// the read never runs into the next member.
std::string Text(const TW_STR32& s) { return std::string(s, strnlen(s, sizeof(TW_STR32))); }

}  // namespace

// Zero-filled first, so Id starts at 0 and the rest of each text field is zeros. The same object
// must go with every call of a session, since the manager writes the application's Id into it on
// opening.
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

std::string ProductName(const TW_IDENTITY& identity) { return Text(identity.ProductName); }

bool IsSaneSource(const TW_IDENTITY& identity) { return Text(identity.Version.Info).starts_with("SANE "); }

std::optional<SourceListing> EnumerateSources(std::string* error) {
    SourceListing listing;
    listing.managerPath = JoinPath(GetWindowsDirectory(), "Twain_32.dll");
    HMODULE manager = LoadLibrary(listing.managerPath.c_str());
    if (manager == nullptr) {
        *error = "no TWAIN manager at " + listing.managerPath + " (" + GetLastModuleError() + ")";
        return std::nullopt;
    }
    // The entry procedure is looked up by ordinal 1, so its exported name doesn't matter here.
    auto* entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(manager, WORD{1}));
    // Declared before the session opens and destroyed on return, so the window outlives
    // MSG_CLOSEDSM, which is passed the same parent.
    HostWindow window;
    HWND parent = window.get();
    TW_IDENTITY app = HostIdentity();
    // The null test comes first and keeps a library without ordinal 1 from being called. Both
    // failures share one message and unload the library.
    if (entry == nullptr || entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
        *error = "the TWAIN manager " + listing.managerPath + " did not open";
        FreeLibrary(manager);
        return std::nullopt;
    }
    // A manager without a default is no error: defaultId stays empty and the listing goes on.
    TW_IDENTITY standard{};
    if (entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &standard) == TWRC_SUCCESS)
        listing.defaultId = standard.Id;
    for (int n = 0; n < kMaxSources; ++n) {
        TW_IDENTITY source{};
        // The first pass starts the walk and later ones continue it. Any result but success ends
        // it, so a failure after three sources still returns those three.
        if (entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, n == 0 ? MSG_GETFIRST : MSG_GETNEXT, &source) !=
            TWRC_SUCCESS)
            break;
        listing.sources.push_back(source);
    }
    // Closing must come before FreeLibrary, while the entry procedure's code is still mapped.
    entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    FreeLibrary(manager);
    return listing;
}

int ListSources(std::FILE* out) {
    std::string error;
    const std::optional<SourceListing> listing = EnumerateSources(&error);
    if (!listing) {
        std::fprintf(stderr, "vyrscan: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(out, "TWAIN manager %s\n", listing->managerPath.c_str());
    for (const TW_IDENTITY& source : listing->sources) {
        // Compared by Id, as two sources may share a product name. Without a default no line gets
        // the star.
        const bool isDefault = listing->defaultId && source.Id == *listing->defaultId;
        std::fprintf(out, "%c %s\n", isDefault ? '*' : ' ', Text(source.ProductName).c_str());
        std::fprintf(out, "    manufacturer %s, family %s\n", Text(source.Manufacturer).c_str(),
                     Text(source.ProductFamily).c_str());
        std::fprintf(out, "    version %u.%u \"%s\", TWAIN protocol %u.%u, id %u\n", source.Version.MajorNum,
                     source.Version.MinorNum, Text(source.Version.Info).c_str(), source.ProtocolMajor,
                     source.ProtocolMinor, source.Id);
    }
    // An empty list still counts as an answer, so the status stays 0.
    if (listing->sources.empty())
        std::fprintf(out, "  (no data sources in %s)\n", JoinPath(GetWindowsDirectory(), "twain_32").c_str());
    else
        std::fprintf(out, "* the default source (VYR_TWAIN_DEFAULT names another)\n");
    return 0;
}
