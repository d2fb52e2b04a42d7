/*
 * Keeps distinct texts back to back in one buffer and finds them by stepping from zero to zero, so
 * a lookup takes time in proportion to the list. Texts are only appended, never moved or removed,
 * so a position once given stays good.
 */
#include "submit/jobs/string_list.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t kFirstSize = 4096;
constexpr std::size_t kGrowth = 1024;

}  // namespace

StringList::StringList() : m_buffer(kFirstSize, '\0') {}

int StringList::FindOrAppend(std::string_view text) {
    std::size_t at = 0;
    int position = 1;
    for (; position <= m_count; ++position) {
        const std::size_t n = std::strlen(m_buffer.data() + at);
        if (std::string_view(m_buffer.data() + at, n) == text) return position;
        at += n + 1;
    }
    // An empty text would end the list; a text with a zero would split it.
    if (text.empty() || text.find('\0') != std::string_view::npos) return 0;
    // m_used already counts the final zero: "abc" in a new list needs 1 + 3 + 1 = 5 bytes.
    const std::size_t need = m_used + text.size() + 1;
    if (need > m_buffer.size()) {
        try {
            std::size_t size = m_buffer.size();
            while (size < need) size += kGrowth;
            m_buffer.resize(size, '\0');
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    // The failed search left at on the closing empty text, which the new text overwrites.
    std::memcpy(m_buffer.data() + at, text.data(), text.size());
    m_buffer[at + text.size()] = '\0';
    m_buffer[at + text.size() + 1] = '\0';
    m_used = need;
    return ++m_count;
}

std::string_view StringList::At(int position) const {
    if (position < 1 || position > m_count) return {};
    std::size_t at = 0;
    for (int i = 1; i < position; ++i) at += std::strlen(m_buffer.data() + at) + 1;
    // The view points into m_buffer, so an append that grows the buffer can invalidate it.
    return std::string_view(m_buffer.data() + at);
}

int FindOrAppend(StringList& list, std::string_view text) { return list.FindOrAppend(text); }
