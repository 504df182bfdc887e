#include "view/Render.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "parallel/Cpu.h"
#include "parallel/Bands.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSORAL_VIEW_X86 1
#else
#define TESSORAL_VIEW_X86 0
#endif

namespace tessoral {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

using Lut = std::array<std::uint32_t, 256>;

const std::uint8_t* StoredRow(const DibImage& image, int yFromTop) {
    const std::size_t stored = static_cast<std::size_t>(image.Height - 1 - yFromTop);
    return image.Pixels.data() + stored * image.RowLength();
}

// The displayed colour of every index a pixel of the image can hold.
Lut ColourLookup(const DibImage& image) {
    Lut lut;
    lut.fill(kOpaque);
    const int bits = image.BitsPerPixel();
    const int entries = std::min<std::int32_t>(image.ColourCount, 1 << (bits == 1 || bits == 4 ? bits : 8));
    const int held = static_cast<int>(image.ColourTable.size() / image.ColourEntrySize());
    for (int k = 0; k < std::min(entries, held); ++k) lut[static_cast<std::size_t>(k)] = kOpaque | image.ColourRgb(k);
    return lut;
}

bool IsGrayRamp(const Lut& lut) {
    for (std::uint32_t k = 0; k < 256; ++k) {
        if (lut[k] != (kOpaque | (k * 0x010101u))) return false;
    }
    return true;
}

// ---- Writing into the target ----

std::atomic<std::size_t>& StreamFrom() {
    static std::atomic<std::size_t> bytes{kStreamFrom};
    return bytes;
}

bool VectorsOn() {
#if TESSORAL_VIEW_X86
    return cpu::ActiveVectorForm() != cpu::VectorForm::Scalar;
#else
    return false;
#endif
}

// Whether `area` is written past the caches: large enough, and a vector
// form in use (the scalar form keeps to plain stores).
bool StreamsArea(const PixelRect& area) {
    const std::size_t bytes =
        static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * sizeof(std::uint32_t);
    return VectorsOn() && bytes >= StreamFrom().load(std::memory_order_relaxed);
}

// Streaming stores are weakly ordered: fence them before the target is
// handed on.
void FinishStreaming(bool stream) {
#if TESSORAL_VIEW_X86
    if (stream) _mm_sfence();
#else
    (void)stream;
#endif
}

// Where one row of the area goes.
struct Target {
    std::uint32_t* out;
    std::size_t stride;
    bool stream;
    std::uint32_t* Row(int r) const { return out + static_cast<std::size_t>(r) * stride; }
};

// The words before `p` reaches an `align`-byte boundary.
[[maybe_unused]] int WordsToAlign(const std::uint32_t* p, std::uintptr_t align) {
    const std::uintptr_t misfit = reinterpret_cast<std::uintptr_t>(p) & (align - 1);
    return static_cast<int>(((align - misfit) & (align - 1)) / sizeof(std::uint32_t));
}

#if TESSORAL_VIEW_X86
// Streaming stores write whole cache lines: a line written only in part
// costs a read of it in memory. The cut lines at either end of a row are
// written plainly.
constexpr std::uintptr_t kLine = 64;
constexpr int kLineWords = static_cast<int>(kLine / sizeof(std::uint32_t));

void StreamCopySse2(const std::uint32_t* src, std::uint32_t* dst, int count) {
    int c = std::min(count, WordsToAlign(dst, kLine));
    for (int k = 0; k < c; ++k) dst[k] = src[k];
    for (; c + 16 <= count; c += 16) {
        const auto* s = reinterpret_cast<const __m128i*>(src + c);
        auto* d = reinterpret_cast<__m128i*>(dst + c);
        const __m128i a = _mm_loadu_si128(s);
        const __m128i b = _mm_loadu_si128(s + 1);
        const __m128i e = _mm_loadu_si128(s + 2);
        const __m128i f = _mm_loadu_si128(s + 3);
        _mm_stream_si128(d, a);
        _mm_stream_si128(d + 1, b);
        _mm_stream_si128(d + 2, e);
        _mm_stream_si128(d + 3, f);
    }
    for (; c < count; ++c) dst[c] = src[c];
}

__attribute__((target("avx2"))) void StreamCopyAvx2(const std::uint32_t* src, std::uint32_t* dst, int count) {
    int c = std::min(count, WordsToAlign(dst, kLine));
    for (int k = 0; k < c; ++k) dst[k] = src[k];
    for (; c + 32 <= count; c += 32) {
        const auto* s = reinterpret_cast<const __m256i*>(src + c);
        auto* d = reinterpret_cast<__m256i*>(dst + c);
        const __m256i a = _mm256_loadu_si256(s);
        const __m256i b = _mm256_loadu_si256(s + 1);
        const __m256i e = _mm256_loadu_si256(s + 2);
        const __m256i f = _mm256_loadu_si256(s + 3);
        _mm256_stream_si256(d, a);
        _mm256_stream_si256(d + 1, b);
        _mm256_stream_si256(d + 2, e);
        _mm256_stream_si256(d + 3, f);
    }
    for (; c + kLineWords <= count; c += kLineWords) {
        const auto* s = reinterpret_cast<const __m256i*>(src + c);
        auto* d = reinterpret_cast<__m256i*>(dst + c);
        const __m256i a = _mm256_loadu_si256(s);
        const __m256i b = _mm256_loadu_si256(s + 1);
        _mm256_stream_si256(d, a);
        _mm256_stream_si256(d + 1, b);
    }
    for (; c < count; ++c) dst[c] = src[c];
}
#endif

// Copies a row made in a scratch buffer into the target.
void PutRow(const std::uint32_t* src, std::uint32_t* dst, int count, bool stream) {
#if TESSORAL_VIEW_X86
    if (stream) {
        if (cpu::ActiveVectorForm() == cpu::VectorForm::Avx2) return StreamCopyAvx2(src, dst, count);
        return StreamCopySse2(src, dst, count);
    }
#else
    (void)stream;
#endif
    std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
}

// ---- One row of 8-bit pixels through the table, at natural size ----

void LutRowPlain(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut) {
    for (int c = 0; c < count; ++c) dst[c] = lut[src[c]];
}

void GrayRowPlain(const std::uint8_t* src, std::uint32_t* dst, int count) {
    for (int c = 0; c < count; ++c) dst[c] = kOpaque | (static_cast<std::uint32_t>(src[c]) * 0x010101u);
}

#if TESSORAL_VIEW_X86
// Each byte v becomes the word 0xFFvvvvvv: the byte repeated four times,
// then the top byte set.
template <bool Stream>
void GrayRowSse2(const std::uint8_t* src, std::uint32_t* dst, int count) {
    const __m128i top = _mm_set1_epi32(static_cast<int>(kOpaque));
    int c = Stream ? std::min(count, WordsToAlign(dst, kLine)) : 0;
    GrayRowPlain(src, dst, c);
    for (; c + 16 <= count; c += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c));
        const __m128i lo = _mm_unpacklo_epi8(v, v);
        const __m128i hi = _mm_unpackhi_epi8(v, v);
        const __m128i w[4] = {_mm_or_si128(_mm_unpacklo_epi16(lo, lo), top), _mm_or_si128(_mm_unpackhi_epi16(lo, lo), top),
                              _mm_or_si128(_mm_unpacklo_epi16(hi, hi), top), _mm_or_si128(_mm_unpackhi_epi16(hi, hi), top)};
        auto* d = reinterpret_cast<__m128i*>(dst + c);
        for (int q = 0; q < 4; ++q) {
            if constexpr (Stream) {
                _mm_stream_si128(d + q, w[q]);
            } else {
                _mm_storeu_si128(d + q, w[q]);
            }
        }
    }
    GrayRowPlain(src + c, dst + c, count - c);
}

