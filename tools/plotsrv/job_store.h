// Where plotsrv keeps the jobs it receives: in the spool folder, job-NNNN.dat
// (the data bytes, unless discarding), job-NNNN.ini (the document record and
// the counts) and, with the wire log, job-NNNN.wire (every byte the job's
// connection received, headers and blocks included) and job-NNNN.sent
// (every byte plotsrv sent on it).
//
// The end of a job stores its data (EndOfJob says whether they are on disk
// whole, so that the server can refuse a job it lost); the record and the
// line on standard output come when the writer goes, after the connection's
// last byte is in the wire log.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/file.h"

struct JobDocument {
    std::string document;
    std::string user;
    std::string host;
    bool hold = false;
    int holdValue = 0;
};

class JobStore;

class JobWriter {
public:
    JobWriter(JobStore& store, int id, const char* protocol);
    ~JobWriter();  // records the job: complete only when its end came and its data were stored
    JobWriter(const JobWriter&) = delete;
    JobWriter& operator=(const JobWriter&) = delete;

    int Id() const { return m_id; }
    void SetDocument(const JobDocument& doc) { m_doc = doc; m_hasDoc = true; }
    void Packet(std::size_t length);                           // a data packet or block of length bytes began
    void DataBytes(const unsigned char* data, std::size_t length);  // its bytes, in pieces
    void Wire(const unsigned char* data, std::size_t length);  // raw bytes as received
    void Sent(const unsigned char* data, std::size_t length);  // raw bytes as sent
    std::uint64_t Bytes() const { return m_bytes; }
    // The end of the job came: closes the data file. false when the data
    // are not stored whole (the reason is in the record).
    bool EndOfJob();

private:
    std::string RunList() const;
    void Failed(const char* what, const std::string& path, int err);
    void Record();

    JobStore& m_store;
    int m_id;
    std::string m_protocol;
    JobDocument m_doc;
    bool m_hasDoc = false;
    std::uint64_t m_bytes = 0;
    std::vector<std::pair<std::size_t, std::size_t>> m_packetRuns;  // (size, count)
    UniqueFile m_data;
    UniqueFile m_wire;
    UniqueFile m_sent;
    bool m_ended = false;
    std::string m_error;  // the first failure to store, empty while none
};

class JobStore {
public:
    JobStore(std::string folder, bool discard, bool wire) : m_folder(std::move(folder)), m_discard(discard), m_wire(wire) {}
    std::unique_ptr<JobWriter> Begin(const char* protocol);
    std::string PathOf(int id, const char* extension) const;
    bool Discard() const { return m_discard; }
    bool WireLog() const { return m_wire; }

private:
    std::string m_folder;
    bool m_discard;
    bool m_wire;
    std::atomic<int> m_next{1};
};

// The UTF-16LE name field of a job document record as UTF-8.
std::string JobDocName(const unsigned char* field, std::size_t units);
JobDocument ParseJobDocument(const unsigned char* record, std::size_t length);
