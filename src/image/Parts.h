// Splitting a large block of memory into parts for several threads, each
// part beginning at a huge-page boundary of the block where the parts are
// large enough, so that no two threads fault in the same page. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessoral {

inline constexpr std::size_t kPartAlign = std::size_t{2} << 20;

// Where part k (0 to parts) of `parts` parts of the n bytes at `block`
// begins: part 0 at 0, part `parts` at n, the others near k * n / parts.
inline std::size_t PartStart(const std::uint8_t* block, std::size_t n, int k, int parts) {
    if (k <= 0) return 0;
    if (k >= parts) return n;
    const auto p = static_cast<std::size_t>(parts);
    const auto i = static_cast<std::size_t>(k);
    std::size_t at = n / p * i + n % p * i / p;
    if (n / p >= kPartAlign) {
        const auto address = reinterpret_cast<std::uintptr_t>(block) + at;
        at -= address % kPartAlign;
    }
    return at;
}

}  // namespace tessoral
