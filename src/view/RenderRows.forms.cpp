// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's row writers (RowKernels.h) in vectors of the form's width:
// words of 32 bits, four to a 128-bit vector, eight to a 256-bit one.
#include "parallel/Vectors.h"
#include "view/RowKernels.h"

namespace tessoral::render {
namespace {

using ops::GatherWords;
using ops::LoadVector;
using ops::StoreVector;
using ops::StreamVector;
using ops::WidenBytes;

constexpr int kW = forms::kVectorBytes / 4;  // words per vector
typedef std::uint32_t Words __attribute__((vector_size(forms::kVectorBytes)));
typedef std::uint16_t Shorts __attribute__((vector_size(forms::kVectorBytes)));

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Streaming stores write whole cache lines: a line written only in part
// costs a read of it in memory. The cut lines at either end of a row are
// written plainly.
constexpr std::uintptr_t kLine = 64;
constexpr int kLineWords = static_cast<int>(kLine / sizeof(std::uint32_t));
static_assert(kLineWords % kW == 0);
static_assert(kW <= kRowSlack);

TESSORAL_OPS_INLINE int Least(int a, int b) { return a < b ? a : b; }

// The words before `p` reaches a cache line boundary.
TESSORAL_OPS_INLINE int WordsToLine(const std::uint32_t* p) {
    const std::uintptr_t misfit = reinterpret_cast<std::uintptr_t>(p) & (kLine - 1);
    return static_cast<int>(((kLine - misfit) & (kLine - 1)) / sizeof(std::uint32_t));
}

template <bool Stream>
TESSORAL_OPS_INLINE void Put(std::uint32_t* dst, const Words& v) {
    if constexpr (Stream) {
        StreamVector(dst, v);
    } else {
        StoreVector(dst, v);
    }
}

// Where a row's vector part starts: at once through the caches, at the
// next cache line past them.
template <bool Stream>
TESSORAL_OPS_INLINE int VectorStart(const std::uint32_t* dst, int count) {
    return Stream ? Least(count, WordsToLine(dst)) : 0;
}

TESSORAL_OPS_INLINE std::uint32_t GrayWord(std::uint8_t v) { return kOpaque | (static_cast<std::uint32_t>(v) * 0x010101u); }

void StreamCopy(const std::uint32_t* src, std::uint32_t* dst, int count) {
    int c = VectorStart<true>(dst, count);
    for (int k = 0; k < c; ++k) dst[k] = src[k];
    for (; c + kLineWords <= count; c += kLineWords) {
#pragma GCC unroll 4
        for (int q = 0; q < kLineWords; q += kW) StreamVector(dst + c + q, LoadVector<Words>(src + c + q));
    }
    for (; c < count; ++c) dst[c] = src[c];
}

template <int W>
struct WordsOf {
    typedef std::uint32_t V __attribute__((vector_size(4 * W)));
    typedef std::uint16_t Shorts __attribute__((vector_size(4 * W)));
    typedef std::uint8_t Bytes __attribute__((vector_size(4 * W)));
};

// The words 0xFFvvvvvv of the 16 bytes v at src, in vectors of W words:
// each byte repeated into a word and the top byte set. Eight words at a
// time (256 bits) are two byte shuffles within 128-bit halves; four at a
// time (128 bits) each byte is paired with itself twice, as 128-bit vectors
// do without a byte shuffle.
template <int W>
TESSORAL_OPS_INLINE void GrayWords(const std::uint8_t* src, typename WordsOf<W>::V* out) {
    using V = typename WordsOf<W>::V;
    if constexpr (W == 8) {
        // The sixteen bytes in both halves; each half picks its four bytes,
        // each four times (the top one is then set), within the half.
        using Bytes = typename WordsOf<W>::Bytes;
        using Half = typename WordsOf<W / 2>::Bytes;
        const Half v = LoadVector<Half>(src);
        const Bytes both = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                                   0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        out[0] = reinterpret_cast<V>(__builtin_shufflevector(both, both, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                             20, 20, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22, 23, 23,
                                                             23, 23)) |
                 kOpaque;
        out[1] = reinterpret_cast<V>(__builtin_shufflevector(both, both, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11,
                                                             11, 11, 28, 28, 28, 28, 29, 29, 29, 29, 30, 30, 30, 30,
                                                             31, 31, 31, 31)) |
                 kOpaque;
    } else {
        static_assert(W == 4);
        using Bytes = typename WordsOf<W>::Bytes;
        using Shorts = typename WordsOf<W>::Shorts;
        const Bytes v = LoadVector<Bytes>(src);
        const Shorts pairs[2] = {
            reinterpret_cast<Shorts>(__builtin_shufflevector(v, v, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)),
            reinterpret_cast<Shorts>(
                __builtin_shufflevector(v, v, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31))};
        for (int h = 0; h < 2; ++h) {
            const Shorts p = pairs[h];
            out[2 * h] = reinterpret_cast<V>(__builtin_shufflevector(p, p, 0, 8, 1, 9, 2, 10, 3, 11)) | kOpaque;
            out[2 * h + 1] = reinterpret_cast<V>(__builtin_shufflevector(p, p, 4, 12, 5, 13, 6, 14, 7, 15)) | kOpaque;
        }
    }
}

// Each byte v becomes the word 0xFFvvvvvv.
template <bool Stream>
void GrayRowOf(const std::uint8_t* src, std::uint32_t* dst, int count) {
    int c = VectorStart<Stream>(dst, count);
    for (int k = 0; k < c; ++k) dst[k] = GrayWord(src[k]);
    for (; c + kLineWords <= count; c += kLineWords) {
        Words words[kLineWords / kW];
        GrayWords<kW>(src + c, words);
#pragma GCC unroll 4
        for (int q = 0; q < kLineWords / kW; ++q) Put<Stream>(dst + c + q * kW, words[q]);
    }
    for (; c < count; ++c) dst[c] = GrayWord(src[c]);
}

template <bool Stream>
void LutRowOf(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut) {
    int c = VectorStart<Stream>(dst, count);
    for (int k = 0; k < c; ++k) dst[k] = lut[src[k]];
    for (; c + kLineWords <= count; c += kLineWords) {
#pragma GCC unroll 4
        for (int q = 0; q < kLineWords; q += kW) Put<Stream>(dst + c + q, GatherWords<Words>(lut, src + c + q));
    }
    for (; c < count; ++c) dst[c] = lut[src[c]];
}

// Each square as whole vectors of its colour: a square's last vector runs
// into the next square, which is written after it, or into the row's slack.
void Squares(const std::uint32_t* colours, int whole, int n, std::uint32_t* dst) {
    for (int k = 0; k < whole; ++k) {
        const Words v = Words{} + colours[k];
        std::uint32_t* d = dst + static_cast<std::ptrdiff_t>(k) * n;
        for (int i = 0; i < n; i += kW) StoreVector(d + i, v);
    }
}

// kW colours at a time, each written twice.
template <int W>
TESSORAL_OPS_INLINE void PairsOf(const std::uint32_t* colours, int whole, std::uint32_t* dst) {
    using V = typename WordsOf<W>::V;
    int k = 0;
    for (; k + W <= whole; k += W) {
        const V v = LoadVector<V>(colours + k);
        if constexpr (W == 8) {
            StoreVector(dst + 2 * k, __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3));
            StoreVector(dst + 2 * k + W, __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7));
        } else {
            static_assert(W == 4);
            StoreVector(dst + 2 * k, __builtin_shufflevector(v, v, 0, 0, 1, 1));
            StoreVector(dst + 2 * k + W, __builtin_shufflevector(v, v, 2, 2, 3, 3));
        }
    }
    for (; k < whole; ++k) dst[2 * k] = dst[2 * k + 1] = colours[k];
}

