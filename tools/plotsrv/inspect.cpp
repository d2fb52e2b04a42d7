/*
 * Prints what a stored job holds: first the record from its .ini file, then the blocks of the pack
 * in its .dat file. InspectJob loads both and hands the bytes to InspectPack, which runs a
 * PackWalker over them. Run picks the layout from the first line and passes the blocks of a job
 * pack to TextBlock or DataBlock, which move the shared position m_pos past them. Bad prints a
 * problem and sets the result to 1, but the walk goes on where it can, so one run may report
 * several problems.
 */
#include "tools/plotsrv/inspect.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/profile.h"

namespace {

// Walks a pack line by line; binary blocks are stepped over by their size.
class PackWalker {
public:
    PackWalker(std::string_view pack, std::FILE* out) : m_pack(pack), m_out(out) {}

    int Run();

private:
    bool AtEnd() const { return m_pos >= m_pack.size(); }
    std::string_view NextLine();
    bool StartsWith(std::string_view line, std::string_view prefix) const { return line.substr(0, prefix.size()) == prefix; }
    void TextBlock(std::string_view first, std::string_view endPrefix, const char* what);
    void DataBlock(std::string_view first, std::string_view kind);
    void Bad(const char* format, const char* a, long long b = 0, long long c = 0);

    // A view, not a copy: the pack's bytes must outlive the walker.
    std::string_view m_pack;
    std::FILE* m_out;
    // Stays at or below m_pack.size(), because substr throws when its start lies beyond the end. A
    // jump by an announced size therefore needs a range check first.
    std::size_t m_pos = 0;
    int m_result = 0;
};

// The line keeps its "\n", which is why Run compares whole lines such as "##JobPack2\n". If no
// "\n" follows, the rest of the pack is the line and m_pos lands on the end, which stops the loops
// that test AtEnd.
std::string_view PackWalker::NextLine() {
    const std::size_t end = m_pack.find('\n', m_pos);
    const std::size_t stop = end == std::string_view::npos ? m_pack.size() : end + 1;
    std::string_view line = m_pack.substr(m_pos, stop - m_pos);
    m_pos = stop;
    return line;
}

// The format must take a first, as %s, then b and c as %lld. It may use fewer, since printf
// ignores arguments left over.
void PackWalker::Bad(const char* format, const char* a, long long b, long long c) {
    std::fprintf(m_out, "  BAD: ");
    std::fprintf(m_out, format, a, b, c);
    std::fprintf(m_out, "\n");
    m_result = 1;
}

// Counts the lines after the start line, which Run has already taken, up to the end line. If the
// pack runs out first, m_pos is at its end, so Run stops as well.
void PackWalker::TextBlock(std::string_view first, std::string_view endPrefix, const char* what) {
    int lines = 0;
    std::string detail;
    while (!AtEnd()) {
        const std::string_view line = NextLine();
        if (StartsWith(line, endPrefix)) {
            std::fprintf(m_out, "%s %.*s: %d lines%s\n", what, static_cast<int>(first.size()), first.data(), lines,
                         detail.c_str());
            return;
        }
        ++lines;
        for (const char* key : {"JobName=", "FileName=", "UserName=", "PrintFile="}) {
            // Names go into the summary without their line end: "JobName=plan\n" adds ",
            // JobName=plan".
            if (StartsWith(line, key)) detail += std::string(", ") + std::string(line.substr(0, line.size() - 1));
        }
    }
    Bad("%s block not ended", what);
}

// "##<kind>Start=%d\n", header lines, "BinSize=%d\n===", bytes, "##<kind>End=%d\n".
void PackWalker::DataBlock(std::string_view first, std::string_view kind) {
    // Cuts the text between "=" and the line end: in "##FileBodyStart=12\n" the "=" is at 15 and
    // the size is 19, so two characters from 16 on give "12".
    const std::string number(first.substr(first.find('=') + 1, first.size() - first.find('=') - 2));
    std::string extra;
    // -1 means that no BinSize line was found; a size of 0 is valid.
    long long announced = -1;
    while (!AtEnd()) {
        // Tested before a header line is taken: from here on the block is binary and is stepped
        // over by its size, not line by line.
        if (m_pack.substr(m_pos, 8) == "BinSize=") {
            const std::size_t eol = m_pack.find('\n', m_pos);
            if (eol == std::string_view::npos) break;
            announced = std::atoll(std::string(m_pack.substr(m_pos + 8, eol - m_pos - 8)).c_str());
            m_pos = eol + 1;
            break;
        }
        const std::string_view line = NextLine();
        extra += ", " + std::string(line.substr(0, line.size() - 1));
    }
    const std::string label = std::string(kind) + " " + number;
    if (announced < 0 || m_pack.substr(m_pos, 3) != "===") {
        Bad("%s: no BinSize line and \"===\"", label.c_str());
        return;
    }
    m_pos += 3;
    const std::string endLine = "##" + std::string(kind) + "End=" + number + "\n";
    const std::size_t expectedEnd = m_pos + static_cast<std::size_t>(announced);
    // The range test must come first, or substr could throw. The end line has to stand exactly at
    // expectedEnd and carry the kind and number of the start line.
    if (expectedEnd <= m_pack.size() && m_pack.substr(expectedEnd, endLine.size()) == endLine) {
        std::fprintf(m_out, "%s: %lld bytes%s\n", label.c_str(), announced, extra.c_str());
        m_pos = expectedEnd + endLine.size();
        return;
    }
    // The size is wrong, so search for the end line to learn the real length and go on behind it.
    // With 10 bytes announced and the end line found 12 bytes after "===", the report says 10 and
    // 12.
    const std::size_t found = m_pack.find(endLine, m_pos);
    if (found == std::string_view::npos) {
        Bad("%s: announced %lld bytes, the pack ends after %lld", label.c_str(), announced,
            static_cast<long long>(m_pack.size() - m_pos));
        // Without an end line there is no place to resume, so the walk ends here.
        m_pos = m_pack.size();
        return;
    }
    Bad("%s: announced %lld bytes, holds %lld", label.c_str(), announced, static_cast<long long>(found - m_pos));
    m_pos = found + endLine.size();
}

int PackWalker::Run() {
    const std::string_view first = NextLine();
    if (first == "##VyrF2 V1.0\n") {
        const std::size_t data = m_pack.find("\n[Data]\n", m_pos);
        if (data == std::string_view::npos) {
            Bad("%s pack without \"[Data]\"", "VyrF2");
            return m_result;
        }
        // The 8 is the length of "\n[Data]\n", which counts neither as settings nor as data.
        std::fprintf(m_out, "pack: VyrF2 V1.0\nsettings: %zu bytes\ndata: %zu bytes\n", data - m_pos,
                     m_pack.size() - data - 8);
        return m_result;
    }
    if (first.substr(0, 12) == "IMAGE-HEADER") {
        std::fprintf(m_out, "pack: HVB header, %zu bytes in all\n", m_pack.size());
        return m_result;
    }
    if (first != "##JobPack2\n" && first != "##JobPack for Pell V1.0\n") {
        std::fprintf(m_out, "data: %zu bytes (no job pack)\n", m_pack.size());
        return m_result;
    }
    // Leaves out the leading "##" and the "\n", three characters in all.
    std::fprintf(m_out, "pack: %.*s\n", static_cast<int>(first.size() - 3), first.data() + 2);
    while (!AtEnd()) {
        const std::string_view line = NextLine();
        if (StartsWith(line, "##JobSettingStart")) TextBlock("", "##JobSettingEnd", "job settings");
        else if (StartsWith(line, "##FileSettingStart=")) TextBlock(line.substr(19, line.size() - 20), "##FileSettingEnd=", "file settings");
        else if (StartsWith(line, "##StampImageStart=")) DataBlock(line, "StampImage");
        else if (StartsWith(line, "##StampFontStart=")) DataBlock(line, "StampFont");
        else if (StartsWith(line, "##FileBodyStart=")) DataBlock(line, "FileBody");
        else if (StartsWith(line, "*")) std::fprintf(m_out, "line: %.*s\n", static_cast<int>(line.size() - 1), line.data());
        else Bad("unexpected line \"%s\"", std::string(line.substr(0, 60)).c_str());
    }
    return m_result;
}

// Lets the job be named by any of its files or by their common stem: "spool/job-0007.wire" and
// "spool/job-0007" both give "spool/job-0007".
std::string JobBase(const std::string& job) {
    for (const char* ext : {".dat", ".ini", ".wire"}) {
        const std::size_t n = std::strlen(ext);
        if (job.size() > n && job.compare(job.size() - n, n, ext) == 0) return job.substr(0, job.size() - n);
    }
    return job;
}

}  // namespace

