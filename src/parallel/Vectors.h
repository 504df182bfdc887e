// Generic vector types for the inner loops of the pixel operations. Each
// loop is written once as an always-inlined template over the lane count and
// instantiated in a baseline function and in one compiled for AVX2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parallel/Cpu.h"

#if TESSORAL_X86
#define TESSORAL_OPS_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define TESSORAL_OPS_TARGET_AVX2
#endif

#define TESSORAL_OPS_INLINE inline __attribute__((always_inline))

// The helpers that take or return 256-bit vectors are internal to their file
// and inlined into functions compiled for AVX2, so the note that their calling
// convention would differ without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessoral::ops {

// L lanes of 8 and of 16 bits.
template <int L>
struct Lanes {
    typedef std::uint8_t U8 __attribute__((vector_size(L)));
    typedef std::uint16_t U16 __attribute__((vector_size(2 * L)));
};

template <class V>
TESSORAL_OPS_INLINE V LoadVector(const std::uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
TESSORAL_OPS_INLINE void StoreVector(std::uint8_t* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace tessoral::ops