// Sixteen bytes in both halves of a register; each half shuffles out four
// of them, each byte thrice into the low bytes of a word.
template <bool Stream>
__attribute__((target("avx2"))) void GrayRowAvx2(const std::uint8_t* src, std::uint32_t* dst, int count) {
    const __m256i top = _mm256_set1_epi32(static_cast<int>(kOpaque));
    constexpr char z = -128;  // a zero byte
    const __m256i first = _mm256_setr_epi8(0, 0, 0, z, 1, 1, 1, z, 2, 2, 2, z, 3, 3, 3, z,  //
                                           4, 4, 4, z, 5, 5, 5, z, 6, 6, 6, z, 7, 7, 7, z);
    const __m256i second = _mm256_setr_epi8(8, 8, 8, z, 9, 9, 9, z, 10, 10, 10, z, 11, 11, 11, z,  //
                                            12, 12, 12, z, 13, 13, 13, z, 14, 14, 14, z, 15, 15, 15, z);
    int c = Stream ? std::min(count, WordsToAlign(dst, kLine)) : 0;
    GrayRowPlain(src, dst, c);
    for (; c + 16 <= count; c += 16) {
        const __m256i v = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c)));
        const __m256i a = _mm256_or_si256(_mm256_shuffle_epi8(v, first), top);
        const __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(v, second), top);
        auto* d = reinterpret_cast<__m256i*>(dst + c);
        if constexpr (Stream) {
            _mm256_stream_si256(d, a);
            _mm256_stream_si256(d + 1, b);
        } else {
            _mm256_storeu_si256(d, a);
            _mm256_storeu_si256(d + 1, b);
        }
    }
    GrayRowPlain(src + c, dst + c, count - c);
}

// Four lookups at a time, streamed.
void LutRowStreamSse2(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut) {
    int c = std::min(count, WordsToAlign(dst, kLine));
    LutRowPlain(src, dst, c, lut);
    for (; c + kLineWords <= count; c += kLineWords) {
        for (int q = 0; q < kLineWords; q += 4) {
            const std::uint8_t* p = src + c + q;
            const __m128i v = _mm_setr_epi32(static_cast<int>(lut[p[0]]), static_cast<int>(lut[p[1]]),
                                             static_cast<int>(lut[p[2]]), static_cast<int>(lut[p[3]]));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + c + q), v);
        }
    }
    LutRowPlain(src + c, dst + c, count - c, lut);
}

