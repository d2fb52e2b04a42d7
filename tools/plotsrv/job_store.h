// Where plotsrv keeps the jobs it receives: in the spool folder, job-NNNN.dat
// (the data bytes, unless discarding), job-NNNN.ini (the document record and
// the counts) and, with the wire log, job-NNNN.wire (every byte the print
// connection received, headers included).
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
    ~JobWriter();  // a job never finished is recorded as incomplete
    JobWriter(const JobWriter&) = delete;
    JobWriter& operator=(const JobWriter&) = delete;

    int Id() const { return m_id; }
    void SetDocument(const JobDocument& doc) { m_doc = doc; m_hasDoc = true; }
    void Packet(std::size_t length);                           // a data packet or block of length bytes began
    void DataBytes(const unsigned char* data, std::size_t length);  // its bytes, in pieces
    void Wire(const unsigned char* data, std::size_t length);  // raw bytes as received
    std::uint64_t Bytes() const { return m_bytes; }
    void Finish(bool complete);

private:
    std::string RunList() const;

    JobStore& m_store;
    int m_id;
    std::string m_protocol;
    JobDocument m_doc;
    bool m_hasDoc = false;
    std::uint64_t m_bytes = 0;
    std::vector<std::pair<std::size_t, std::size_t>> m_packetRuns;  // (size, count)
    UniqueFile m_data;
    UniqueFile m_wire;
    bool m_finished = false;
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
