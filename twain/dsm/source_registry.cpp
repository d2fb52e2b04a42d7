#include "twain/dsm/source_registry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "platform/base/module.h"
#include "platform/base/paths.h"

namespace {

// More sources than any selection list shows; a folder beyond that is not a
// source folder but a mistake, and loading all of it would take long.
constexpr std::size_t kMaxSources = 256;

bool HasDsExtension(const std::string& name) {
    if (name.size() <= 3) return false;
    const std::string ext = name.substr(name.size() - 3);
    return ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'd' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 's';
}

// A source writes these itself; never trust it to terminate them.
void TerminateStrings(TW_IDENTITY& id) {
    id.Version.Info[sizeof(id.Version.Info) - 1] = '\0';
    id.Manufacturer[sizeof(id.Manufacturer) - 1] = '\0';
    id.ProductFamily[sizeof(id.ProductFamily) - 1] = '\0';
    id.ProductName[sizeof(id.ProductName) - 1] = '\0';
}

// Names of the folder's *.ds files, sorted.
std::vector<std::string> SourceFileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        DsmNote("no data sources: %s: %s", folder.c_str(), ec.message().c_str());
        return names;
    }
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!HasDsExtension(name)) continue;
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) {
            DsmNote("%s ignored: not a file", name.c_str());
            continue;
        }
        names.push_back(std::move(name));
    }
    if (ec) DsmNote("listing %s stopped: %s", folder.c_str(), ec.message().c_str());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::optional<LoadedSource> LoadedSource::Load(const std::string& path, std::string* why) {
    HMODULE module = LoadLibrary(path.c_str());
    if (module == nullptr) {
        *why = GetLastModuleError();
        return std::nullopt;
    }
    void* entry = GetProcAddress(module, "DS_Entry");
    if (entry == nullptr) entry = GetProcAddress(module, WORD{1});
    if (entry == nullptr) {
        FreeLibrary(module);
        *why = "no DS_Entry";
        return std::nullopt;
    }
    return LoadedSource(module, reinterpret_cast<DSENTRYPROC>(entry));
}

LoadedSource::LoadedSource(LoadedSource&& other) noexcept
    : m_module(std::exchange(other.m_module, nullptr)), m_entry(std::exchange(other.m_entry, nullptr)) {}

LoadedSource& LoadedSource::operator=(LoadedSource&& other) noexcept {
    if (this != &other) {
        if (m_module != nullptr) FreeLibrary(m_module);
        m_module = std::exchange(other.m_module, nullptr);
        m_entry = std::exchange(other.m_entry, nullptr);
    }
    return *this;
}

LoadedSource::~LoadedSource() {
    if (m_module != nullptr) FreeLibrary(m_module);
}

TW_UINT16 LoadedSource::Condition(TW_IDENTITY* origin) const {
    TW_STATUS status{};
    if (Call(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS || status.ConditionCode == TWCC_SUCCESS)
        return TWCC_BUMMER;
    return status.ConditionCode;
}

std::string SourceFolder() { return JoinPath(GetWindowsDirectory(), "twain_32"); }

std::vector<SourceInfo> DiscoverSources(const std::string& folder, TW_IDENTITY* app, TW_UINT32 firstId) {
    std::vector<SourceInfo> sources;
    for (const std::string& name : SourceFileNames(folder)) {
        if (sources.size() == kMaxSources) {
            DsmNote("more than %zu data sources; %s and the rest ignored", kMaxSources, name.c_str());
            break;
        }
        const std::string path = JoinPath(folder, name);
        std::string why;
        std::optional<LoadedSource> source = LoadedSource::Load(path, &why);
        if (!source) {
            DsmNote("%s ignored: %s", path.c_str(), why.c_str());
            continue;
        }
        // A module may stand for several devices: MSG_GETNEXT gives the
        // identities after the first, until the end of its list.
        TW_UINT16 msg = MSG_GET;
        while (sources.size() < kMaxSources) {
            TW_IDENTITY identity{};
            const TW_UINT16 rc = source->Call(app, DG_CONTROL, DAT_IDENTITY, msg, &identity);
            if (rc != TWRC_SUCCESS) {
                if (msg == MSG_GET)
                    DsmNote("%s ignored: it refused its identity (return code %u)", path.c_str(), unsigned{rc});
                break;
            }
            TerminateStrings(identity);
            identity.Id = firstId + static_cast<TW_UINT32>(sources.size());
            sources.push_back({path, identity});
            msg = MSG_GETNEXT;
        }
    }
    return sources;
}
