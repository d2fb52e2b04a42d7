#include "tools/plotsrv/job_store.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/base/profile.h"
#include "submit/net/job_document.h"

JobWriter::JobWriter(JobStore& store, int id, const char* protocol) : m_store(store), m_id(id), m_protocol(protocol) {
    if (store.Discard()) return;
    const std::string data = store.PathOf(id, "dat");
    m_data = OpenFile(data.c_str(), "wb");
    if (!m_data) {
        const int err = errno;
        Failed("cannot write", data, err);
    }
    if (store.WireLog()) {
        m_wire = OpenFile(store.PathOf(id, "wire").c_str(), "wb");
        m_sent = OpenFile(store.PathOf(id, "sent").c_str(), "wb");
    }
}

JobWriter::~JobWriter() { Record(); }

void JobWriter::Failed(const char* what, const std::string& path, int err) {
    if (!m_error.empty()) return;
    m_error = std::string(what) + " " + path;
    if (err != 0) m_error += std::string(": ") + std::strerror(err);
}

void JobWriter::Packet(std::size_t length) {
    if (!m_packetRuns.empty() && m_packetRuns.back().first == length)
        ++m_packetRuns.back().second;
    else
        m_packetRuns.emplace_back(length, 1);
}

void JobWriter::DataBytes(const unsigned char* data, std::size_t length) {
    m_bytes += length;
    if (!m_data || length == 0) return;
    if (std::fwrite(data, 1, length, m_data.get()) != length) {
        const int err = errno;  // before the path is made
        Failed("cannot write", m_store.PathOf(m_id, "dat"), err);
        m_data.reset();  // the rest would be lost as well
    }
}

void JobWriter::Wire(const unsigned char* data, std::size_t length) {
    if (m_wire && length) std::fwrite(data, 1, length, m_wire.get());
}

void JobWriter::Sent(const unsigned char* data, std::size_t length) {
    if (m_sent && length) std::fwrite(data, 1, length, m_sent.get());
}

// Packets of 4096, 4096, 4096 and 100 bytes give "4096x3,100".
std::string JobWriter::RunList() const {
    std::string out;
    for (const auto& [size, count] : m_packetRuns) {
        if (!out.empty()) out += ",";
        out += std::to_string(size);
        if (count > 1) out += "x" + std::to_string(count);
    }
    return out;
}

bool JobWriter::EndOfJob() {
    m_ended = true;
    // A write that failed may show only when the buffer goes to disk.
    if (std::FILE* f = m_data.release(); f && std::fclose(f) != 0) {
        const int err = errno;
        Failed("cannot write", m_store.PathOf(m_id, "dat"), err);
    }
    return m_error.empty();
}

void JobWriter::Record() {
    m_data.reset();
    m_wire.reset();
    m_sent.reset();
    const bool complete = m_ended && m_error.empty();
    if (m_store.Discard()) {
        std::printf("plotsrv: job %d (%s) %s, %llu bytes\n", m_id, m_protocol.c_str(),
                    complete ? "complete" : "incomplete", static_cast<unsigned long long>(m_bytes));
        std::fflush(stdout);
        return;
    }
    IniFile ini;
    ini.Set("Job", "Protocol", m_protocol);
    ini.Set("Job", "Complete", complete ? "1" : "0");
    if (!m_error.empty()) ini.Set("Job", "Error", m_error);
    ini.Set("Job", "Bytes", std::to_string(m_bytes));
    ini.Set("Job", "Packets", RunList());
    if (m_hasDoc) {
        ini.Set("Document", "Name", m_doc.document);
        ini.Set("Document", "User", m_doc.user);
        ini.Set("Document", "Host", m_doc.host);
        ini.Set("Document", "Hold", m_doc.hold ? "1" : "0");
        ini.Set("Document", "HoldValue", std::to_string(m_doc.holdValue));
    }
    const std::string record = m_store.PathOf(m_id, "ini");
    if (!ini.Save(record)) Failed("cannot write", record, 0);  // the saver keeps no reason
    const char* state = !m_error.empty() ? "failed" : complete ? "complete" : "incomplete";
    std::printf("plotsrv: job %d (%s) %s, %llu bytes%s%s\n", m_id, m_protocol.c_str(), state,
                static_cast<unsigned long long>(m_bytes), m_error.empty() ? "" : ": ", m_error.c_str());
    std::fflush(stdout);
}

std::unique_ptr<JobWriter> JobStore::Begin(const char* protocol) {
    // The counter is atomic because connections run in their own threads and may begin jobs at the
    // same time.
    return std::make_unique<JobWriter>(*this, m_next++, protocol);
}

std::string JobStore::PathOf(int id, const char* extension) const {
    char name[64];
    std::snprintf(name, sizeof name, "/job-%04d.%s", id, extension);
    return m_folder + name;
}

std::string JobDocName(const unsigned char* field, std::size_t units) {
    std::size_t n = 0;
    while (n < units && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
    // Four bytes per unit are always enough: one UTF-16 unit takes at most three in UTF-8, and a
    // surrogate pair takes four for two units.
    std::string out(n * 4, '\0');
    iconv_t cd = ::iconv_open("UTF-8", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(field));
    std::size_t inLeft = n * 2;
    char* dst = out.data();
    std::size_t outLeft = out.size();
    ::iconv(cd, &in, &inLeft, &dst, &outLeft);
    ::iconv_close(cd);
    // outLeft is what iconv did not fill. If it stops at a malformed unit, the text converted up
    // to there is kept.
    out.resize(out.size() - outLeft);
    return out;
}

JobDocument ParseJobDocument(const unsigned char* record, std::size_t length) {
    JobDocument doc;
    // A record that is too short gives empty names and no hold.
    if (length < kJobDocSize) return doc;
    // Low byte first: 34 12 reads as 0x1234. The raw value is kept beside the flag, so the record
    // also shows values that do not count as hold.
    doc.holdValue = record[4] | (record[5] << 8);
    doc.hold = doc.holdValue == kJobDocHoldValue;
    doc.document = JobDocName(record + kJobDocDocumentOffset, kJobDocNameUnits);
    doc.user = JobDocName(record + kJobDocUserOffset, kJobDocNameUnits);
    doc.host = JobDocName(record + kJobDocHostOffset, kJobDocNameUnits);
    return doc;
}