template <bool Stream>
__attribute__((target("avx2"))) void LutRowAvx2(const std::uint8_t* src, std::uint32_t* dst, int count,
                                                const std::uint32_t* lut) {
    const auto* table = reinterpret_cast<const int*>(lut);
    int c = Stream ? std::min(count, WordsToAlign(dst, kLine)) : 0;
    LutRowPlain(src, dst, c, lut);
    for (; c + 16 <= count; c += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c));
        const __m256i a = _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(v), 4);
        const __m256i b = _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)), 4);
        auto* d = reinterpret_cast<__m256i*>(dst + c);
        if constexpr (Stream) {
            _mm256_stream_si256(d, a);
            _mm256_stream_si256(d + 1, b);
        } else {
            _mm256_storeu_si256(d, a);
            _mm256_storeu_si256(d + 1, b);
        }
    }
    LutRowPlain(src + c, dst + c, count - c, lut);
}
#endif

void GrayRow(const std::uint8_t* src, std::uint32_t* dst, int count, bool stream) {
#if TESSORAL_VIEW_X86
    switch (cpu::ActiveVectorForm()) {
    case cpu::VectorForm::Avx2:
        return stream ? GrayRowAvx2<true>(src, dst, count) : GrayRowAvx2<false>(src, dst, count);
    case cpu::VectorForm::Baseline:
        return stream ? GrayRowSse2<true>(src, dst, count) : GrayRowSse2<false>(src, dst, count);
    default: break;
    }
#else
    (void)stream;
#endif
    GrayRowPlain(src, dst, count);
}

void LutRow(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut, bool stream) {
#if TESSORAL_VIEW_X86
    switch (cpu::ActiveVectorForm()) {
    case cpu::VectorForm::Avx2:
        return stream ? LutRowAvx2<true>(src, dst, count, lut) : LutRowAvx2<false>(src, dst, count, lut);
    case cpu::VectorForm::Baseline:
        if (stream) return LutRowStreamSse2(src, dst, count, lut);
        break;
    default: break;
    }
#else
    (void)stream;
#endif
    LutRowPlain(src, dst, count, lut);
}

// ---- Reading source pixels ----

// The displayed colours of the source pixels [x0, x0 + count) of a row.
void ColoursOfRow(const DibImage& image, const Lut& lut, bool gray, const std::uint8_t* row, int x0, int count,
                  std::uint32_t* dst, bool stream = false) {
    switch (image.BitsPerPixel()) {
    case 24: {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x0);
        for (int c = 0; c < count; ++c, p += 3) {
            dst[c] = kOpaque | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
        }
        return;
    }
    case 1:
        for (int c = 0; c < count; ++c) {
            const int x = x0 + c;
            dst[c] = lut[static_cast<std::size_t>((row[x >> 3] >> (7 - (x & 7))) & 1)];
        }
        return;
    case 4:
        for (int c = 0; c < count; ++c) {
            const int x = x0 + c;
            dst[c] = lut[static_cast<std::size_t>((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF)];
        }
        return;
    default:
        if (gray) {
            GrayRow(row + x0, dst, count, stream);
        } else {
            LutRow(row + x0, dst, count, lut.data(), stream);
        }
        return;
    }
}

// ---- Values written in the squares ----

// Digits 0 to 9, 3 x 5, one row of three bits (left bit highest) each.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
}};
constexpr int kGlyphW = 3;
constexpr int kGlyphH = 5;

// The lines written in the square of one pixel: its index, or its red,
// green and blue for 24 bits.
struct ValueLayout {
    int lines = 0;
    int k = 0;      // glyph scale; 0: nothing fits
    int top = 0;    // first row of the text inside the square
    int height = 0;  // rows of text
};

int TextWidth(int digits, int k) { return digits * kGlyphW * k + (digits - 1) * k; }

ValueLayout LayoutValues(int cell, int line, int lines) {
    ValueLayout v;
    v.lines = lines;
    const int room = cell - line - 2;  // one pixel of margin on either side
    for (int k = 1;; ++k) {
        const int w = TextWidth(3, k);
        const int h = lines * kGlyphH * k + (lines - 1) * k;
        if (w > room || h > room) break;
        v.k = k;
    }
    if (v.k > 0) {
        v.height = lines * kGlyphH * v.k + (lines - 1) * v.k;
        v.top = line + (cell - line - v.height) / 2;
    }
    return v;
}

// The text of every value 0 to 255 in glyph columns: its digit count, and
// for each glyph row bit j set where glyph column j (digit j / 4, its
// column j % 4; every fourth column the gap) is ink.
struct ValueGlyphs {
    std::array<std::uint8_t, 256> digits{};
    std::array<std::array<std::uint16_t, kGlyphH>, 256> ink{};
};

const ValueGlyphs& Glyphs() {
    static const ValueGlyphs glyphs = [] {
        ValueGlyphs g;
        for (int value = 0; value < 256; ++value) {
            const std::string text = std::to_string(value);
            const auto v = static_cast<std::size_t>(value);
            g.digits[v] = static_cast<std::uint8_t>(text.size());
            for (std::size_t gy = 0; gy < kGlyphH; ++gy) {
                std::uint16_t bits = 0;
                for (std::size_t d = 0; d < text.size(); ++d) {
                    const std::uint8_t row = kDigits[static_cast<std::size_t>(text[d] - '0')][gy];
                    for (int gx = 0; gx < kGlyphW; ++gx) {
                        if (((row >> (kGlyphW - 1 - gx)) & 1) != 0) {
                            bits = static_cast<std::uint16_t>(bits | (1u << (static_cast<int>(d) * (kGlyphW + 1) + gx)));
                        }
                    }
                }
                g.ink[v][gy] = bits;
            }
        }
        return g;
    }();
    return glyphs;
}

