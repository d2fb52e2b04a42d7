// A batch list: the output names of a series of sheets, each switched on or
// off, in file order.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>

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
    // A list longer than this is no list (a line holds one name of 260
    // bytes at most): an endless stream such as /dev/zero ends here.
    static constexpr std::size_t kMaxListBytes = 1 << 20;
    // A pipe or FIFO that brings nothing for this long has ended.
    static constexpr int kIdleMs = 5000;

    // Reads a list file; the number of enabled entries, or -1 when the file
    // can't be read, is longer than kMaxListBytes or is a pipe that stalls
    // (entries read before the error stay; ReadError says why).
    int BatchFileRead(const std::string& path);
    // Why the last BatchFileRead gave -1, as a line naming the list.
    const std::string& ReadError() const { return m_readError; }
    // 0: nothing would be replaced; 1: a file exists and would be replaced;
    // 2: dir can't be written or an existing file is read-only. dir ends
    // with its separator.
    int BatchScanCheck(const std::string& listPath, const std::string& dir, const std::string& ext);

    using EntryList = std::list<std::unique_ptr<BatchEntry>>;
    EntryList& Entries() { return m_entries; }
    const EntryList& Entries() const { return m_entries; }

private:
    void AddLine(std::string_view line, int& enabled);

    EntryList m_entries;
    std::string m_readError;
};
