#include "platform/spool/registry.h"

#include <cctype>
#include <cstring>
#include <new>

#include "platform/base/environment.h"
#include "platform/base/profile.h"
#include "platform/spool/registry_file.h"
#include "platform/spool/spool_file.h"

namespace {

// Longer paths than Windows allows are left out rather than indexed.
constexpr std::size_t kMaxKeyPath = 1024;

// The cast to unsigned char matters: tolower is undefined for the negative values that a plain
// char may hold for bytes above 0x7F.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Quotes go only as a pair, so a lone quote stays. Parse uses this on value names, which makes
// "PortNumber" in quotes and PortNumber without them the same value.
std::string_view StripQuotes(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

// "dword:" and one to eight hexadecimal digits; anything else is a string.
bool ParseDword(std::string_view v, DWORD* out) {
    constexpr std::string_view kPrefix = "dword:";
    // At least one digit must follow the prefix, and no more than eight keep the result within 32
    // bits, so the shifts below lose nothing.
    if (v.size() <= kPrefix.size() || v.size() > kPrefix.size() + 8 ||
        Lower(v.substr(0, kPrefix.size())) != kPrefix)
        return false;
    DWORD value = 0;
    for (char c : v.substr(kPrefix.size())) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        // Each digit moves the earlier ones up four bits: 00002390 grows through 0x2, 0x23 and
        // 0x239 to 0x2390, which is 9104.
        value = (value << 4) | static_cast<DWORD>(digit);
    }
    *out = value;
    return true;
}

RegistryValue MakeValue(std::string_view text) {
    RegistryValue v;
    DWORD d = 0;
    // A malformed number such as dword:12G4 is not an error; it is kept whole as a string.
    if (ParseDword(text, &d)) {
        v.type = REG_DWORD;
        // Lowest byte first, whatever the host's byte order: 0x2390 is stored as 90 23 00 00.
        for (int i = 0; i < 4; ++i) v.bytes.push_back(static_cast<char>((d >> (8 * i)) & 0xFF));
    } else {
        v.type = REG_SZ;
        v.bytes = std::string(text);
    }
    return v;
}

}  // namespace

std::string RegistryFile::Canonical(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') {
            if (!out.empty() && out.back() != '\\') out.push_back('\\');
            continue;
        }
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

namespace {

// A section's full path: the short root names stand for the long ones.
std::string FullPath(std::string_view section) {
    std::string out = RegistryFile::Canonical(section);
    for (const auto& [shortName, longName] : {std::pair{"hklm", "hkey_local_machine"}, std::pair{"hkcu", "hkey_current_user"}}) {
        const std::string_view s = shortName;
        // The short name must be the whole first component: hklm\a becomes hkey_local_machine\a,
        // while hklmx\a is left alone.
        if (out.compare(0, s.size(), s) == 0 && (out.size() == s.size() || out[s.size()] == '\\'))
            out = longName + out.substr(s.size());
    }
    return out;
}

}  // namespace

RegistryFile::Node& RegistryFile::Ensure(const std::string& canonical, std::string_view spelled) {
    // Walk down from the root, adding each missing key to its parent's list;
    // spelled has the same components as canonical.
    std::size_t at = 0, spelledAt = 0;
    Node* parent = nullptr;
    for (;;) {
        const std::size_t cut = canonical.find('\\', at);
        // The two paths need separate cursors because a short root changes the length: HKLM\Soft
        // runs alongside hkey_local_machine\soft.
        const std::size_t spelledCut = spelled.find('\\', spelledAt);
        const std::string prefix = canonical.substr(0, cut);
        auto [it, added] = m_nodes.try_emplace(prefix);
        // A key is listed with its parent only when its node is new, so several sections naming it
        // give one entry, in the first spelling. A root has no parent and is listed nowhere.
        if (added && parent != nullptr) parent->subkeys.emplace_back(spelled.substr(spelledAt, spelledCut - spelledAt));
        if (cut == std::string::npos) return it->second;
        // Inserting into a std::map does not move its nodes, so this pointer stays good while the
        // next key is added.
        parent = &it->second;
        at = cut + 1;
        spelledAt = spelledCut == std::string_view::npos ? spelled.size() : spelledCut + 1;
    }
}

RegistryFile RegistryFile::Parse(std::string_view text) {
    RegistryFile file;
    for (const auto& section : IniFile::Parse(text).Outline()) {
        const std::string canonical = FullPath(section.name);
        // A name that is empty or all backslashes leaves no path. The length is measured after a
        // short root has been expanded.
        if (canonical.empty() || canonical.size() > kMaxKeyPath) continue;
        // The spelling with single separators, so that it splits like the canonical path.
        std::string spelled;
        for (char c : section.name)
            if (c != '\\' || (!spelled.empty() && spelled.back() != '\\')) spelled.push_back(c);
        if (!spelled.empty() && spelled.back() == '\\') spelled.pop_back();
        Node& node = file.Ensure(canonical, spelled);
        for (const auto& [key, value] : section.entries) {
            const std::string name = Lower(StripQuotes(key));
            // emplace does not overwrite, so the first of several entries with the same name wins,
            // also across repeated sections.
            node.values.emplace(name, MakeValue(value));
        }
    }
    return file;
}