// The ink of every value's glyph rows in device pixels at glyph scale k:
// bit i set where pixel i from the text's left edge is ink. Held for the
// scales at which the widest text, 3 digits, fits in 64 pixels, and used
// where the AVX2 form runs: the values are then written by blending whole
// vectors.
constexpr int kInkScales = 5;
static_assert(3 * kGlyphW * kInkScales + 2 * kInkScales <= 64);

class PixelInk {
public:
    explicit PixelInk(int k) {
        if (k < 1 || k > kInkScales || !VectorsOn() || cpu::ActiveVectorForm() != cpu::VectorForm::Avx2) return;
        rows_ = Tables()[static_cast<std::size_t>(k - 1)].data();
    }
    bool Held() const { return rows_ != nullptr; }
    std::uint64_t Row(std::uint8_t value, int gy) const {
        return rows_[static_cast<std::size_t>(value) * kGlyphH + static_cast<std::size_t>(gy)];
    }

private:
    using Table = std::array<std::uint64_t, 256 * kGlyphH>;
    static const std::array<Table, kInkScales>& Tables() {
        static const std::array<Table, kInkScales> tables = [] {
            std::array<Table, kInkScales> t{};
            const ValueGlyphs& glyphs = Glyphs();
            for (int k = 1; k <= kInkScales; ++k) {
                const std::uint64_t run = (std::uint64_t{1} << k) - 1;
                for (std::size_t v = 0; v < 256; ++v) {
                    for (std::size_t gy = 0; gy < kGlyphH; ++gy) {
                        std::uint64_t mask = 0;
                        for (unsigned bits = glyphs.ink[v][gy]; bits != 0; bits &= bits - 1) {
                            mask |= run << (std::countr_zero(bits) * k);
                        }
                        t[static_cast<std::size_t>(k - 1)][v * kGlyphH + gy] = mask;
                    }
                }
            }
            return t;
        }();
        return tables;
    }
    const std::uint64_t* rows_ = nullptr;
};

#if TESSORAL_VIEW_X86
// Sets the pixels of `p` whose bit in `mask` is set to `ink`, over `width`
// pixels read and written as whole vectors of eight (the last may run up to
// seven pixels beyond `width`, which it writes back as they were).
__attribute__((target("avx2"))) void BlendInkAvx2(std::uint32_t* p, std::uint64_t mask, int width, std::uint32_t ink) {
    const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(ink));
    for (int i = 0; i < width; i += 8, mask >>= 8) {
        const __m256i bits = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(mask & 0xFF)), lanes);
        const __m256i on = _mm256_cmpeq_epi32(bits, lanes);
        auto* q = reinterpret_cast<__m256i*>(p + i);
        _mm256_storeu_si256(q, _mm256_blendv_epi8(_mm256_loadu_si256(q), colour, on));
    }
}
#endif

// Writes, into device row `dst` (device columns [area.x, area.x + area.width)
// of the drawn image, kRowSlack words beyond them), the glyph row of the
// values for device row `ry` of the squares of the source pixels [sx0, sx1)
// of one source row, whose values `values` holds (`channels` per pixel, one
// line each) and whose colours `colours` holds.
void WriteValueRow(const std::vector<std::uint8_t>& values, const std::vector<std::uint32_t>& colours, int channels,
                   const ValueLayout& v, const PixelInk& pixelInk, int cell, int line, int ry, int sx0, int sx1,
                   const PixelRect& area, std::uint32_t* dst) {
    const int rel = ry - v.top;
    if (v.k == 0 || rel < 0) return;
    const int pitch = (kGlyphH + 1) * v.k;
    const int lineNo = rel / pitch;
    const int gy = (rel % pitch) / v.k;
    if (lineNo >= v.lines || gy >= kGlyphH) return;
    const ValueGlyphs& glyphs = Glyphs();
    const int k = v.k;
    const int end = area.x + area.width;
    // The text's left edge inside the square and its width, by its digit count.
    int lefts[4] = {0, 0, 0, 0};
    int widths[4] = {0, 0, 0, 0};
    for (int n = 1; n <= 3; ++n) {
        widths[n] = TextWidth(n, k);
        lefts[n] = line + (cell - line - widths[n]) / 2;
    }
    for (int sx = sx0; sx < sx1; ++sx) {
        const std::size_t at = static_cast<std::size_t>(sx - sx0);
        const std::uint8_t value = values[at * static_cast<std::size_t>(channels) + static_cast<std::size_t>(lineNo)];
        const int digits = glyphs.digits[value];
        const int left = sx * cell + lefts[digits];
        const std::uint32_t ink = ValueColour(colours[at]);
#if TESSORAL_VIEW_X86
        if (pixelInk.Held() && left >= area.x && left + widths[digits] <= end) {
            BlendInkAvx2(dst + (left - area.x), pixelInk.Row(value, gy), widths[digits], ink);
            continue;
        }
#else
        (void)pixelInk;
#endif
        for (unsigned bits = glyphs.ink[value][static_cast<std::size_t>(gy)]; bits != 0; bits &= bits - 1) {
            const int x0 = left + std::countr_zero(bits) * k;
            const int x1 = std::min(x0 + k, end);
            for (int x = std::max(x0, area.x); x < x1; ++x) dst[x - area.x] = ink;
        }
    }
}