int InspectPack(const unsigned char* data, std::size_t size, std::FILE* out) {
    PackWalker walker(std::string_view(reinterpret_cast<const char*>(data), size), out);
    return walker.Run();
}

int InspectJob(const std::string& job, std::FILE* out) {
    const std::string base = JobBase(job);
    IniFile::LoadResult loaded;
    const IniFile ini = IniFile::Load(base + ".ini", &loaded);
    // A job without a readable record is still inspected; its fields are just not listed.
    if (loaded == IniFile::LoadResult::Loaded) {
        for (const std::string& section : ini.Sections())
            for (const std::string& key : ini.Keys(section))
                std::fprintf(out, "%s.%s: %s\n", section.c_str(), key.c_str(), ini.Get(section, key)->c_str());
    }
    std::FILE* f = std::fopen((base + ".dat").c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "plotsrv: cannot read %s.dat\n", base.c_str());
        return 2;
    }
    std::vector<unsigned char> bytes;
    unsigned char piece[65536];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
    std::fclose(f);
    const auto stored = ini.Get("Job", "Bytes");
    int result = InspectPack(bytes.data(), bytes.size(), out);
    // Compared as text, which works because JobWriter writes the count with std::to_string too. A
    // difference gives 1 even when the pack itself is whole.
    if (stored && std::to_string(bytes.size()) != *stored) {
        std::fprintf(out, "  BAD: the record counts %s bytes, the data file holds %zu\n", stored->c_str(), bytes.size());
        result = 1;
    }
    return result;
}
