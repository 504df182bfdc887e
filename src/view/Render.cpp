#include "view/Render.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ops/Cpu.h"
#include "ops/Threads.h"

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
void GrayRowSse2(const std::uint8_t* src, std::uint32_t* dst, int count) {
    const __m128i top = _mm_set1_epi32(static_cast<int>(kOpaque));
    int c = 0;
    for (; c + 16 <= count; c += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c));
        const __m128i lo = _mm_unpacklo_epi8(v, v);
        const __m128i hi = _mm_unpackhi_epi8(v, v);
        auto* d = reinterpret_cast<__m128i*>(dst + c);
        _mm_storeu_si128(d + 0, _mm_or_si128(_mm_unpacklo_epi16(lo, lo), top));
        _mm_storeu_si128(d + 1, _mm_or_si128(_mm_unpackhi_epi16(lo, lo), top));
        _mm_storeu_si128(d + 2, _mm_or_si128(_mm_unpacklo_epi16(hi, hi), top));
        _mm_storeu_si128(d + 3, _mm_or_si128(_mm_unpackhi_epi16(hi, hi), top));
    }
    GrayRowPlain(src + c, dst + c, count - c);
}

__attribute__((target("avx2"))) void GrayRowAvx2(const std::uint8_t* src, std::uint32_t* dst, int count) {
    const __m256i top = _mm256_set1_epi32(static_cast<int>(kOpaque));
    const __m256i spread = _mm256_set1_epi32(0x010101);
    int c = 0;
    for (; c + 32 <= count; c += 32) {
        auto* d = reinterpret_cast<__m256i*>(dst + c);
        for (int q = 0; q < 4; ++q) {
            const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + c + 8 * q));
            const __m256i v = _mm256_cvtepu8_epi32(v8);
            _mm256_storeu_si256(d + q, _mm256_or_si256(_mm256_mullo_epi32(v, spread), top));
        }
    }
    GrayRowPlain(src + c, dst + c, count - c);
}

__attribute__((target("avx2"))) void LutRowAvx2(const std::uint8_t* src, std::uint32_t* dst, int count,
                                                const std::uint32_t* lut) {
    const auto* table = reinterpret_cast<const int*>(lut);
    int c = 0;
    for (; c + 16 <= count; c += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c));
        const __m256i i0 = _mm256_cvtepu8_epi32(v);
        const __m256i i1 = _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c), _mm256_i32gather_epi32(table, i0, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c + 8), _mm256_i32gather_epi32(table, i1, 4));
    }
    LutRowPlain(src + c, dst + c, count - c, lut);
}
#endif

void GrayRow(const std::uint8_t* src, std::uint32_t* dst, int count) {
#if TESSORAL_VIEW_X86
    if (cpu::ActiveVectorForm() == cpu::VectorForm::Avx2) return GrayRowAvx2(src, dst, count);
    return GrayRowSse2(src, dst, count);
#else
    GrayRowPlain(src, dst, count);
#endif
}

void LutRow(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut) {
#if TESSORAL_VIEW_X86
    if (cpu::ActiveVectorForm() == cpu::VectorForm::Avx2) return LutRowAvx2(src, dst, count, lut);
#endif
    LutRowPlain(src, dst, count, lut);
}

// ---- Reading source pixels ----