// ---- Enlargement and natural size ----

// Rows made in scratch buffers carry this many words beyond their width,
// so that whole vectors may be stored past a row's last pixel.
constexpr std::size_t kRowSlack = 8;

#if TESSORAL_VIEW_X86
// `whole` squares of `n` >= 3 pixels from `dst` on, each as whole vectors
// of its colour: a square's last vector runs into the next square, which
// is written after it, or into the row's slack.
void SquaresSse2(const std::uint32_t* colours, int whole, int n, std::uint32_t* dst) {
    for (int k = 0; k < whole; ++k) {
        const __m128i v = _mm_set1_epi32(static_cast<int>(colours[k]));
        std::uint32_t* d = dst + static_cast<std::ptrdiff_t>(k) * n;
        for (int i = 0; i < n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
    }
}

__attribute__((target("avx2"))) void SquaresAvx2(const std::uint32_t* colours, int whole, int n, std::uint32_t* dst) {
    for (int k = 0; k < whole; ++k) {
        const __m256i v = _mm256_set1_epi32(static_cast<int>(colours[k]));
        std::uint32_t* d = dst + static_cast<std::ptrdiff_t>(k) * n;
        for (int i = 0; i < n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), v);
    }
}
#endif

// Writes `width` device pixels of a row in which each of the `count`
// colours covers `n` pixels, starting `skip` pixels into the first one.
// `dst` has kRowSlack words beyond `width`.
void ExpandRow(const std::uint32_t* colours, int count, int n, int skip, int width, std::uint32_t* dst) {
    // The first square, possibly cut on the left.
    const int head = std::min(n - skip, width);
    std::fill(dst, dst + head, colours[0]);
    int at = head;
    int c = 1;
    const int whole = std::min(count - 1, (width - head) / n);
    if (n == 2) {
        int k = 0;
#if TESSORAL_VIEW_X86
        if (VectorsOn()) {
            for (; k + 4 <= whole; k += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + c + k));
                auto* d = reinterpret_cast<__m128i*>(dst + at + 2 * k);
                _mm_storeu_si128(d, _mm_unpacklo_epi32(v, v));
                _mm_storeu_si128(d + 1, _mm_unpackhi_epi32(v, v));
            }
        }
#endif
        for (; k < whole; ++k) dst[at + 2 * k] = dst[at + 2 * k + 1] = colours[c + k];
    } else {
#if TESSORAL_VIEW_X86
        switch (cpu::ActiveVectorForm()) {
        case cpu::VectorForm::Avx2: SquaresAvx2(colours + c, whole, n, dst + at); break;
        case cpu::VectorForm::Baseline: SquaresSse2(colours + c, whole, n, dst + at); break;
        default:
            for (int k = 0; k < whole; ++k) std::fill(dst + at + k * n, dst + at + k * n + n, colours[c + k]);
            break;
        }
#else
        for (int k = 0; k < whole; ++k) std::fill(dst + at + k * n, dst + at + k * n + n, colours[c + k]);
#endif
    }
    at += whole * n;
    c += whole;
    // The last square, possibly cut on the right.
    if (at < width && c < count) std::fill(dst + at, dst + width, colours[c]);
}

// Natural size: each row converted straight into the target where the
// pixels are bytes, through a row of colours otherwise.
void RenderNatural(const DibImage& image, const PixelRect& area, const Target& target) {
    const Lut lut = ColourLookup(image);
    const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut);
    const bool direct = image.BitsPerPixel() == 8;
    std::vector<std::uint32_t> colours(direct ? 0 : static_cast<std::size_t>(area.width));
    for (int r = 0; r < area.height; ++r) {
        const std::uint8_t* row = StoredRow(image, area.y + r);
        if (direct) {
            ColoursOfRow(image, lut, gray, row, area.x, area.width, target.Row(r), target.stream);
        } else {
            ColoursOfRow(image, lut, gray, row, area.x, area.width, colours.data());
            PutRow(colours.data(), target.Row(r), area.width, target.stream);
        }
    }
}

