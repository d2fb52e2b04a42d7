/*
 * Reads and rewrites ini files as a flat list of classified lines. Parse turns each line into a
 * section header, an entry or other text and keeps the original text beside the parsed name and
 * value, so lookups use the parsed parts while Text writes untouched lines back as they were. A
 * section is just an index range, from the header that FindSection gives up to SectionEnd. The
 * Win32-style functions take one process-wide lock and load the file anew on each call; a write
 * then changes the lines and saves the whole file.
 */
#include "platform/base/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/file.h"
#include "platform/base/paths.h"

namespace {

// Load tests this limit against the size from stat and again while reading.
constexpr long kMaxProfileBytes = 16L << 20;

// Profiles are read-modify-written whole; one lock keeps two writers of the
// same process from losing each other's keys.
std::mutex& ProfileMutex() {
    static std::mutex m;
    return m;
}

// Line feed is not among these, since Parse has already cut the text at it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is defined only for unsigned char values and EOF, so a negative char has to be
        // converted first.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (std::tolower(ca) != std::tolower(cb)) return false;
    }
    return true;
}

std::string Unquote(std::string_view v) {
    // The length test keeps a lone quote from matching itself as both ends. Quotes that differ are
    // left alone.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Copies s into out (size bytes) with a terminator; returns the bytes copied.
DWORD CopyOut(std::string_view s, char* out, DWORD size) {
    if (out == nullptr || size == 0) return 0;
    // One byte is kept for the terminator: hello with a size of 4 becomes hel and returns 3, the
    // same figure as for a value that fits exactly.
    const std::size_t n = std::min<std::size_t>(s.size(), size - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

// A list of names, each terminated, with one more terminator at the end.
// A list that does not fit is cut and returns size - 2, as Windows does.
DWORD CopyList(const std::vector<std::string>& names, char* out, DWORD size) {
    if (out == nullptr || size == 0) return 0;
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    // pos never passes size - 1, which keeps a byte free for the closing terminator.
    DWORD pos = 0;
    for (const auto& n : names) {
        if (pos + n.size() + 1 > size - 1) {
            // With size 10, abc takes bytes 0 to 3; defgh would then need 4 + 6 = 10 > 9, so fit
            // is 5: defg goes to bytes 4 to 7, terminators to 8 and 9, and 8 is returned.
            const std::size_t fit = size - 1 - pos;
            if (fit > 0) {
                std::memcpy(out + pos, n.data(), fit - 1);
                out[pos + fit - 1] = '\0';
            }
            out[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(out + pos, n.data(), n.size());
        pos += static_cast<DWORD>(n.size());
        out[pos++] = '\0';
    }
    out[pos] = '\0';
    return pos;
}

}  // namespace

// Blanks are skipped only before the sign: "-12abc" gives -12, "0x10" gives 0 and "- 5" gives the
// default.
int ParseProfileInt(std::string_view text, int defaultValue) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() < '0' || s.front() > '9') return defaultValue;
    // Unsigned arithmetic wraps by definition, where signed overflow would be undefined:
    // 4294967295 comes back as -1.
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10u + static_cast<std::uint32_t>(c - '0');
    }
    if (negative) v = 0u - v;
    return static_cast<int>(v);
}

// A semicolon starts a comment only as the first non-blank character; further on it belongs to the
// value. A line without '=' stays Other, so it is written back but not found by lookups.
IniFile::Line IniFile::ParseLine(std::string_view text) {
    Line line;
    line.text = std::string(text);
    std::string_view s = Trim(text);
    if (s.empty() || s.front() == ';') return line;
    if (s.front() == '[') {
        s.remove_prefix(1);
        const auto close = s.find(']');
        line.kind = Kind::Section;
        // A missing ']' is tolerated and the rest of the line becomes the name; text after a ']'
        // is ignored.
        line.name = std::string(Trim(close == std::string_view::npos ? s : s.substr(0, close)));
        return line;
    }
    const auto eq = s.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = Kind::Entry;
    line.name = std::string(Trim(s.substr(0, eq)));
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    line.value = Unquote(Trim(s.substr(eq + 1)));
    return line;
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    // One CRLF anywhere makes Text end every line with CRLF, so a file with mixed line ends comes
    // out uniform.
    if (text.find("\r\n") != std::string_view::npos) ini.m_eol = "\r\n";
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ini.m_lines.push_back(ParseLine(line));
        // Text that ends in a line feed leaves start at the end, so no extra empty line is added.
        start = nl + 1;
    }
    return ini;
}

