// Batch lists: one line per sheet, "flag,name", with // comments.
#include "scanlib/acquire/batch_file_ctrl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/file.h"

namespace {

// The fields of a line: split at commas, runs of commas are one separator,
// nothing is trimmed, and a field in double quotes loses them.
std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ',') ++pos;
        if (pos == line.size()) break;
        // The last field has no comma after it: find gives npos, which min turns into the end of
        // the line.
        const std::size_t end = std::min(line.find(',', pos), line.size());
        std::string field(line.substr(pos, end - pos));
        // Quotes don't protect a comma, as the split comes first: 1,"a,b" gives three fields, and
        // the halves of the name keep their single quotes.
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
        fields.push_back(std::move(field));
        pos = end;
    }
    return fields;
}

// The part of a line that counts, or empty for a blank or comment line.
std::string_view Content(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a list written with CR LF line ends
    // The cut is made anywhere in the line, so a name can't contain two slashes in a row. Blanks
    // before the comment stay part of the last field.
    if (const auto comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
    std::size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
    // A view into the caller's line, valid only until that line is changed or cleared.
    return line.substr(start);
}

// Both tests are needed: access succeeds for the superuser even on a file without write bits,
// while the bits alone don't tell whether this user may write.
bool IsReadOnly(const std::string& path, const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

constexpr char kProbeStem[] = "ahfhreurhwhufwejdjkdfjafjalfjdaklhfrgbjfegnjenjkhfwj";

// Whether a file can be created in dir: the probe is a file of its own,
// created exclusively (a file or link of that name that is there already
// is left alone, and a name of the same stem is made up instead), and
// removed again.
bool ProbeFolder(const std::string& dir) {
    std::string probe = dir + kProbeStem + ".tmp";
    UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && errno == EEXIST) {
        probe = dir + kProbeStem + "XXXXXX.tmp";
        fd = UniqueFd(::mkostemps(probe.data(), 4, O_CLOEXEC));
    }
    if (!fd) return false;
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

void CBatchFileCtrl::BatchListClear() { m_entries.clear(); }

void CBatchFileCtrl::AddLine(std::string_view line, int& enabled) {
    const std::string_view content = Content(line);
    if (content.empty()) return;
    const std::vector<std::string> fields = SplitFields(content);
    auto entry = std::make_unique<BatchEntry>();
    if (!fields.empty()) entry->nEnable = static_cast<int>(std::strtol(fields[0].c_str(), nullptr, 10));
    if (fields.size() > 1) entry->strEntryName = fields[1];
    if (entry->nEnable != 0) ++enabled;
    m_entries.push_back(std::move(entry));
}

int CBatchFileCtrl::BatchFileRead(const std::string& path) {
    BatchListClear();
    m_readError.clear();
    auto fail = [&](const std::string& why) {
        m_readError = path + ": " + why;
        return -1;
    };
    // Not blocking: a FIFO without a writer must not hold the open.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));

    // A pipe, FIFO or device is waited for a while at most; a FIFO's poll
    // also waits for its first writer.
    const bool stream = !S_ISREG(st.st_mode);
    int enabled = 0;
    std::string line;
    std::size_t total = 0;
    char block[4096];
    for (;;) {
        if (pollfd wait{fd.Get(), POLLIN, 0}; stream) {
            const int ready = ::poll(&wait, 1, kIdleMs);
            if (ready == 0) return fail("nothing came for " + std::to_string(kIdleMs / 1000) + " s");
            if (ready < 0 && errno != EINTR) return fail(std::strerror(errno));
        }
        const ssize_t n = ::read(fd.Get(), block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(std::strerror(errno));
        }
        total += static_cast<std::size_t>(n);
        if (total > kMaxListBytes) return fail("longer than " + std::to_string(kMaxListBytes >> 20) + " MiB");
        for (const char c : std::string_view(block, static_cast<std::size_t>(n))) {
            if (c != '\n') {
                line.push_back(c);
                continue;
            }
            AddLine(line, enabled);
            line.clear();
        }
    }
    AddLine(line, enabled);
    return enabled;
}

int CBatchFileCtrl::BatchScanCheck(const std::string& listPath, const std::string& dir, const std::string& ext) {
    if (BatchFileRead(listPath) == 0) return 0;

    if (!ProbeFolder(dir)) return 2;

    int result = 0;
    for (const auto& entry : m_entries) {
        if (entry->nEnable != 1) continue;
        const std::string path = dir + entry->strEntryName + ext;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (IsReadOnly(path, st)) {
            result = 2;
        } else if (result == 0) {
            result = 1;
        }
    }
    return result;
}