// Enlarged: the rows of one source row's band of squares are made once
// each (the grid line's, the plain one, each distinct row of the values)
// and copied to every device row that shows them.
void RenderEnlarged(const DibImage& image, const PixelRect& area, const RenderStyle& style, const Target& target) {
    const int n = style.scale.num;
    const int line = std::min(style.gridLine, n);
    const Lut lut = ColourLookup(image);
    const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut);
    const int sx0 = area.x / n;
    const int sx1 = (area.x + area.width - 1) / n + 1;
    const int count = sx1 - sx0;
    const int channels = image.BitsPerPixel() == 24 ? 3 : 1;
    const ValueLayout layout = style.values ? LayoutValues(n, line, channels) : ValueLayout{};
    const auto width = static_cast<std::size_t>(area.width);
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> plain(width + kRowSlack);                    // below the grid line, without values
    std::vector<std::uint32_t> grid(line > 0 ? width + kRowSlack : 0);      // the grid line's rows
    std::vector<std::uint32_t> shades(line > 0 ? static_cast<std::size_t>(count) : 0);
    std::vector<std::uint32_t> text(layout.k > 0 ? width + kRowSlack : 0);  // one row of the values
    std::vector<std::uint8_t> values;
    const PixelInk pixelInk(layout.k);
    int held = -1;      // the source row whose band the rows above hold
    int heldText = -1;  // the glyph row `text` holds, counted from the text's top in glyph pixels
    for (int r = 0; r < area.height; ++r) {
        const int y = area.y + r;
        const int sy = y / n;
        const int ry = y % n;
        if (held != sy) {
            const std::uint8_t* row = StoredRow(image, sy);
            ColoursOfRow(image, lut, gray, row, sx0, count, colours.data());
            ExpandRow(colours.data(), count, n, area.x - sx0 * n, area.width, plain.data());
            if (line > 0) {
                // The grid line's rows in each square's shade; below them the
                // line's columns at the left of each square.
                for (int c = 0; c < count; ++c) {
                    shades[static_cast<std::size_t>(c)] = GridColour(colours[static_cast<std::size_t>(c)]);
                }
                ExpandRow(shades.data(), count, n, area.x - sx0 * n, area.width, grid.data());
                const int end = area.x + area.width;
                for (int c = 0; c < count; ++c) {
                    const int cellLeft = (sx0 + c) * n;
                    const int lineEnd = std::min(cellLeft + line, end);
                    for (int x = std::max(cellLeft, area.x); x < lineEnd; ++x) {
                        plain[static_cast<std::size_t>(x - area.x)] = shades[static_cast<std::size_t>(c)];
                    }
                }
            }
            if (layout.k > 0) {
                values.resize(static_cast<std::size_t>(count * channels));
                for (int c = 0; c < count; ++c) {
                    const std::size_t at = static_cast<std::size_t>(c * channels);
                    const std::uint32_t colour = colours[static_cast<std::size_t>(c)];
                    if (channels == 3) {
                        values[at] = static_cast<std::uint8_t>(colour >> 16);
                        values[at + 1] = static_cast<std::uint8_t>(colour >> 8);
                        values[at + 2] = static_cast<std::uint8_t>(colour);
                    } else {
                        values[at] = static_cast<std::uint8_t>(PixelIndex(image, sx0 + c, sy));
                    }
                }
            }
            held = sy;
            heldText = -1;
        }
        const std::uint32_t* src = plain.data();
        if (ry < line) {
            src = grid.data();
        } else if (layout.k > 0 && ry >= layout.top && ry < layout.top + layout.height) {
            // The k device rows of one glyph row are alike.
            const int glyphRow = (ry - layout.top) / layout.k;
            if (heldText != glyphRow) {
                std::memcpy(text.data(), plain.data(), width * sizeof(std::uint32_t));
                WriteValueRow(values, colours, channels, layout, pixelInk, n, line, ry, sx0, sx1, area, text.data());
                heldText = glyphRow;
            }
            src = text.data();
        }
        PutRow(src, target.Row(r), area.width, target.stream);
    }
}

// ---- Reduction: the average of each block ----

// Adds the bytes [0, count) of `row` to the 16-bit column sums.
void AddRow(const std::uint8_t* row, std::uint16_t* sums, int count) {
    int c = 0;
#if TESSORAL_VIEW_X86
    const __m128i zero = _mm_setzero_si128();
    for (; VectorsOn() && c + 16 <= count; c += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        auto* s = reinterpret_cast<__m128i*>(sums + c);
        _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(s + 1, _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(v, zero)));
    }
#endif
    for (; c < count; ++c) sums[c] = static_cast<std::uint16_t>(sums[c] + row[c]);
}

// Reduced row `r` of a gray image reduced by `d` (at most 16, so that a
// block's sum fits in 16 bits), its columns [x0, x0 + count), as levels.
void ReduceGrayRow(const DibImage& image, int width, int height, int d, int r, int x0, int count,
                   std::vector<std::uint16_t>& sums, std::uint8_t* dst) {
    const int sx0 = x0 * d;
    const int sx1 = std::min(width, (x0 + count) * d);
    const int sy0 = r * d;
    const int sy1 = std::min(height, sy0 + d);
    sums.assign(static_cast<std::size_t>(sx1 - sx0), 0);
    for (int sy = sy0; sy < sy1; ++sy) AddRow(StoredRow(image, sy) + sx0, sums.data(), sx1 - sx0);
    const std::uint32_t rows = static_cast<std::uint32_t>(sy1 - sy0);
    const std::uint16_t* s = sums.data();
    // Full blocks of d x d pixels, d a power of two: the mean by a shift.
    const bool square = rows == static_cast<std::uint32_t>(d) && std::has_single_bit(static_cast<unsigned>(d));
    const int full = square ? std::min(count, (sx1 - sx0) / d) : 0;
    const int shift = 2 * std::countr_zero(static_cast<unsigned>(d));
    const std::uint32_t half = (1u << shift) / 2;
    for (int k = 0; k < full; ++k) {
        std::uint32_t t = 0;
        for (int c = k * d; c < k * d + d; ++c) t += s[c];
        dst[k] = static_cast<std::uint8_t>((t + half) >> shift);
    }
    for (int k = full; k < count; ++k) {
        const int c0 = k * d;
        const int c1 = std::min(sx1 - sx0, c0 + d);
        std::uint32_t t = 0;
        for (int c = c0; c < c1; ++c) t += s[c];
        const std::uint32_t n = rows * static_cast<std::uint32_t>(c1 - c0);
        dst[k] = static_cast<std::uint8_t>((t + n / 2) / n);
    }
}


