// SPDX-License-Identifier: GPL-3.0-or-later
// Generic vector types and the few helpers the vector kernels need beyond
// them (parallel/Forms.h tells how a kernel is written and compiled). Each
// helper is an always-inlined template: in a kernel file compiled for AVX2
// it becomes AVX2 code, in the baseline one baseline code, and where the
// instruction set has an instruction for it that instruction is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parallel/Cpu.h"

#if defined(__SSE2__)
#include <immintrin.h>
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
TESSORAL_OPS_INLINE V LoadVector(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
TESSORAL_OPS_INLINE void StoreVector(void* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// L bytes as 16-bit lanes. Sixteen of them, compiled for AVX2, are
// one zero-extending load, and eight with SSE2 a load and an unpack: the
// generic conversion would widen parts on their own and join them, several
// instructions for one.
template <int L>
TESSORAL_OPS_INLINE typename Lanes<L>::U16 WidenBytes(const std::uint8_t* p) {
    using W = typename Lanes<L>::U16;
    W w;
#if defined(__AVX2__)
    if constexpr (L == 16) {
        const __m256i wide = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        std::memcpy(&w, &wide, sizeof w);
        return w;
    }
#endif
#if defined(__SSE2__)
    if constexpr (L == 8) {
        const __m128i wide =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
        std::memcpy(&w, &wide, sizeof w);
        return w;
    }
#endif
    w = __builtin_convertvector(LoadVector<typename Lanes<L>::U8>(p), W);
    return w;
}

// Stores v at p, which is aligned to the vector's size, past the caches
// where the instruction set has such a store (a plain store elsewhere).
template <class V>
TESSORAL_OPS_INLINE void StreamVector(void* p, const V& v) {
#if defined(__AVX__)
    if constexpr (sizeof(V) == 32) {
        __m256i x;
        std::memcpy(&x, &v, sizeof x);
        _mm256_stream_si256(static_cast<__m256i*>(p), x);
        return;
    }
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16) {
        __m128i x;
        std::memcpy(&x, &v, sizeof x);
        _mm_stream_si128(static_cast<__m128i*>(p), x);
        return;
    }
#endif
    std::memcpy(p, &v, sizeof v);
}

// The words table[index[m]] for every lane m of a vector V of 32-bit lanes:
// one gather where the instruction set has it, lane by lane elsewhere.
template <class V>
TESSORAL_OPS_INLINE V GatherWords(const std::uint32_t* table, const std::uint8_t* index) {
    V v;
#if defined(__AVX2__)
    if constexpr (sizeof(V) == 32) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(index));
        const __m256i words =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), _mm256_cvtepu8_epi32(bytes), 4);
        std::memcpy(&v, &words, sizeof v);
        return v;
    }
#endif
    for (std::size_t m = 0; m < sizeof(V) / 4; ++m) v[m] = table[index[m]];
    return v;
}

// Each lane m of `table` at index[m] & 15 within m's 16-byte half, or 0
// where index[m] has its top bit set: one byte shuffle where the
// instruction set has it (SSSE3, AVX2), lane by lane elsewhere.
template <class V>
TESSORAL_OPS_INLINE V ShuffleBytes(V table, V index) {
    V out;
#if defined(__AVX2__)
    if constexpr (sizeof(V) == 32) {
        __m256i t, i;
        std::memcpy(&t, &table, sizeof t);
        std::memcpy(&i, &index, sizeof i);
        const __m256i r = _mm256_shuffle_epi8(t, i);
        std::memcpy(&out, &r, sizeof out);
        return out;
    }
#endif
#if defined(__SSSE3__)
    if constexpr (sizeof(V) == 16) {
        __m128i t, i;
        std::memcpy(&t, &table, sizeof t);
        std::memcpy(&i, &index, sizeof i);
        const __m128i r = _mm_shuffle_epi8(t, i);
        std::memcpy(&out, &r, sizeof out);
        return out;
    }
#endif
    for (std::size_t m = 0; m < sizeof(V); ++m)
        out[m] = (index[m] & 0x80) != 0 ? 0 : table[m / 16 * 16 + (index[m] & 15)];
    return out;
}

// v + w in every byte lane, at most 255.
template <class V>
TESSORAL_OPS_INLINE V AddSaturated(V v, V w) {
    V out;
#if defined(__AVX2__)
    if constexpr (sizeof(V) == 32) {
        __m256i a, b;
        std::memcpy(&a, &v, sizeof a);
        std::memcpy(&b, &w, sizeof b);
        const __m256i r = _mm256_adds_epu8(a, b);
        std::memcpy(&out, &r, sizeof out);
        return out;
    }
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16) {
        __m128i a, b;
        std::memcpy(&a, &v, sizeof a);
        std::memcpy(&b, &w, sizeof b);
        const __m128i r = _mm_adds_epu8(a, b);
        std::memcpy(&out, &r, sizeof out);
        return out;
    }
#endif
    const V sum = v + w;
    return sum | reinterpret_cast<V>(sum < v);
}

// Each lane of `ifSet` where the lane of `mask` has its top bit set, else
// that of `ifClear`: one byte blend where the instruction set has it
// (SSE4.1, AVX2), masks elsewhere.
template <class V>
TESSORAL_OPS_INLINE V SelectByTopBit(V mask, V ifSet, V ifClear) {
    V out;
#if defined(__AVX2__)
    if constexpr (sizeof(V) == 32) {
        __m256i m, a, b;
        std::memcpy(&m, &mask, sizeof m);
        std::memcpy(&a, &ifSet, sizeof a);
        std::memcpy(&b, &ifClear, sizeof b);
        const __m256i r = _mm256_blendv_epi8(b, a, m);
        std::memcpy(&out, &r, sizeof out);
        return out;
    }
#endif
#if defined(__SSE4_1__)
    if constexpr (sizeof(V) == 16) {
        __m128i m, a, b;
        std::memcpy(&m, &mask, sizeof m);
        std::memcpy(&a, &ifSet, sizeof a);
        std::memcpy(&b, &ifClear, sizeof b);
        const __m128i r = _mm_blendv_epi8(b, a, m);
        std::memcpy(&out, &r, sizeof out);
        return out;
    }
#endif
    const V set = V{} - (mask >> 7);  // 0xFF where the top bit is set
    return (ifSet & set) | (ifClear & ~set);
}

}  // namespace tessoral::ops
