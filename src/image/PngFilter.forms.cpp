// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG writer's adaptive row filter in vectors. Encoding reads only the
// unfiltered rows, so every byte of every filter is independent: a first
// pass sums the magnitudes of all five filters' bytes (the sum of each 8
// bytes by one instruction where the instruction set has it), a second
// writes the chosen one. Paeth's predictor stays in bytes: with
// pa = |b - c| and pb = |a - c|, pc = |a + b - 2c| is pa + pb when a - c
// and b - c have one sign and |pa - pb| else, and saturating the sum at
// 255 changes no comparison, since pa and pb are at most 255.
#include "image/PngFilterForms.h"

#include "parallel/Vectors.h"

namespace tessoral::pngfilter {
namespace {

constexpr int kL = forms::kVectorBytes;
using V = ops::Lanes<kL>::U8;
typedef std::uint64_t W __attribute__((vector_size(kL)));

// The lesser and the greater of each pair of lanes (one byte minimum or
// maximum in every form's vectors).
TESSORAL_OPS_INLINE V Min(V v, V w) { return w < v ? w : v; }
TESSORAL_OPS_INLINE V Max(V v, V w) { return w > v ? w : v; }

// All ones in the lanes where v <= w.
TESSORAL_OPS_INLINE V AtMost(V v, V w) { return reinterpret_cast<V>(Min(v, w) == v); }

// The sums of each 8 lanes.
TESSORAL_OPS_INLINE W SumOfEights(V v) {
    W w;
#if defined(__AVX2__)
    if constexpr (sizeof(V) == 32) {
        __m256i a;
        std::memcpy(&a, &v, sizeof a);
        const __m256i r = _mm256_sad_epu8(a, _mm256_setzero_si256());
        std::memcpy(&w, &r, sizeof w);
        return w;
    }
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16) {
        __m128i a;
        std::memcpy(&a, &v, sizeof a);
        const __m128i r = _mm_sad_epu8(a, _mm_setzero_si128());
        std::memcpy(&w, &r, sizeof w);
        return w;
    }
#endif
    w = W{};
    for (int m = 0; m < kL; ++m) w[m / 8] += v[m];
    return w;
}

// The magnitude of each byte read as signed (128 for 0x80).
TESSORAL_OPS_INLINE V Magnitude(V v) { return Min(v, V{} - v); }

TESSORAL_OPS_INLINE V Average(V a, V b) { return (a & b) + ((a ^ b) >> 1); }

TESSORAL_OPS_INLINE V Paeth(V a, V b, V c) {
    const V pa = Max(b, c) - Min(b, c);
    const V pb = Max(a, c) - Min(a, c);
    const V oneSign = ~(AtMost(c, a) ^ AtMost(c, b));
    const V pc = (ops::AddSaturated(pa, pb) & oneSign) | ((Max(pa, pb) - Min(pa, pb)) & ~oneSign);
    const V takeA = AtMost(pa, pb) & AtMost(pa, pc);
    const V takeB = AtMost(pb, pc);
    return (a & takeA) | (~takeA & ((b & takeB) | (c & ~takeB)));
}

std::uint8_t PaethByte(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Byte i of filter f (0 None to 4 Paeth) of the row.
std::uint8_t FilteredByte(int f, const std::uint8_t* row, const std::uint8_t* prev, std::size_t i, std::size_t bpp) {
    const int x = row[i], a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    switch (f) {
    case 0: return static_cast<std::uint8_t>(x);
    case 1: return static_cast<std::uint8_t>(x - a);
    case 2: return static_cast<std::uint8_t>(x - b);
    case 3: return static_cast<std::uint8_t>(x - ((a + b) >> 1));
    default: return static_cast<std::uint8_t>(x - PaethByte(a, b, c));
    }
}

unsigned MagnitudeByte(std::uint8_t f) { return f < 128 ? f : 256u - f; }

}  // namespace

namespace TESSORAL_FORM {

void FilterAdaptive(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                    std::uint8_t* out) {
    constexpr std::size_t kStep = kL;
    // The vectors cover [bpp, end); the bytes before and after go one by one.
    const std::size_t head = bpp < n ? bpp : n;
    const std::size_t end = head + (n - head) / kStep * kStep;
    std::uint64_t cost[5] = {};
    auto bytes = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            for (int f = 0; f < 5; ++f) cost[f] += MagnitudeByte(FilteredByte(f, row, prev, i, bpp));
    };
    bytes(0, head);
    W sums[5] = {};
    for (std::size_t i = head; i < end; i += kStep) {
        const V x = ops::LoadVector<V>(row + i), a = ops::LoadVector<V>(row + i - bpp);
        const V b = ops::LoadVector<V>(prev + i), c = ops::LoadVector<V>(prev + i - bpp);
        sums[0] += SumOfEights(Magnitude(x));
        sums[1] += SumOfEights(Magnitude(x - a));
        sums[2] += SumOfEights(Magnitude(x - b));
        sums[3] += SumOfEights(Magnitude(x - Average(a, b)));
        sums[4] += SumOfEights(Magnitude(x - Paeth(a, b, c)));
    }
    bytes(end, n);
    int best = 0;
    for (int f = 0; f < 5; ++f) {
        for (int m = 0; m < kL / 8; ++m) cost[f] += sums[f][m];
        if (cost[f] < cost[best]) best = f;
    }
    out[0] = static_cast<std::uint8_t>(best);
    std::uint8_t* o = out + 1;
    if (best == 0) {
        std::memcpy(o, row, n);
        return;
    }
    for (std::size_t i = 0; i < head; ++i) o[i] = FilteredByte(best, row, prev, i, bpp);
    for (std::size_t i = head; i < end; i += kStep) {
        const V x = ops::LoadVector<V>(row + i), a = ops::LoadVector<V>(row + i - bpp);
        const V b = ops::LoadVector<V>(prev + i), c = ops::LoadVector<V>(prev + i - bpp);
        V f;
        switch (best) {
        case 1: f = x - a; break;
        case 2: f = x - b; break;
        case 3: f = x - Average(a, b); break;
        default: f = x - Paeth(a, b, c); break;
        }
        ops::StoreVector(o + i, f);
    }
    for (std::size_t i = end; i < n; ++i) o[i] = FilteredByte(best, row, prev, i, bpp);
}

}  // namespace TESSORAL_FORM
}  // namespace tessoral::pngfilter