void RenderReduced(const DibImage& image, int width, int height, const PixelRect& area, int d, const Target& target) {
    const Lut lut = ColourLookup(image);
    const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut);
    if (gray && d <= 16) {
        // The block averages as levels, then through the ramp.
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(area.width));
        std::vector<std::uint16_t> sums;
        for (int r = 0; r < area.height; ++r) {
            ReduceGrayRow(image, width, height, d, area.y + r, area.x, area.width, sums, levels.data());
            GrayRow(levels.data(), target.Row(r), area.width, target.stream);
        }
        return;
    }
    const int sx0 = area.x * d;
    const int sx1 = std::min(width, (area.x + area.width) * d);
    const int count = sx1 - sx0;
    const int channels = gray ? 1 : 3;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    std::vector<std::uint32_t> colours(gray ? 0 : static_cast<std::size_t>(count));
    std::vector<std::uint32_t> reduced(static_cast<std::size_t>(area.width));
    for (int r = 0; r < area.height; ++r) {
        const int y0 = (area.y + r) * d;
        const int y1 = std::min(height, y0 + d);
        std::fill(sums.begin(), sums.end(), 0u);
        std::uint32_t* s = sums.data();
        for (int sy = y0; sy < y1; ++sy) {
            const std::uint8_t* row = StoredRow(image, sy);
            if (gray) {
                const std::uint8_t* p = row + sx0;
                for (int c = 0; c < count; ++c) s[c] += p[c];
            } else {
                ColoursOfRow(image, lut, false, row, sx0, count, colours.data());
                for (int c = 0; c < count; ++c) {
                    const std::uint32_t v = colours[static_cast<std::size_t>(c)];
                    s[3 * c] += (v >> 16) & 0xFF;
                    s[3 * c + 1] += (v >> 8) & 0xFF;
                    s[3 * c + 2] += v & 0xFF;
                }
            }
        }
        const std::uint32_t rows = static_cast<std::uint32_t>(y1 - y0);
        std::uint32_t* dst = reduced.data();
        for (int k = 0; k < area.width; ++k) {
            const int c0 = k * d;
            const int c1 = std::min(count, c0 + d);
            const std::uint32_t n = rows * static_cast<std::uint32_t>(c1 - c0);
            std::uint32_t t[3] = {0, 0, 0};
            for (int c = c0; c < c1; ++c) {
                for (int ch = 0; ch < channels; ++ch) t[ch] += s[channels * c + ch];
            }
            if (gray) {
                const std::uint32_t v = (t[0] + n / 2) / n;
                dst[k] = kOpaque | (v * 0x010101u);
            } else {
                dst[k] = kOpaque | (((t[0] + n / 2) / n) << 16) | (((t[1] + n / 2) / n) << 8) | ((t[2] + n / 2) / n);
            }
        }
        PutRow(reduced.data(), target.Row(r), area.width, target.stream);
    }
}

}  // namespace

std::uint32_t GridColour(std::uint32_t rgb) {
    const std::uint32_t r = (rgb >> 16) & 0xFF;
    const std::uint32_t g = (rgb >> 8) & 0xFF;
    const std::uint32_t b = rgb & 0xFF;
    const bool light = r + 2 * g + b >= 4 * 128;
    const auto shade = [light](std::uint32_t v) { return light ? v * 5 / 8 : v + (255 - v) * 3 / 8; };
    return kOpaque | (shade(r) << 16) | (shade(g) << 8) | shade(b);
}

std::uint32_t ValueColour(std::uint32_t rgb) {
    const std::uint32_t light = ((rgb >> 16) & 0xFF) + 2 * ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
    return light >= 4 * 128 ? kOpaque : 0xFFFFFFFFu;
}

bool DeviceStyle(Scale zoom, int ratio, RenderStyle* style) {
    if (ratio < 1 || zoom.num < 1 || zoom.den < 1) return false;
    RenderStyle s;
    if (zoom.den == 1) {
        s.scale = {zoom.num * ratio, 1};
        s.gridLine = zoom.num >= kGridFrom ? ratio : 0;
        s.values = zoom.num >= kValuesFrom;
    } else if (zoom.den % ratio == 0) {
        s.scale = {1, zoom.den / ratio};
    } else if (ratio % zoom.den == 0) {
        s.scale = {ratio / zoom.den, 1};
    } else {
        return false;
    }
    *style = s;
    return true;
}

namespace {

// From this many bytes of target on, a vector form draws the area's rows
// in bands side by side: one core alone does not reach the memory's speed.
constexpr std::size_t kThreadedPaint = std::size_t{1} << 20;

// Calls draw(band, bandTarget) for bands of rows that together make up
// `area`, side by side on a large area. Every row of the target depends on
// its own place alone, so the bands draw what one call would. Each band
// fences its own streaming stores. A band that cannot have its scratch
// memory is drawn again on this thread afterwards, where the failure
// reaches the caller as it would without threads.
template <typename Draw>
void InRowBands(const PixelRect& area, const Target& target, Draw draw) {
    const std::size_t bytes =
        static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * sizeof(std::uint32_t);
    const int bands = VectorsOn() ? std::min({threads::For(bytes, kThreadedPaint), area.height, threads::kMaxThreads})
                                  : 1;
    const auto band = [&](int b) {
        const threads::Span rows = threads::BandOf(static_cast<std::size_t>(area.height), b, bands);
        const int r0 = static_cast<int>(rows.begin);
        const int r1 = static_cast<int>(rows.end);
        draw(PixelRect{area.x, area.y + r0, area.width, r1 - r0}, Target{target.Row(r0), target.stride, target.stream});
        FinishStreaming(target.stream);
    };
    if (bands < 2) {
        band(0);
        return;
    }
    std::array<bool, threads::kMaxThreads> failed{};
    threads::Run(bands, bands, [&](int b) {
        try {
            band(b);
        } catch (const std::bad_alloc&) {
            failed[static_cast<std::size_t>(b)] = true;
        }
    });
    for (int b = 0; b < bands; ++b) {
        if (failed[static_cast<std::size_t>(b)]) band(b);
    }
}

}  // namespace

