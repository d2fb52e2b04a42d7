/*
 * Stores received print jobs and decodes the document record that comes with them. JobStore::Begin
 * hands out a numbered JobWriter, which takes packet sizes, data and raw bytes while the
 * connection runs and writes the .ini record in Finish. Finish comes last, from the session or
 * else from the destructor. The writer keeps a reference to its store, so the store must outlive
 * it.
 */
#include "tools/plotsrv/job_store.h"

#include <iconv.h>

#include <cstring>

#include "platform/base/profile.h"
#include "submit/net/job_document.h"

JobWriter::JobWriter(JobStore& store, int id, const char* protocol) : m_store(store), m_id(id), m_protocol(protocol) {
    if (!store.Discard()) m_data = OpenFile(store.PathOf(id, "dat").c_str(), "wb");
    if (store.WireLog() && !store.Discard()) m_wire = OpenFile(store.PathOf(id, "wire").c_str(), "wb");
}

JobWriter::~JobWriter() {
    if (!m_finished) Finish(false);
}

// Adjacent packets of equal length share one entry, so a long job of even packets keeps a short
// list.
void JobWriter::Packet(std::size_t length) {
    if (!m_packetRuns.empty() && m_packetRuns.back().first == length) ++m_packetRuns.back().second;
    else m_packetRuns.emplace_back(length, 1);
}

void JobWriter::DataBytes(const unsigned char* data, std::size_t length) {
    // Counted even when discarding, where m_data stays empty, so the final message still shows the
    // size.
    m_bytes += length;
    if (m_data && length) std::fwrite(data, 1, length, m_data.get());
}

void JobWriter::Wire(const unsigned char* data, std::size_t length) {
    if (m_wire && length) std::fwrite(data, 1, length, m_wire.get());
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

void JobWriter::Finish(bool complete) {
    // Makes the destructor's call harmless after a session has finished the job itself.
    if (m_finished) return;
    m_finished = true;
    // Both files are let go before the record is saved, so the .ini file is the last of the job to
    // be written.
    m_data.reset();
    m_wire.reset();
    std::printf("plotsrv: job %d (%s) %s, %llu bytes\n", m_id, m_protocol.c_str(), complete ? "complete" : "incomplete",
                static_cast<unsigned long long>(m_bytes));
    std::fflush(stdout);
    if (m_store.Discard()) return;
    IniFile ini;
    ini.Set("Job", "Protocol", m_protocol);
    ini.Set("Job", "Complete", complete ? "1" : "0");
    ini.Set("Job", "Bytes", std::to_string(m_bytes));
    ini.Set("Job", "Packets", RunList());
    if (m_hasDoc) {
        ini.Set("Document", "Name", m_doc.document);
        ini.Set("Document", "User", m_doc.user);
        ini.Set("Document", "Host", m_doc.host);
        ini.Set("Document", "Hold", m_doc.hold ? "1" : "0");
        ini.Set("Document", "HoldValue", std::to_string(m_doc.holdValue));
    }
    ini.Save(m_store.PathOf(m_id, "ini"));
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