IniFile IniFile::Load(const std::string& path, LoadResult* result) {
    auto report = [&](LoadResult r) {
        if (result != nullptr) *result = r;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file may be created by a later Save, whereas any other stat error marks the
        // profile so that Save refuses it.
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        report(missing ? LoadResult::Missing : LoadResult::Unreadable);
        IniFile ini;
        ini.m_unreadable = !missing;
        return ini;
    }
    // Only regular files get as far as being opened; opening a FIFO, for one, could block.
    UniqueFile f = S_ISREG(st.st_mode) && st.st_size <= kMaxProfileBytes
                       ? OpenFile(path.c_str(), "rb")
                       : UniqueFile();
    if (!f) {
        report(LoadResult::Unreadable);
        IniFile ini;
        ini.m_unreadable = true;
        return ini;
    }
    std::string text;
    char buf[8192];
    std::size_t n;
    // The size is tested again because the file may have grown since stat.
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0 &&
           text.size() <= static_cast<std::size_t>(kMaxProfileBytes))
        text.append(buf, n);
    if (std::ferror(f.get()) || text.size() > static_cast<std::size_t>(kMaxProfileBytes)) {
        report(LoadResult::Unreadable);
        IniFile ini;
        ini.m_unreadable = true;
        return ini;
    }
    report(LoadResult::Loaded);
    return Parse(text);
}

std::size_t IniFile::FindSection(std::string_view section) const {
    // The first match wins, so entries under a repeated header of the same name are not seen by
    // Get, Keys, Set or Remove.
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && EqualNoCase(m_lines[i].name, section)) return i;
    return std::string::npos;
}

std::size_t IniFile::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section) ++i;
    return i;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return std::nullopt;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Kind::Entry && EqualNoCase(m_lines[i].name, key)) return m_lines[i].value;
    return std::nullopt;
}

// A profile line ends at a line break: a value must not smuggle in lines.
static std::string_view OneLine(std::string_view s) { return s.substr(0, s.find_first_of("\r\n")); }

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = OneLine(section);
    key = OneLine(key);
    value = OneLine(value);
    std::string text = std::string(key) + "=" + std::string(value);
    std::size_t header = FindSection(section);
    if (header == std::string::npos) {
        m_lines.push_back(ParseLine("[" + std::string(section) + "]"));
        m_lines.push_back(ParseLine(text));
        return;
    }
    const std::size_t end = SectionEnd(header);
    // A new key goes right after the section's last entry, or after the header if there is none,
    // so blank lines and comments ahead of the next section stay below it. With the header at 4,
    // entries at 5 and 6 and a blank at 7, it is inserted at 7.
    std::size_t lastEntry = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (m_lines[i].kind != Kind::Entry) continue;
        // Rebuilding the line drops the old spacing and quotes, and parsing it again keeps text,
        // name and value in step.
        if (EqualNoCase(m_lines[i].name, key)) {
            // Keep the key as the file spells it.
            m_lines[i] = ParseLine(m_lines[i].name + "=" + std::string(value));
            return;
        }
        lastEntry = i;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), ParseLine(text));
}

void IniFile::Remove(std::string_view section, std::string_view key) {
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Kind::Entry && EqualNoCase(m_lines[i].name, key)) {
            // Only the first match goes; a duplicate further down the section then becomes the one
            // Get finds.
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void IniFile::RemoveSection(std::string_view section) {
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return;
    // The range reaches to the next header, so comments and blank lines in between go too.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                 m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> out;
    for (const auto& l : m_lines)
        if (l.kind == Kind::Section) out.push_back(l.name);
    return out;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> out;
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return out;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Kind::Entry) out.push_back(m_lines[i].name);
    return out;
}