void RenderImage(const DibImage& image, int width, int height, const PixelRect& area, const RenderStyle& style,
                 std::uint32_t* out, std::size_t stride) {
    if (area.Empty() || width <= 0 || height <= 0) return;
    InRowBands(area, Target{out, stride, StreamsArea(area)}, [&](const PixelRect& band, const Target& target) {
        if (style.scale.den > 1) {
            RenderReduced(image, width, height, band, style.scale.den, target);
        } else if (style.scale.num == 1) {
            RenderNatural(image, band, target);
        } else {
            RenderEnlarged(image, band, style, target);
        }
    });
}

std::size_t StreamThreshold() { return StreamFrom().load(std::memory_order_relaxed); }

void SetStreamThreshold(std::size_t bytes) { StreamFrom().store(bytes, std::memory_order_relaxed); }

void ReducedCache::Clear() {
    den_ = 0;
    kept_.Clear();
}

namespace {
// From this many bytes of image on, the reduced image is made by several
// threads.
constexpr std::size_t kThreadedReduction = std::size_t{1} << 20;
}  // namespace

bool ReducedCache::Render(const DibImage& image, int width, int height, const PixelRect& area, int den,
                          std::uint32_t* out, std::size_t stride) {
    if (area.Empty() || width <= 0 || height <= 0 || den < 2) return false;
    const int rw = (width + den - 1) / den;
    const int rh = (height + den - 1) / den;
    if (den_ != den || source_ != image.Pixels.data() || width_ != width || height_ != height) {
        Clear();
        const Lut lut = ColourLookup(image);
        const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut) && den <= 16;
        // Kept only while it is small beside the image: a gray image's half
        // size is a quarter of it; a colour one's is not kept.
        const std::size_t bytes = static_cast<std::size_t>(rw) * static_cast<std::size_t>(rh) * (gray ? 1 : 4);
        const std::size_t imageBytes = image.RowLength() * static_cast<std::size_t>(height);
        if (bytes > imageBytes / 3 + 4096) return false;
        if (!kept_.Allocate(bytes)) return false;
        std::uint8_t* gray8 = kept_.data();
        auto* rgb = reinterpret_cast<std::uint32_t*>(kept_.data());
        // Bands of reduced rows, side by side on a large image: each reads
        // its own rows of the image and writes its own rows of the result.
        const int bands = std::min(threads::For(imageBytes, kThreadedReduction), rh);
        std::atomic<bool> failed{false};
        threads::RunBands(static_cast<std::size_t>(rh), bands, bands, [&](int, threads::Span rows) {
            const int r0 = static_cast<int>(rows.begin);
            const int r1 = static_cast<int>(rows.end);
            try {
                if (gray) {
                    std::vector<std::uint16_t> sums;
                    for (int r = r0; r < r1; ++r) {
                        ReduceGrayRow(image, width, height, den, r, 0, rw, sums,
                                      gray8 + static_cast<std::size_t>(r) * static_cast<std::size_t>(rw));
                    }
                } else {
                    // Kept for later paints: written through the caches.
                    const Target band{rgb + static_cast<std::size_t>(r0) * static_cast<std::size_t>(rw),
                                      static_cast<std::size_t>(rw), false};
                    RenderReduced(image, width, height, {0, r0, rw, r1 - r0}, den, band);
                }
            } catch (const std::bad_alloc&) {
                failed.store(true, std::memory_order_relaxed);
            }
        });
        if (failed.load(std::memory_order_relaxed)) {
            Clear();
            return false;
        }
        source_ = image.Pixels.data();
        width_ = width;
        height_ = height;
        den_ = den;
        gray_ = gray;
        reducedWidth_ = rw;
    }
    const int x1 = std::min(area.x + area.width, rw);
    const int y1 = std::min(area.y + area.height, rh);
    if (x1 <= area.x || y1 <= area.y) return true;
    const PixelRect drawn{area.x, area.y, x1 - area.x, y1 - area.y};
    InRowBands(drawn, Target{out, stride, StreamsArea(drawn)}, [&](const PixelRect& band, const Target& target) {
        for (int y = band.y; y < band.y + band.height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(reducedWidth_) +
                                   static_cast<std::size_t>(band.x);
            std::uint32_t* dst = target.Row(y - band.y);
            if (gray_) {
                GrayRow(kept_.data() + at, dst, band.width, target.stream);
            } else {
                PutRow(reinterpret_cast<const std::uint32_t*>(kept_.data()) + at, dst, band.width, target.stream);
            }
        }
    });
    return true;
}

}  // namespace tessoral
