// Output names: batch entries in turn, else the first free numbered name.
#include "scanlib/acquire/file_naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <mutex>
#include <utility>

#include "platform/base/file.h"
#include "platform/base/paths.h"

namespace {

constexpr std::size_t kMaxDigits = 7;  // 9999999 and its successors fit an int
constexpr char kDefaultName[] = "Data001";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Any directory entry of that name counts as taken, whatever its kind. lstat,
// not stat: a dangling symbolic link is taken too, since creating the file
// through it would write wherever the link points.
bool NameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// number with at least digits digits, zero-padded.
std::string Numbered(int number, std::size_t digits) {
    std::string text = std::to_string(number);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

// The candidates of the numbering in turn, until accept takes one.
template <typename Accept>
std::string FirstAccepted(const std::string& baseName, const std::string& dir, const std::string& ext, Accept accept) {
    // A base name that has no file-name part ("dir/", ".tif") gets the
    // default too, rather than a name that is nothing but the extension.
    std::string name = baseName.empty() ? std::string() : SplitPath(baseName).fname;
    if (name.empty()) name = kDefaultName;

    std::size_t digits = 0;
    while (digits < kMaxDigits && digits < name.size() && IsDigit(name[name.size() - 1 - digits])) ++digits;
    const std::string head = dir + name.substr(0, name.size() - digits);
    int number = 0;
    for (std::size_t i = name.size() - digits; i < name.size(); ++i) number = number * 10 + (name[i] - '0');

    if (digits == 0) {
        std::string plain = head + ext;
        if (accept(plain)) return plain;
    }
    for (;; ++number) {
        std::string candidate = head + Numbered(number, digits) + ext;
        if (accept(candidate)) return candidate;
        // Every number is taken: no name rather than one that replaces a file.
        if (number == INT_MAX) return {};
    }
}

// The numbering of the name NextNumberedName gave last.
struct Numbering {
    std::string name;  // empty: none
    std::string baseName, dir, ext;
};
std::mutex g_numberingLock;
Numbering g_lastNumbered;

}  // namespace

std::string FindFreeName(const std::string& baseName, const std::string& dir, const std::string& ext) {
    return FirstAccepted(baseName, dir, ext, [](const std::string& path) { return !NameTaken(path); });
}

std::string NextNumberedName(const std::string& baseName, const std::string& dir, const std::string& ext) {
    std::string name = FindFreeName(baseName, dir, ext);
    const std::lock_guard<std::mutex> lock(g_numberingLock);
    g_lastNumbered = {name, baseName, dir, ext};
    return name;
}

NumberedClaim ClaimNumberedName(std::string& path) {
    Numbering numbering;
    {
        const std::lock_guard<std::mutex> lock(g_numberingLock);
        if (g_lastNumbered.name.empty() || g_lastNumbered.name != path) return NumberedClaim::kNotNumbered;
        numbering = std::exchange(g_lastNumbered, Numbering{});
    }
    int error = 0;
    std::string created = FirstAccepted(numbering.baseName, numbering.dir, numbering.ext, [&](const std::string& name) {
        const UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) return true;
        if (errno == EEXIST) return false;
        error = errno;
        path = name;
        return true;
    });
    if (error != 0 || created.empty()) {
        errno = error != 0 ? error : EEXIST;
        return NumberedClaim::kFailed;
    }
    path = created;
    return NumberedClaim::kClaimed;
}

std::string MakeTifName(const std::string& path) {
    const PathParts parts = SplitPath(path);
    const std::string folder = parts.drive + parts.dir;
    std::string tif = folder + parts.fname + ".tif";
    if (!NameTaken(tif)) return tif;
    return FindFreeName("", folder, ".tif");
}

namespace {

// An entry names a file in the output folder: a name that would lead out of
// it, or that is empty, is never used.
bool PlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

std::string NextBatchName(CBatchFileCtrl& list, int& batchIndex, int scanRemain, const ScanSetData& data) {
    if (scanRemain <= 0 || batchIndex < 0) return {};
    std::size_t position = 0;
    for (const auto& entry : list.Entries()) {
        entry->bUsed = 0;
        // Position and index advance together past a disabled entry, so the
        // next one is examined too.
        if (position == static_cast<std::size_t>(batchIndex)) {
            ++batchIndex;
            if (entry->nEnable == 1 && PlainFileName(entry->strEntryName)) {
                entry->bUsed = 1;
                return data.strDir + entry->strEntryName + data.strExt;
            }
        }
        ++position;
    }
    return {};
}