std::vector<IniFile::SectionEntries> IniFile::Outline() const {
    std::vector<SectionEntries> out;
    for (const auto& l : m_lines) {
        if (l.kind == Kind::Section) out.push_back({l.name, {}});
        else if (l.kind == Kind::Entry && !out.empty()) out.back().entries.emplace_back(l.name, l.value);
    }
    return out;
}

std::string IniFile::Text() const {
    std::string out;
    // Each line gets the line end, so the last one gains it even if the loaded file lacked it.
    for (const auto& l : m_lines) {
        out += l.text;
        out += m_eol;
    }
    return out;
}

bool IniFile::Save(const std::string& path) const {
    if (m_unreadable) return false;
    // Write through a symbolic link to the file it names.
    std::string target = path;
    // realpath fails for a file that does not exist yet, and path itself is then the target. Its
    // result is allocated with malloc, hence the free.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    const PathParts parts = SplitPath(target);
    std::string tmpPath;
    // The temporary file sits in the target's own directory because rename cannot cross file
    // systems; within one it replaces the target in a single step.
    UniqueFd fd = CreateTempFile(parts.dir.empty() ? "." : parts.dir, "." + parts.fname + ".ini.", &tmpPath);
    if (!fd) return false;
    // mkostemp creates the file with mode 0600, so the target's permission bits are copied over,
    // or 0644 is used for a new file.
    struct stat st {};
    ::fchmod(fd.Get(), ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    const std::string text = Text();
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so done marks where the next call goes on.
        const ssize_t w = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (w <= 0) {
            ::unlink(tmpPath.c_str());
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    // close is checked before the rename, since a write error may show up only there, and the old
    // file must then stay in place.
    if (::close(fd.Release()) != 0 || ::rename(tmpPath.c_str(), target.c_str()) != 0) {
        ::unlink(tmpPath.c_str());
        return false;
    }
    return true;
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
    if (section == nullptr || key == nullptr || file == nullptr) return static_cast<UINT>(defaultValue);
    std::lock_guard lock(ProfileMutex());
    const auto v = IniFile::Load(file).Get(section, key);
    // A negative number wraps in the unsigned result: -1 is returned as 4294967295.
    return static_cast<UINT>(v ? ParseProfileInt(*v, defaultValue) : defaultValue);
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* out, DWORD size, const char* file) {
    if (file == nullptr) return CopyOut("", out, size);
    std::lock_guard lock(ProfileMutex());
    const IniFile ini = IniFile::Load(file);
    // A null section is tested first, so key is not looked at in that case.
    if (section == nullptr) return CopyList(ini.Sections(), out, size);
    if (key == nullptr) return CopyList(ini.Keys(section), out, size);
    if (auto v = ini.Get(section, key)) return CopyOut(*v, out, size);
    // The default is used only when the key is absent; a key with an empty value returns empty
    // text. Trailing spaces of the default are dropped, tabs are not.
    std::string_view def = defaultValue != nullptr ? defaultValue : "";
    while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
    return CopyOut(def, out, size);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    if (section == nullptr || file == nullptr) return 0;
    // The lock covers load, change and save, but only within this process; between processes the
    // last rename wins.
    std::lock_guard lock(ProfileMutex());
    IniFile::LoadResult loaded{};
    IniFile ini = IniFile::Load(file, &loaded);
    if (loaded == IniFile::LoadResult::Unreadable) return 0;
    if (key == nullptr)
        ini.RemoveSection(section);
    else if (value == nullptr)
        ini.Remove(section, key);
    else
        ini.Set(section, key, value);
    // The save happens even if nothing was removed, so a removal on a missing file creates an
    // empty one.
    return ini.Save(file) ? 1 : 0;
}
