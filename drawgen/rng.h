// splitmix64 and the few draws the layout needs. Our own arithmetic rather
// than std:: distributions, whose output differs between library versions,
// so that a seed names the same page everywhere. Callers draw into locals
// one statement at a time: function arguments and the operands of + are
// evaluated in an order that differs between compilers.
#pragma once

#include <cstdint>
#include <iterator>

namespace drawgen::detail {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A separate stream, so that one part of the page can change its number
    // of draws without moving everything laid out after it.
    Rng Fork() { return Rng(Next()); }

    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    double Uniform(double lo, double hi) { return hi <= lo ? lo : lo + (hi - lo) * Uniform(); }

    // lo..hi inclusive.
    int Int(int lo, int hi) {
        if (hi <= lo) return lo;
        const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
        return lo + static_cast<int>(((Next() >> 32) * span) >> 32);
    }

    bool Chance(double p) { return Uniform() < p; }

    template <typename Container>
    const auto& Pick(const Container& items) {
        return items[static_cast<std::size_t>(Int(0, static_cast<int>(std::size(items)) - 1))];
    }

private:
    std::uint64_t m_state;
};

}  // namespace drawgen::detail
