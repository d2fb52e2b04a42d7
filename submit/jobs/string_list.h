// StringList: zero-separated texts in one growing buffer, ended by an empty
// text; the job builders keep their data files, stamp images and stamp
// fonts in three of them and refer to each by its 1-based position.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class StringList {
public:
    StringList();
    // The 1-based position of an equal text, or the text appended and its
    // new position; 0 when the buffer cannot grow.
    int FindOrAppend(std::string_view text);
    int Count() const { return m_count; }
    // The text at a 1-based position; empty past the end.
    std::string_view At(int position) const;

private:
    std::vector<char> m_buffer;  // texts, each with its zero, then the empty text
    std::size_t m_used = 1;      // the bytes in use, the final zero included
    int m_count = 0;
};

int FindOrAppend(StringList& list, std::string_view text);
