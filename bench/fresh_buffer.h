// A page buffer mapped fresh for one run, with or without the huge-page
// hint: the same kind of memory for ours and the peer, so that both pay the
// same page faults.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace bench {

enum class PageHint { None, Huge };

class FreshBuffer {
public:
    FreshBuffer(std::size_t bytes, PageHint hint) : m_bytes(bytes) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
#ifdef MADV_HUGEPAGE
        if (hint == PageHint::Huge) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
        m_data = static_cast<std::uint8_t*>(p);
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
