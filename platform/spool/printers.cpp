#include "platform/spool/printers.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "platform/base/environment.h"
#include "platform/base/profile.h"
#include "platform/spool/printer_list.h"
#include "platform/spool/spool_file.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Printer names match without regard to case, as the spooler's do.
std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string ValueOf(const IniFile::SectionEntries& section, std::string_view key) {
    for (const auto& [k, v] : section.entries)
        if (SameName(k, key)) return v;
    return {};
}

// Bytes of one packed record's texts.
std::size_t TextBytes(const PrinterEntry& e) { return e.name.size() + e.server.size() + e.port.size() + 3; }

// Copies the text with its terminator and moves the cursor past it. The caller must have reserved
// the room, as nothing is checked here.
char* Pack(const std::string& text, BYTE*& at) {
    char* out = reinterpret_cast<char*>(at);
    std::memcpy(out, text.c_str(), text.size() + 1);
    at += text.size() + 1;
    return out;
}

}  // namespace

std::vector<PrinterEntry> ParsePrintersText(std::string_view text) {
    std::vector<PrinterEntry> out;
    std::unordered_set<std::string> seen;
    for (const auto& section : IniFile::Parse(text).Outline()) {
        // The first section of a name wins and later ones are ignored, even if they differ only in
        // case. Entries before any section header have no printer to belong to.
        if (section.name.empty() || !seen.insert(Folded(section.name)).second) continue;
        PrinterEntry e;
        e.name = section.name;
        e.server = ValueOf(section, "Server");
        e.port = ValueOf(section, "Port");
        // In the file, naming a server is what makes a printer a connection; without one it is
        // local.
        e.connection = !e.server.empty();
        out.push_back(std::move(e));
    }
    return out;
}

bool CollectPrinters(std::vector<PrinterEntry>* out, DWORD* error) {
    out->clear();
    *error = ERROR_SUCCESS;
    const auto path = GetEnv("VYR_PRINTERS");
    if (path && !path->empty()) {
        std::string text;
        if (!ReadSpoolFile("VYR_PRINTERS", "printers file", *path, kPrintersFileLimit, &text, error)) return false;
        *out = ParsePrintersText(text);
    }
    std::unordered_set<std::string> seen;
    for (const PrinterEntry& e : *out) seen.insert(Folded(e.name));
    for (PrinterEntry& q : CupsQueues())
        if (seen.insert(Folded(q.name)).second) out->push_back(std::move(q));
    return true;
}

BOOL EnumPrinters(DWORD flags, const char* name, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed,
                  DWORD* returned) {
    // Both counts are written only after this check, so they keep their old values when it fails.
    if (needed == nullptr || returned == nullptr || (name != nullptr && *name != '\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *needed = 0;
    *returned = 0;
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    std::vector<PrinterEntry> all;
    DWORD error = ERROR_SUCCESS;
    try {
        if (!CollectPrinters(&all, &error)) {
            SetLastError(error);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // These point into the vector above, which must not change until packing is done.
    std::vector<const PrinterEntry*> chosen;
    std::size_t bytes = 0;
    for (const PrinterEntry& e : all) {
        const DWORD kind = e.connection ? PRINTER_ENUM_CONNECTIONS : PRINTER_ENUM_LOCAL;
        if ((flags & kind) == 0) continue;
        chosen.push_back(&e);
        // A printer "Lab" on port "LPT1" with no server takes 3 + 0 + 4 characters and 3
        // terminators, so 10 bytes beyond its record.
        bytes += sizeof(PRINTER_INFO_2) + TextBytes(e);
    }
    if (bytes > 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    *needed = static_cast<DWORD>(bytes);
    // The needed size is already set, so the caller can allocate and call again. With nothing
    // chosen, a null buffer of size 0 passes and the call succeeds with no records.
    if (bufferSize < bytes || (buffer == nullptr && bytes > 0)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    auto* records = reinterpret_cast<PRINTER_INFO_2*>(buffer);
    // The fixed-size records fill the front and the texts follow the last one, so the records can
    // be indexed as an array. The text pointers lead into this same buffer and live as long as it
    // does.
    BYTE* texts = buffer + chosen.size() * sizeof(PRINTER_INFO_2);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const PrinterEntry& e = *chosen[i];
        PRINTER_INFO_2 info{};
        info.pServerName = Pack(e.server, texts);
        info.pPrinterName = Pack(e.name, texts);
        info.pPortName = Pack(e.port, texts);
        info.Attributes = e.connection ? PRINTER_ATTRIBUTE_NETWORK : PRINTER_ATTRIBUTE_LOCAL;
        std::memcpy(&records[i], &info, sizeof info);
    }
    *returned = static_cast<DWORD>(chosen.size());
    SetLastError(ERROR_SUCCESS);
    return 1;
}
