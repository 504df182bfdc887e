// SPDX-License-Identifier: GPL-3.0-or-later
// ConvolveTextbook's vector form: a row of output levels, a vector of
// pixels at a time. Every product of a weight and a level fits in 16 signed
// bits (|w| <= 128, level <= 255), so the products are formed in 16-bit
// lanes; where the weights' magnitudes add up to 128 or less every partial
// sum fits as well, and the nine are added in 16 bits, otherwise in 32.
// The sum is then limited to 0 to 2295 (every sum from 2291 on gives 255),
// and (sum + 4) / 9 is the high half of (sum + 4) x 7282, exact for every
// value up to 2299. The bytes are those of the plain loop.
#include <cstring>

#include "ops/TextbookForms.h"
#include "parallel/Vectors.h"

namespace tessoral::textbook {
namespace {

using ops::LoadVector;
using ops::StoreVector;
using ops::WidenBytes;

// L lanes of signed 16 and 32 bits.
template <int L>
struct Wide {
    typedef std::int16_t I16 __attribute__((vector_size(2 * L)));
    typedef std::uint16_t U16 __attribute__((vector_size(2 * L)));
    typedef std::int32_t I32 __attribute__((vector_size(4 * L)));
    typedef std::uint8_t U8 __attribute__((vector_size(L)));
};

template <int L>
TESSORAL_OPS_INLINE typename Wide<L>::I16 Levels16(const std::uint8_t* p) {
    typename Wide<L>::I16 v;
    const auto u = WidenBytes<L>(p);
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// (x * 7282) >> 16 in every lane, for x from 0 to 32767.
template <int L>
TESSORAL_OPS_INLINE typename Wide<L>::I16 DivideByNine(typename Wide<L>::I16 x) {
    using I16 = typename Wide<L>::I16;
#if defined(__AVX2__)
    if constexpr (L == 16) {
        __m256i v;
        std::memcpy(&v, &x, sizeof v);
        v = _mm256_mulhi_epu16(v, _mm256_set1_epi16(7282));
        I16 r;
        std::memcpy(&r, &v, sizeof r);
        return r;
    }
#endif
#if defined(__SSE2__)
    if constexpr (L == 8) {
        __m128i v;
        std::memcpy(&v, &x, sizeof v);
        v = _mm_mulhi_epu16(v, _mm_set1_epi16(7282));
        I16 r;
        std::memcpy(&r, &v, sizeof r);
        return r;
    }
#endif
    using I32 = typename Wide<L>::I32;
    const I32 wide = __builtin_convertvector(x, I32) * 7282;
    return __builtin_convertvector(wide >> 16, I16);
}

// Two vectors of levels 0 to 255 as 2L bytes, in order.
template <int L>
TESSORAL_OPS_INLINE void StoreLevels(std::uint8_t* out, typename Wide<L>::I16 a, typename Wide<L>::I16 b) {
#if defined(__AVX2__)
    if constexpr (L == 16) {
        __m256i x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(x, y), 0xD8);
        std::memcpy(out, &packed, sizeof packed);
        return;
    }
#endif
#if defined(__SSE2__)
    if constexpr (L == 8) {
        __m128i x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        const __m128i packed = _mm_packus_epi16(x, y);
        std::memcpy(out, &packed, sizeof packed);
        return;
    }
#endif
    using U8 = typename Wide<L>::U8;
    StoreVector(out, __builtin_convertvector(a, U8));
    StoreVector(out + L, __builtin_convertvector(b, U8));
}

template <int L>
struct Broadcast {
    typename Wide<L>::I16 w[9];
};

// The level of a sum already limited to 0 to 2295.
template <int L>
TESSORAL_OPS_INLINE typename Wide<L>::I16 LevelOf(typename Wide<L>::I16 limited) {
    return DivideByNine<L>(limited + static_cast<std::int16_t>(4));
}

template <int L>
TESSORAL_OPS_INLINE typename Wide<L>::I16 Limit(typename Wide<L>::I16 s) {
    using I16 = typename Wide<L>::I16;
    const I16 zero = I16{} + static_cast<std::int16_t>(0);
    const I16 top = I16{} + static_cast<std::int16_t>(2295);
    s = s > zero ? s : zero;
    return s < top ? s : top;
}

// The levels of L pixels starting at column j - 1 of the three rows
// (column j is the pixel, j - 1 its left neighbour), with 16-bit sums.
template <int L>
TESSORAL_OPS_INLINE typename Wide<L>::I16 Sum16(const RowJob& r, int j, const Broadcast<L>& b) {
    using I16 = typename Wide<L>::I16;
    I16 s = Levels16<L>(r.above + j - 1) * b.w[0];
    s += Levels16<L>(r.above + j) * b.w[1];
    s += Levels16<L>(r.above + j + 1) * b.w[2];
    s += Levels16<L>(r.own + j - 1) * b.w[3];
    s += Levels16<L>(r.own + j) * b.w[4];
    s += Levels16<L>(r.own + j + 1) * b.w[5];
    s += Levels16<L>(r.below + j - 1) * b.w[6];
    s += Levels16<L>(r.below + j) * b.w[7];
    s += Levels16<L>(r.below + j + 1) * b.w[8];
    return LevelOf<L>(Limit<L>(s));
}

// The same with 32-bit sums of the 16-bit products.
template <int L>
TESSORAL_OPS_INLINE typename Wide<L>::I16 Sum32(const RowJob& r, int j, const Broadcast<L>& b) {
    using I16 = typename Wide<L>::I16;
    using I32 = typename Wide<L>::I32;
    const std::uint8_t* rows[3] = {r.above, r.own, r.below};
    I32 s = I32{};
    for (int a = 0; a < 3; ++a) {
        for (int c = 0; c < 3; ++c) {
            const I16 product = Levels16<L>(rows[a] + j - 1 + c) * b.w[3 * a + c];
            s += __builtin_convertvector(product, I32);
        }
    }
    const I32 zero = I32{};
    const I32 top = I32{} + 2295;
    s = s > zero ? s : zero;
    s = s < top ? s : top;
    return LevelOf<L>(__builtin_convertvector(s, I16));
}

// The plain loop for the pixels left over at the end of a row.
TESSORAL_OPS_INLINE std::uint8_t OnePixel(const RowJob& r, int j, const std::int16_t* w) {
    const std::int32_t sum = w[0] * r.above[j - 1] + w[1] * r.above[j] + w[2] * r.above[j + 1] +  //
                             w[3] * r.own[j - 1] + w[4] * r.own[j] + w[5] * r.own[j + 1] +        //
                             w[6] * r.below[j - 1] + w[7] * r.below[j] + w[8] * r.below[j + 1];
    if (sum <= 0) return 0;
    const std::int32_t v = (sum + 4) / 9;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

template <int L, bool kSixteen>
TESSORAL_OPS_INLINE void Row(const RowJob& r, const Weights& weights) {
    Broadcast<L> b;
    for (int k = 0; k < 9; ++k) b.w[k] = typename Wide<L>::I16{} + weights.w[k];
    // Pixels 1 to width - 2; a vector reads up to column j + L.
    const int last = r.width - 2;
    int j = 1;
    for (; j + 2 * L <= last + 1; j += 2 * L) {
        if constexpr (kSixteen) {
            StoreLevels<L>(r.out + j, Sum16<L>(r, j, b), Sum16<L>(r, j + L, b));
        } else {
            StoreLevels<L>(r.out + j, Sum32<L>(r, j, b), Sum32<L>(r, j + L, b));
        }
    }
    for (; j <= last; ++j) r.out[j] = OnePixel(r, j, weights.w);
}

}  // namespace
}  // namespace tessoral::textbook

namespace tessoral::textbook::TESSORAL_FORM {

void FilterRow(const RowJob& job, const Weights& weights) {
    constexpr int L = forms::kVectorBytes / 2;
    if (weights.sixteen) {
        Row<L, true>(job, weights);
    } else {
        Row<L, false>(job, weights);
    }
}

}  // namespace tessoral::textbook::TESSORAL_FORM
