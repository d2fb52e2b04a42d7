#include "hosts/vyrscan/source_choice.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "hosts/vyrscan/source_list.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"

namespace fs = std::filesystem;

namespace {

// The product name a data source module gives, asked of it directly.
std::optional<std::string> ModuleProductName(const std::string& path) {
    HMODULE module = LoadLibrary(path.c_str());
    if (module == nullptr) return std::nullopt;
    void* entry = GetProcAddress(module, "DS_Entry");
    // A module that does not export the entry by name may still offer it as ordinal 1.
    if (entry == nullptr) entry = GetProcAddress(module, WORD{1});
    std::optional<std::string> name;
    if (entry != nullptr) {
        TW_IDENTITY app{};
        std::strcpy(app.ProductName, "vyrscan");
        app.ProtocolMajor = TWON_PROTOCOLMAJOR;
        app.ProtocolMinor = TWON_PROTOCOLMINOR;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE;
        TW_IDENTITY id{};
        if (reinterpret_cast<DSENTRYPROC>(entry)(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id) == TWRC_SUCCESS)
            name = ProductName(id);
    }
    FreeLibrary(module);
    return name;
}

// A Windows directory with the manager and all of twain_32/ but the modules
// of the source named hidden, as links; empty with *error on failure.
std::string MakeWindirWithout(const std::string& hidden, std::string* error) {
    const fs::path windir = GetWindowsDirectory();
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real folder name afterwards.
    std::string pattern = (fs::path(GetTempDirectory()) / "vyrscan-twain-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a folder in " + GetTempDirectory() + ": " + std::strerror(errno);
        return {};
    }
    const fs::path own = pattern;
    std::error_code ec;
    // The steps share ec, and each runs only while it is clear, so the first error is the one
    // reported below.
    fs::create_symlink(windir / "Twain_32.dll", own / "Twain_32.dll", ec);
    if (!ec) fs::create_directory(own / "twain_32", ec);
    // Everything else stays: a source's settings file beside it is found
    // beside the link too.
    std::vector<fs::path> entries;
    if (!ec)
        for (const auto& e : fs::directory_iterator(windir / "twain_32", ec)) entries.push_back(e.path());
    for (const fs::path& e : entries) {
        if (ec) break;
        // A module that gives no name compares unequal to hidden and is linked like the rest.
        if (e.extension() == ".ds" && ModuleProductName(e.string()) == hidden) continue;
        // The target is made absolute because a relative link would be resolved from the new
        // folder.
        fs::create_symlink(fs::absolute(e), own / "twain_32" / e.filename(), ec);
    }
    if (ec) {
        *error = "cannot set up the data sources in " + own.string() + ": " + ec.message();
        // Removes the links but not the files they point to. It reuses ec, so the message has to
        // be built first.
        fs::remove_all(own, ec);
        return {};
    }
    return own.string();
}

bool IsSane(const SourceListing& listing, const std::string& name) {
    return std::any_of(listing.sources.begin(), listing.sources.end(),
                       [&](const TW_IDENTITY& id) { return ProductName(id) == name && IsSaneSource(id); });
}

}  // namespace

std::optional<SourceChoice> SourceChoice::Make(const std::string& requested, const std::string& expectedName,
                                               std::string* error, int* exitCode) {
    *exitCode = 1;
    const std::optional<SourceListing> listing = EnumerateSources(error);
    if (!listing) return std::nullopt;
    std::vector<std::string> names;
    for (const TW_IDENTITY& id : listing->sources) names.push_back(ProductName(id));
    if (names.empty()) {
        *error = "the TWAIN manager " + listing->managerPath + " finds no data source";
        return std::nullopt;
    }
    const bool expectedThere = std::find(names.begin(), names.end(), expectedName) != names.end();

    SourceChoice choice;
    if (requested.empty()) {
        choice.m_expected = expectedThere;
        choice.m_name = expectedThere ? expectedName : names.front();
        for (const TW_IDENTITY& id : listing->sources)
            if (!expectedThere && listing->defaultId && id.Id == *listing->defaultId) choice.m_name = ProductName(id);
        choice.m_sane = IsSane(*listing, choice.m_name);
        return choice;
    }
    if (std::find(names.begin(), names.end(), requested) == names.end()) {
        *error = "no data source named '" + requested + "'; the manager finds:";
        for (const std::string& n : names) *error += " '" + n + "'";
        *exitCode = 2;
        return std::nullopt;
    }
    choice.m_name = requested;
    choice.m_expected = requested == expectedName;
    choice.m_sane = IsSane(*listing, requested);
    ::setenv("VYR_TWAIN_DEFAULT", requested.c_str(), 1);
    if (!choice.m_expected && expectedThere) {
        choice.m_privateWindir = MakeWindirWithout(expectedName, error);
        if (choice.m_privateWindir.empty()) return std::nullopt;
        ::setenv("VYR_WINDIR", choice.m_privateWindir.c_str(), 1);
    }
    return choice;
}

SourceChoice::SourceChoice(SourceChoice&& other) noexcept
    : m_name(std::move(other.m_name)),
      m_expected(other.m_expected),
      m_sane(other.m_sane),
      m_privateWindir(std::move(other.m_privateWindir)) {
    other.m_privateWindir.clear();
}

SourceChoice::~SourceChoice() {
    if (m_privateWindir.empty()) return;
    // A failed removal is ignored, since a destructor must not throw.
    std::error_code ec;
    fs::remove_all(m_privateWindir, ec);
}