std::shared_ptr<const RegistryFile> RegistryFile::LoadFromEnvironment(DWORD* error) {
    *error = ERROR_SUCCESS;
    const auto path = GetEnv("VYR_REGISTRY");
    if (!path || path->empty()) return std::make_shared<RegistryFile>();
    std::string text;
    if (!ReadSpoolFile("VYR_REGISTRY", "registry file", *path, kRegistryFileLimit, &text, error)) return nullptr;
    return std::make_shared<RegistryFile>(Parse(text));
}

bool RegistryFile::HasKey(const std::string& canonical) const { return m_nodes.count(canonical) != 0; }

const std::vector<std::string>* RegistryFile::Subkeys(const std::string& canonical) const {
    const auto found = m_nodes.find(canonical);
    return found == m_nodes.end() ? nullptr : &found->second.subkeys;
}

// Only the value name is lowered here; the path must already be canonical or the lookup misses.
const RegistryValue* RegistryFile::Value(const std::string& canonical, std::string_view name) const {
    const auto found = m_nodes.find(canonical);
    if (found == m_nodes.end()) return nullptr;
    const auto value = found->second.values.find(Lower(name));
    return value == found->second.values.end() ? nullptr : &value->second;
}

// An open key: its canonical path and the registry it was opened in. The
// predefined roots have no registry of their own; opening below them loads
// the file.
struct RegistryKey {
    std::string path;
    std::shared_ptr<const RegistryFile> file;
    bool predefined = false;
};

namespace {
// These have no file, so enumerating or querying them directly gives ERROR_INVALID_HANDLE. Open
// the root with a null subKey first to get a handle that can be read.
RegistryKey g_localMachine{"hkey_local_machine", nullptr, true};
RegistryKey g_currentUser{"hkey_current_user", nullptr, true};
}  // namespace

HKEY const HKEY_LOCAL_MACHINE = &g_localMachine;
HKEY const HKEY_CURRENT_USER = &g_currentUser;

LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD, REGSAM, HKEY* result) {
    if (result == nullptr || parent == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::shared_ptr<const RegistryFile> file = parent->file;
    if (parent->predefined) {
        DWORD error = ERROR_SUCCESS;
        // Every open from a predefined root reads the file again; opens below an ordinary key
        // reuse the parent's snapshot.
        file = RegistryFile::LoadFromEnvironment(&error);
        if (!file) return static_cast<LONG>(error);
    }
    std::string path = parent->path;
    const std::string sub = RegistryFile::Canonical(subKey ? subKey : "");
    if (!sub.empty()) path += "\\" + sub;
    // A root always exists, even in an empty registry.
    if (path != parent->path || !parent->predefined) {
        if (!file->HasKey(path)) return ERROR_FILE_NOT_FOUND;
    }
    // The caller owns this object until RegCloseKey. It is never predefined, even when it stands
    // for a root.
    auto* key = new (std::nothrow) RegistryKey{path, file, false};
    if (key == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    *result = key;
    return ERROR_SUCCESS;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize) {
    if (key == nullptr || key->file == nullptr || nameSize == nullptr) return ERROR_INVALID_HANDLE;
    const std::vector<std::string>* subkeys = key->file->Subkeys(key->path);
    // A root that the file never mentions has no node and so enumerates as empty.
    if (subkeys == nullptr || index >= subkeys->size()) return ERROR_NO_MORE_ITEMS;
    const std::string& n = (*subkeys)[index];
    if (name == nullptr || n.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameSize = static_cast<DWORD>(n.size());
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* size) {
    if (key == nullptr || key->file == nullptr) return ERROR_INVALID_HANDLE;
    const RegistryValue* v = key->file->Value(key->path, valueName ? valueName : "");
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    // The type is set before the size checks, so a caller gets it even with ERROR_MORE_DATA or
    // without asking for data.
    if (type) *type = v->type;
    // The terminator is not stored but counted here: the string COM1 needs 5 bytes, a REG_DWORD 4.
    const DWORD needed = static_cast<DWORD>(v->bytes.size() + (v->type == REG_SZ ? 1 : 0));
    if (size == nullptr) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (data == nullptr) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v->bytes.data(), v->bytes.size());
    if (v->type == REG_SZ) data[v->bytes.size()] = 0;
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    // The predefined roots are static objects and must not be deleted; closing one does nothing.
    if (!key->predefined) delete key;
    return ERROR_SUCCESS;
}
