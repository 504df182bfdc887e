// SPDX-License-Identifier: GPL-3.0-or-later
// Reduction: each device pixel the average of its block of image pixels,
// drawn straight from the image or from the reduced image kept between
// paints.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "ops/LevelMapForms.h"
#include "view/RenderParts.h"

namespace tessoral {

namespace render {

// Reduced row `r` of a gray image reduced by `d` (at most 16, so that a
// block's sum fits in 16 bits), its columns [x0, x0 + count), as levels.
void ReduceGrayRow(const DibImage& image, int width, int height, int d, int r, int x0, int count,
                   std::vector<std::uint16_t>& sums, std::uint8_t* dst, const std::uint8_t* table,
                   std::vector<std::uint8_t>* scratch) {
    const int sx0 = x0 * d;
    const int sx1 = std::min(width, (x0 + count) * d);
    const int sy0 = r * d;
    const int sy1 = std::min(height, sy0 + d);
    const auto n = static_cast<std::size_t>(sx1 - sx0);
    sums.assign(n, 0);
    const auto addRow = Rows().addRow;
    if (table != nullptr) {
        // Each row's levels through the table (a vector lookup where the
        // form has one), then summed as the levels themselves are.
        scratch->resize(n);
        std::uint8_t* shown = scratch->data();
        const auto map = TESSORAL_FORM_PICK(levelmap, MapTable);
        for (int sy = sy0; sy < sy1; ++sy) {
            const std::uint8_t* row = StoredRow(image, sy) + sx0;
            if (map != nullptr) {
                std::memcpy(shown, row, n);
                map(levelmap::Plane{shown, n, 1, n}, table);
            } else {
                for (std::size_t c = 0; c < n; ++c) shown[c] = table[row[c]];
            }
            addRow(shown, sums.data(), sx1 - sx0);
        }
    } else {
        for (int sy = sy0; sy < sy1; ++sy) addRow(StoredRow(image, sy) + sx0, sums.data(), sx1 - sx0);
    }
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


void RenderReduced(const DibImage& image, int width, int height, const PixelRect& area, int d, const Target& target,
                   const std::array<std::uint8_t, 256>* table) {
    const Lut lut = ColourLookup(image, table);
    const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut);
    // Shown through a table over the gray ramp: the averages of the shown
    // levels, each channel's average being the same.
    const std::uint8_t* shownLevel =
        !gray && table != nullptr && image.BitsPerPixel() == 8 && IsGrayRamp(ColourLookup(image)) ? table->data()
                                                                                                  : nullptr;
    if ((gray || shownLevel != nullptr) && d <= 16) {
        // The block averages as levels (of the pixels or of what they show
        // through the table), then through the ramp.
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(area.width));
        std::vector<std::uint16_t> sums;
        std::vector<std::uint8_t> scratch;
        for (int r = 0; r < area.height; ++r) {
            ReduceGrayRow(image, width, height, d, area.y + r, area.x, area.width, sums, levels.data(), shownLevel,
                          &scratch);
            GrayRow(levels.data(), target.Row(r), area.width, target.stream);
        }
        return;
    }
    const int sx0 = area.x * d;
    const int sx1 = std::min(width, (area.x + area.width) * d);
    const int count = sx1 - sx0;
    const bool single = gray || shownLevel != nullptr;
    const int channels = single ? 1 : 3;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    std::vector<std::uint32_t> colours(single ? 0 : static_cast<std::size_t>(count));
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
            } else if (shownLevel != nullptr) {
                // Each block's row summed at once, into its first column.
                const std::uint8_t* p = row + sx0;
                for (int c0 = 0; c0 < count; c0 += d) {
                    const int c1 = std::min(count, c0 + d);
                    std::uint32_t t = 0;
                    for (int c = c0; c < c1; ++c) t += shownLevel[p[c]];
                    s[c0] += t;
                }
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
            if (single) {
                const std::uint32_t v = (t[0] + n / 2) / n;
                dst[k] = kOpaque | (v * 0x010101u);
            } else {
                dst[k] = kOpaque | (((t[0] + n / 2) / n) << 16) | (((t[1] + n / 2) / n) << 8) | ((t[2] + n / 2) / n);
            }
        }
        PutRow(reduced.data(), target.Row(r), area.width, target.stream);
    }
}

}  // namespace render

using render::ColourLookup;
using render::GrayRow;
using render::InRowBands;
using render::IsGrayRamp;
using render::Lut;
using render::PutRow;
using render::ReduceGrayRow;
using render::RenderReduced;
using render::StreamsArea;
using render::Target;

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