// The displayed colours of the source pixels [x0, x0 + count) of a row.
void ColoursOfRow(const DibImage& image, const Lut& lut, bool gray, const std::uint8_t* row, int x0, int count,
                  std::uint32_t* dst) {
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
            GrayRow(row + x0, dst, count);
        } else {
            LutRow(row + x0, dst, count, lut.data());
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

// Writes, into device row `dst` (device columns [area.x, area.x + area.width)
// of the drawn image), the glyph row of the values for device row `ry` of
// the squares of the source pixels [sx0, sx1) of source row `sy`.
void WriteValueRow(const std::vector<int>& values, const std::vector<std::uint32_t>& colours, int channels,
                   const ValueLayout& v, int cell, int line, int ry, int sx0, int sx1, const PixelRect& area,
                   std::uint32_t* dst) {
    const int rel = ry - v.top;
    if (v.k == 0 || rel < 0) return;
    const int pitch = (kGlyphH + 1) * v.k;
    const int lineNo = rel / pitch;
    const int gy = (rel % pitch) / v.k;
    if (lineNo >= v.lines || gy >= kGlyphH) return;
    for (int sx = sx0; sx < sx1; ++sx) {
        const std::size_t at = static_cast<std::size_t>(sx - sx0);
        const int value = values[at * static_cast<std::size_t>(channels) + static_cast<std::size_t>(lineNo)];
        const std::string digits = std::to_string(value);
        const int n = static_cast<int>(digits.size());
        const int left = sx * cell + line + (cell - line - TextWidth(n, v.k)) / 2;
        const std::uint32_t ink = ValueColour(colours[at]);
        for (int d = 0; d < n; ++d) {
            const std::uint8_t bits = kDigits[static_cast<std::size_t>(digits[static_cast<std::size_t>(d)] - '0')]
                                             [static_cast<std::size_t>(gy)];
            for (int gx = 0; gx < kGlyphW; ++gx) {
                if (((bits >> (kGlyphW - 1 - gx)) & 1) == 0) continue;
                const int x0 = left + (d * (kGlyphW + 1) + gx) * v.k;
                for (int x = std::max(x0, area.x); x < std::min(x0 + v.k, area.x + area.width); ++x) {
                    dst[x - area.x] = ink;
                }
            }
        }
    }
}

// ---- Enlargement and natural size ----

// Writes `width` device pixels of a row in which each of the `count`
// colours covers `n` pixels, starting `skip` pixels into the first one.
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
        for (; k + 4 <= whole; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + c + k));
            auto* d = reinterpret_cast<__m128i*>(dst + at + 2 * k);
            _mm_storeu_si128(d, _mm_unpacklo_epi32(v, v));
            _mm_storeu_si128(d + 1, _mm_unpackhi_epi32(v, v));
        }
#endif
        for (; k < whole; ++k) dst[at + 2 * k] = dst[at + 2 * k + 1] = colours[c + k];
    } else {
        for (int k = 0; k < whole; ++k) std::fill(dst + at + k * n, dst + at + k * n + n, colours[c + k]);
    }
    at += whole * n;
    c += whole;
    // The last square, possibly cut on the right.
    if (at < width && c < count) std::fill(dst + at, dst + width, colours[c]);
}


void RenderEnlarged(const DibImage& image, const PixelRect& area, const RenderStyle& style, std::uint32_t* out,
                    std::size_t stride) {
    const int n = style.scale.num;
    const int line = std::min(style.gridLine, n);
    const Lut lut = ColourLookup(image);
    const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut);
    const int sx0 = area.x / n;
    const int sx1 = (area.x + area.width - 1) / n + 1;
    const int count = sx1 - sx0;
    const int channels = image.BitsPerPixel() == 24 ? 3 : 1;
    const ValueLayout layout = style.values ? LayoutValues(n, line, channels) : ValueLayout{};
    std::vector<std::uint32_t> colours(n == 1 ? 0 : static_cast<std::size_t>(count));
    std::vector<int> values;
    int held = -1;                 // the source row whose colours `colours` holds
    std::uint32_t* plain = nullptr;  // a row of that band without grid line or values
    for (int r = 0; r < area.height; ++r) {
        const int y = area.y + r;
        const int sy = y / n;
        const int ry = y % n;
        std::uint32_t* dst = out + static_cast<std::size_t>(r) * stride;
        const std::uint8_t* row = StoredRow(image, sy);
        if (n == 1) {
            ColoursOfRow(image, lut, gray, row, sx0, count, dst);
            continue;
        }
        if (held != sy) {
            ColoursOfRow(image, lut, gray, row, sx0, count, colours.data());
            if (layout.k > 0) {
                values.assign(static_cast<std::size_t>(count * channels), 0);
                for (int c = 0; c < count; ++c) {
                    const std::size_t at = static_cast<std::size_t>(c * channels);
                    if (channels == 3) {
                        values[at] = static_cast<int>((colours[static_cast<std::size_t>(c)] >> 16) & 0xFF);
                        values[at + 1] = static_cast<int>((colours[static_cast<std::size_t>(c)] >> 8) & 0xFF);
                        values[at + 2] = static_cast<int>(colours[static_cast<std::size_t>(c)] & 0xFF);
                    } else {
                        values[at] = PixelIndex(image, sx0 + c, sy);
                    }
                }
            }
            held = sy;
            plain = nullptr;
        }
        const bool gridRow = ry < line;
        const bool textRow = layout.k > 0 && ry >= layout.top && ry < layout.top + layout.height;
        // Every row of a square's band below the grid line is the same but
        // for the values: copy the first, write the values over it.
        if (!gridRow && plain != nullptr) {
            std::memcpy(dst, plain, static_cast<std::size_t>(area.width) * sizeof(std::uint32_t));
        } else if (line == 0) {
            ExpandRow(colours.data(), count, n, area.x - sx0 * n, area.width, dst);
        } else {
            int x = area.x;
            const int end = area.x + area.width;
            for (int c = 0; c < count; ++c) {
                const std::uint32_t colour = colours[static_cast<std::size_t>(c)];
                const int cellLeft = (sx0 + c) * n;
                const int runEnd = std::min(cellLeft + n, end);
                if (gridRow) {
                    std::fill(dst + (x - area.x), dst + (runEnd - area.x), GridColour(colour));
                } else {
                    const int lineEnd = std::min(cellLeft + line, runEnd);
                    if (x < lineEnd) {
                        std::fill(dst + (x - area.x), dst + (lineEnd - area.x), GridColour(colour));
                        x = lineEnd;
                    }
                    std::fill(dst + (x - area.x), dst + (runEnd - area.x), colour);
                }
                x = runEnd;
            }
        }
        if (textRow) {
            WriteValueRow(values, colours, channels, layout, n, line, ry, sx0, sx1, area, dst);
        } else if (!gridRow && plain == nullptr) {
            plain = dst;
        }
    }
}

