// A batch list: the output names of a series of sheets, each switched on or
// off, in file order.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "scanlib/vyrtwain_api.h"

struct BatchEntry {
    std::string strEntryName;  // file name without directory and extension
    int nEnable = 0;           // 1 = scan this entry
    int bUsed = 0;             // 1 while the entry names the current page
};

class VYRTWAIN_API CBatchFileCtrl {
public:
    CBatchFileCtrl() = default;
    CBatchFileCtrl(const CBatchFileCtrl&) = delete;
    CBatchFileCtrl& operator=(const CBatchFileCtrl&) = delete;
    ~CBatchFileCtrl() = default;

    void BatchListClear();
    // Reads a list file; the number of enabled entries, or -1 when the file
    // can't be read (entries read before a read error stay).
    int BatchFileRead(const std::string& path);
    // 0: nothing would be replaced; 1: a file exists and would be replaced;
    // 2: dir can't be written or an existing file is read-only. dir ends
    // with its separator.
    int BatchScanCheck(const std::string& listPath, const std::string& dir, const std::string& ext);

    using EntryList = std::list<std::unique_ptr<BatchEntry>>;
    EntryList& Entries() { return m_entries; }
    const EntryList& Entries() const { return m_entries; }

private:
    EntryList m_entries;
};
