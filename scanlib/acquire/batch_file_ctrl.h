// A batch list: the output names of a series of sheets, each switched on or
// off, in file order.
#pragma once

#include <list>
#include <memory>
#include <string>

struct BatchEntry {
    std::string strEntryName;  // file name without directory and extension
    int nEnable = 0;           // 1 = scan this entry
    int bUsed = 0;             // 1 while the entry names the current page
};

class CBatchFileCtrl {
public:
    CBatchFileCtrl() = default;
    CBatchFileCtrl(const CBatchFileCtrl&) = delete;
    CBatchFileCtrl& operator=(const CBatchFileCtrl&) = delete;
    ~CBatchFileCtrl() = default;

    void BatchListClear();

    using EntryList = std::list<std::unique_ptr<BatchEntry>>;
    EntryList& Entries() { return m_entries; }
    const EntryList& Entries() const { return m_entries; }

private:
    EntryList m_entries;
};
