// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the renderer (Render.h) as its files share them: the
// colours of the source pixels, the row writers of the form in use, where a
// row goes, and the three ways of drawing (natural size and enlargement,
// RenderEnlarged.cpp; reduction, RenderReduced.cpp), which Render.cpp runs
// in bands of rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "image/DibImage.h"
#include "parallel/Bands.h"
#include "view/Render.h"
#include "view/RowKernels.h"
#include "view/ViewModel.h"

namespace tessoral::render {

inline constexpr std::uint32_t kOpaque = 0xFF000000u;

using Lut = std::array<std::uint32_t, 256>;

const std::uint8_t* StoredRow(const DibImage& image, int yFromTop);

// The displayed colour of every index a pixel of the image can hold; with
// `levels` (8-bit images), index v shows the colour of index levels[v].
Lut ColourLookup(const DibImage& image, const std::array<std::uint8_t, 256>* levels = nullptr);
bool IsGrayRamp(const Lut& lut);

// The row writers of the form in use: the plain loops for the scalar form.
const RowKernels& Rows();

// Whether a vector form is in use.
bool VectorsOn();

// Whether `area` is written past the caches: large enough, and a vector
// form in use (the scalar form keeps to plain stores).
bool StreamsArea(const PixelRect& area);

// Streaming stores are weakly ordered: fence them before the target is
// handed on.
void FinishStreaming(bool stream);

// Where one row of the area goes.
struct Target {
    std::uint32_t* out;
    std::size_t stride;
    bool stream;
    std::uint32_t* Row(int r) const { return out + static_cast<std::size_t>(r) * stride; }
};

// Copies a row made in a scratch buffer into the target.
void PutRow(const std::uint32_t* src, std::uint32_t* dst, int count, bool stream);
// Levels or indices of 8-bit pixels into device pixels.
void GrayRow(const std::uint8_t* src, std::uint32_t* dst, int count, bool stream);
void LutRow(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut, bool stream);

// The displayed colours of the source pixels [x0, x0 + count) of a row.
void ColoursOfRow(const DibImage& image, const Lut& lut, bool gray, const std::uint8_t* row, int x0, int count,
                  std::uint32_t* dst, bool stream = false);

// The three ways of drawing `area` of the image into `target`.
// `levels` as in RenderStyle.
void RenderNatural(const DibImage& image, const PixelRect& area, const Target& target,
                   const std::array<std::uint8_t, 256>* levels = nullptr);
void RenderEnlarged(const DibImage& image, const PixelRect& area, const RenderStyle& style, const Target& target);
void RenderReduced(const DibImage& image, int width, int height, const PixelRect& area, int d, const Target& target,
                   const std::array<std::uint8_t, 256>* table = nullptr);

// Reduced row `r` of a gray image reduced by `d` (at most 16, so that a
// block's sum fits in 16 bits), its columns [x0, x0 + count), as levels;
// with `table`, the averages of the levels each pixel shows through it
// (`scratch` holds a row of them).
void ReduceGrayRow(const DibImage& image, int width, int height, int d, int r, int x0, int count,
                   std::vector<std::uint16_t>& sums, std::uint8_t* dst, const std::uint8_t* table = nullptr,
                   std::vector<std::uint8_t>* scratch = nullptr);

// From this many bytes of target on, a vector form draws the area's rows
// in bands side by side: one core alone does not reach the memory's speed.
inline constexpr std::size_t kThreadedPaint = std::size_t{1} << 20;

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

}  // namespace tessoral::render
