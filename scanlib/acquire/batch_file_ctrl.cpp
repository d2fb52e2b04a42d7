// Batch lists: one line per sheet, "flag,name", with // comments.
#include "scanlib/acquire/batch_file_ctrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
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

// Long and arbitrary, as BatchScanCheck empties and deletes a file of this name in the output
// folder.
constexpr char kProbeName[] = "ahfhreurhwhufwejdjkdfjafjalfjdaklhfrgbjfegnjenjkhfwj.tmp";

}  // namespace

void CBatchFileCtrl::BatchListClear() { m_entries.clear(); }

int CBatchFileCtrl::BatchFileRead(const std::string& path) {
    // Done before the file is opened, so a list that can't be opened leaves no entries of the
    // previous one.
    BatchListClear();
    const UniqueFile file = OpenFile(path.c_str(), "r");
    if (!file) return -1;
    int enabled = 0;
    std::string line;
    // The second condition lets a last line without a line end through once more, so that it
    // becomes an entry too.
    for (int c; (c = std::fgetc(file.get())) != EOF || !line.empty();) {
        if (c != EOF && c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        const std::string_view content = Content(line);
        if (!content.empty()) {
            const std::vector<std::string> fields = SplitFields(content);
            auto entry = std::make_unique<BatchEntry>();
            // Text that is no number reads as 0, which switches the entry off. It is still stored,
            // since NextBatchName counts positions over disabled entries as well.
            if (!fields.empty()) entry->nEnable = static_cast<int>(std::strtol(fields[0].c_str(), nullptr, 10));
            if (fields.size() > 1) entry->strEntryName = fields[1];
            if (entry->nEnable != 0) ++enabled;
            m_entries.push_back(std::move(entry));
        }
        line.clear();
        if (c == EOF) break;
    }
    return std::ferror(file.get()) ? -1 : enabled;
}

int CBatchFileCtrl::BatchScanCheck(const std::string& listPath, const std::string& dir, const std::string& ext) {
    // With no entry enabled nothing would be written, so dir is not even probed.
    if (BatchFileRead(listPath) == 0) return 0;

    const std::string probe = dir + kProbeName;
    // Creating a real file tests what the scan will need, and fails for a missing folder as well
    // as for a forbidden one.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 2;
    ::close(fd);
    ::unlink(probe.c_str());

    int result = 0;
    for (const auto& entry : m_entries) {
        if (entry->nEnable != 1) continue;
        const std::string path = dir + entry->strEntryName + ext;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        // 2 outranks 1 and is never lowered: a writable file, a read-only one and another writable
        // one give 1, 2, 2. The loop therefore can't stop at the first existing file.
        if (IsReadOnly(path, st)) {
            result = 2;
        } else if (result == 0) {
            result = 1;
        }
    }
    return result;
}