// ---- Reduction: the average of each block ----

// Adds the bytes [0, count) of `row` to the 16-bit column sums.
void AddRow(const std::uint8_t* row, std::uint16_t* sums, int count) {
    int c = 0;
#if TESSORAL_VIEW_X86
    const __m128i zero = _mm_setzero_si128();
    for (; c + 16 <= count; c += 16) {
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


void RenderReduced(const DibImage& image, int width, int height, const PixelRect& area, int d, std::uint32_t* out,
                   std::size_t stride) {
    const Lut lut = ColourLookup(image);
    const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut);
    if (gray && d <= 16) {
        // The block averages as levels, then through the ramp.
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(area.width));
        std::vector<std::uint16_t> sums;
        for (int r = 0; r < area.height; ++r) {
            ReduceGrayRow(image, width, height, d, area.y + r, area.x, area.width, sums, levels.data());
            GrayRow(levels.data(), out + static_cast<std::size_t>(r) * stride, area.width);
        }
        return;
    }
    const int sx0 = area.x * d;
    const int sx1 = std::min(width, (area.x + area.width) * d);
    const int count = sx1 - sx0;
    const int channels = gray ? 1 : 3;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    std::vector<std::uint32_t> colours(gray ? 0 : static_cast<std::size_t>(count));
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
        std::uint32_t* dst = out + static_cast<std::size_t>(r) * stride;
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

void RenderImage(const DibImage& image, int width, int height, const PixelRect& area, const RenderStyle& style,
                 std::uint32_t* out, std::size_t stride) {
    if (area.Empty() || width <= 0 || height <= 0) return;
    if (style.scale.den > 1) {
        RenderReduced(image, width, height, area, style.scale.den, out, stride);
    } else {
        RenderEnlarged(image, area, style, out, stride);
    }
}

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
        threads::Run(bands, bands, [&](int b) {
            const int r0 = static_cast<int>(static_cast<std::int64_t>(rh) * b / bands);
            const int r1 = static_cast<int>(static_cast<std::int64_t>(rh) * (b + 1) / bands);
            try {
                if (gray) {
                    std::vector<std::uint16_t> sums;
                    for (int r = r0; r < r1; ++r) {
                        ReduceGrayRow(image, width, height, den, r, 0, rw, sums,
                                      gray8 + static_cast<std::size_t>(r) * static_cast<std::size_t>(rw));
                    }
                } else {
                    RenderReduced(image, width, height, {0, r0, rw, r1 - r0}, den,
                                  rgb + static_cast<std::size_t>(r0) * static_cast<std::size_t>(rw),
                                  static_cast<std::size_t>(rw));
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
    for (int y = area.y; y < y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(reducedWidth_) +
                               static_cast<std::size_t>(area.x);
        std::uint32_t* dst = out + static_cast<std::size_t>(y - area.y) * stride;
        if (gray_) {
            GrayRow(kept_.data() + at, dst, x1 - area.x);
        } else {
            std::memcpy(dst, kept_.data() + at * sizeof(std::uint32_t),
                        static_cast<std::size_t>(x1 - area.x) * sizeof(std::uint32_t));
        }
    }
    return true;
}

}  // namespace tessoral