void Pairs(const std::uint32_t* colours, int whole, std::uint32_t* dst) { PairsOf<kW>(colours, whole, dst); }

// Lane m of each vector takes mask bit m: the lanes whose bit is set take
// the ink, the others keep their pixel.
template <int W>
TESSORAL_OPS_INLINE void BlendInkOf(std::uint32_t* p, std::uint64_t mask, int width, std::uint32_t ink) {
    Words lanes{};
    for (int m = 0; m < W; ++m) lanes[m] = 1u << m;
    const Words colour = Words{} + ink;
    for (int i = 0; i < width; i += W, mask >>= W) {
        const Words bits = (Words{} + static_cast<std::uint32_t>(mask & ((1u << W) - 1))) & lanes;
        const Words on = reinterpret_cast<Words>(bits == lanes);
        const Words old = LoadVector<Words>(p + i);
        StoreVector(p + i, (old & ~on) | (colour & on));
    }
}

void BlendInk(std::uint32_t* p, std::uint64_t mask, int width, std::uint32_t ink) {
    BlendInkOf<kW>(p, mask, width, ink);
}

void AddRow(const std::uint8_t* row, std::uint16_t* sums, int count) {
    constexpr int kS = forms::kVectorBytes / 2;  // shorts per vector
    int c = 0;
    for (; c + kS <= count; c += kS) {
        StoreVector(sums + c, LoadVector<Shorts>(sums + c) + WidenBytes<kS>(row + c));
    }
    for (; c < count; ++c) sums[c] = static_cast<std::uint16_t>(sums[c] + row[c]);
}

}  // namespace
}  // namespace tessoral::render

namespace tessoral::render::TESSORAL_FORM {

extern const RowKernels kRowKernels;
const RowKernels kRowKernels = {&StreamCopy, &GrayRowOf<false>, &GrayRowOf<true>, &LutRowOf<false>, &LutRowOf<true>,
                                &Squares,    &Pairs,            &BlendInk,        &AddRow};

}  // namespace tessoral::render::TESSORAL_FORM
