// A page buffer mapped fresh for one run, with or without the huge-page
// hint: the same kind of memory for ours and the peer, so that both pay the
// same page faults.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "viewer/view/page_image.h"

namespace bench {

enum class PageHint { None, Huge };

class FreshBuffer {
public:
    // Mapped as the previewer maps its page buffer, from a huge-page boundary.
    FreshBuffer(std::size_t bytes, PageHint hint) : m_bytes(MappedLength(bytes)) {
        m_data = MapPageMemory(bytes, hint == PageHint::Huge);
        if (m_data == nullptr) throw std::runtime_error("mmap failed");
    }
    ~FreshBuffer() { ::munmap(m_data, m_bytes); }
    FreshBuffer(const FreshBuffer&) = delete;
    FreshBuffer& operator=(const FreshBuffer&) = delete;
    std::uint8_t* data() const { return m_data; }

private:
    std::size_t m_bytes;
    std::uint8_t* m_data = nullptr;
};

}  // namespace bench
