// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Clahe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ops/ClaheForms.h"
#include "parallel/Bands.h"
#include "parallel/Threads.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tessoral {
namespace {

// From this many pixels on, the work goes to several threads.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 20;
constexpr int kBandsPerThread = 4;
constexpr int kLevels = 256;

// x rounded to the nearest whole number, halves to even (the processor's
// rounding mode, which nothing here changes), without a library call.
inline long RoundEven(float x) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    return std::lrint(x);
#endif
}

// The position in [0, n) that position p of the extended image mirrors,
// about the last position without repeating it, as often as it takes.
std::size_t Mirror(std::size_t p, std::size_t n) {
    if (n == 1) return 0;
    auto q = static_cast<long long>(p);
    const auto len = static_cast<long long>(n);
    while (q < 0 || q >= len) q = q < 0 ? -q : 2 * len - 2 - q;
    return static_cast<std::size_t>(q);
}

// The histogram counts of one tile clipped at `limit` (0: none), the
// excess spread over the levels, then the equalizing table of the tile's
// `area` pixels.
void TileTable(std::array<std::uint32_t, kLevels> counts, std::uint32_t limit, std::uint32_t area,
               std::uint8_t* table) {
    if (limit > 0) {
        std::uint64_t excess = 0;
        for (std::uint32_t& c : counts) {
            if (c > limit) {
                excess += c - limit;
                c = limit;
            }
        }
        const auto batch = static_cast<std::uint32_t>(excess / kLevels);
        auto residual = static_cast<int>(excess % kLevels);
        for (std::uint32_t& c : counts) c += batch;
        if (residual > 0) {
            const int step = std::max(kLevels / residual, 1);
            for (int v = 0; v < kLevels && residual > 0; v += step, --residual) ++counts[static_cast<std::size_t>(v)];
        }
    }
    const float scale = 255.0F / static_cast<float>(area);
    std::uint64_t sum = 0;
    for (std::size_t v = 0; v < kLevels; ++v) {
        sum += counts[v];
        const long level = RoundEven(static_cast<float>(sum) * scale);
        table[v] = static_cast<std::uint8_t>(std::clamp(level, 0L, 255L));
    }
}

// One row mapped as written down, pixel by pixel.
void MixPlain(const clahe::Row& row) {
    for (std::size_t x = 0; x < row.width; ++x) {
        const std::uint32_t w = row.packed[row.column[x] + row.pixels[x]];
        const auto l11 = static_cast<float>(w & 0xFF);
        const auto l12 = static_cast<float>(w >> 8 & 0xFF);
        const auto l21 = static_cast<float>(w >> 16 & 0xFF);
        const auto l22 = static_cast<float>(w >> 24);
        const float top = l11 * row.toLeft[x] + l12 * row.toRight[x];
        const float bottom = l21 * row.toLeft[x] + l22 * row.toRight[x];
        const long level = RoundEven(top * row.up + bottom * row.down);
        row.pixels[x] = static_cast<std::uint8_t>(std::clamp(level, 0L, 255L));
    }
}

}  // namespace

void Clahe(DibImage& image, int tiles, double clip) {
    if (image.Width <= 0 || image.Height <= 0) return;
    const auto width = static_cast<std::size_t>(image.Width);
    const auto height = static_cast<std::size_t>(image.Height);
    const std::size_t rowLength = image.RowLength();
    if (rowLength < width || image.Pixels.size() / rowLength < height) return;
    const auto n = static_cast<std::size_t>(std::clamp(tiles, 1, kClaheMostTiles));
    if (!(clip >= 0)) clip = 0;

    // The extended image's size and its tiles'.
    std::size_t wide = width;
    std::size_t high = height;
    if (width % n != 0 || height % n != 0) {
        wide = width + n - width % n;
        high = height + n - height % n;
    }
    const std::size_t tileWidth = wide / n;
    const std::size_t tileHeight = high / n;
    const std::size_t area = tileWidth * tileHeight;
    std::uint32_t limit = 0;
    if (clip > 0) {
        const double cut = std::floor(clip * static_cast<double>(area) / kLevels);
        limit = static_cast<std::uint32_t>(std::clamp(cut, 1.0, static_cast<double>(area)));
    }

    std::uint8_t* const pixels = image.Pixels.data();
    // Row y counted from the top.
    const auto rowAt = [&](std::size_t y) { return pixels + (height - 1 - y) * rowLength; };

    // The columns of the extension beyond the image, mirrored.
    std::vector<std::size_t> beyond(wide - width);
    for (std::size_t x = width; x < wide; ++x) beyond[x - width] = Mirror(x, width);

    // The histograms: the rows of each row of tiles cut into parts, each
    // counting its rows into a histogram per tile of its own, four
    // interleaved so that repeated levels do not wait on each other.
    const int threads = threads::For(width * height, kThreadedPixels);
    const int parts = threads <= 1 ? 1
                                   : std::clamp(static_cast<int>((static_cast<std::size_t>(threads) *
                                                                     kBandsPerThread + n - 1) / n),
                                                1, static_cast<int>(tileHeight));
    const std::size_t items = n * static_cast<std::size_t>(parts);
    constexpr std::size_t kWays = 4;
    std::vector<std::uint32_t> counts(items * n * kWays * kLevels, 0);
    const auto countPart = [&](int item) {
        const std::size_t ty = static_cast<std::size_t>(item) / static_cast<std::size_t>(parts);
        const threads::Span rows =
            threads::BandOf(tileHeight, item % parts, parts);
        std::uint32_t* const part = counts.data() + static_cast<std::size_t>(item) * n * kWays * kLevels;
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            const std::uint8_t* const src = rowAt(Mirror(ty * tileHeight + r, height));
            for (std::size_t tx = 0; tx < n; ++tx) {
                std::uint32_t* const h = part + tx * kWays * kLevels;
                const std::size_t begin = tx * tileWidth;
                const std::size_t end = begin + tileWidth;
                const std::size_t inside = std::min(end, width);
                std::size_t x = begin;
                for (; x + kWays <= inside; x += kWays) {
                    ++h[src[x]];
                    ++h[kLevels + src[x + 1]];
                    ++h[2 * kLevels + src[x + 2]];
                    ++h[3 * kLevels + src[x + 3]];
                }
                for (; x < inside; ++x) ++h[src[x]];
                for (x = std::max(begin, width); x < end; ++x) ++h[src[beyond[x - width]]];
            }
        }
    };
    threads::Run(static_cast<int>(items), threads, [&](int item) { countPart(item); });

    // Each tile's table, row of tiles by row of tiles.
    std::vector<std::uint8_t> tables(n * n * kLevels);
    for (std::size_t ty = 0; ty < n; ++ty) {
        for (std::size_t tx = 0; tx < n; ++tx) {
            std::array<std::uint32_t, kLevels> sum{};
            for (std::size_t p = 0; p < static_cast<std::size_t>(parts); ++p) {
                const std::uint32_t* h = counts.data() + ((ty * static_cast<std::size_t>(parts) + p) * n + tx) *
                                                             kWays * kLevels;
                for (std::size_t w = 0; w < kWays; ++w) {
                    for (std::size_t v = 0; v < kLevels; ++v) sum[v] += h[w * kLevels + v];
                }
            }
            TileTable(sum, limit, static_cast<std::uint32_t>(area), tables.data() + (ty * n + tx) * kLevels);
        }
    }
    counts = {};

    // For each pair of tile rows a pixel row lies between (the first and the
    // last alone, beyond the grid's centres) and each pair of tile columns:
    // the four tables at every level in one word, so that a pixel reads them
    // at once.
    const std::size_t pairs = n + 1;
    std::vector<std::uint32_t> packed(pairs * pairs * kLevels);
    const auto tile = [&](std::size_t t) { return t == 0 ? 0 : std::min(t - 1, n - 1); };
    const auto tileAfter = [&](std::size_t t) { return std::min(t, n - 1); };
    for (std::size_t u = 0; u < pairs; ++u) {
        for (std::size_t s = 0; s < pairs; ++s) {
            const std::uint8_t* const l11 = tables.data() + (tile(u) * n + tile(s)) * kLevels;
            const std::uint8_t* const l12 = tables.data() + (tile(u) * n + tileAfter(s)) * kLevels;
            const std::uint8_t* const l21 = tables.data() + (tileAfter(u) * n + tile(s)) * kLevels;
            const std::uint8_t* const l22 = tables.data() + (tileAfter(u) * n + tileAfter(s)) * kLevels;
            std::uint32_t* const out = packed.data() + (u * pairs + s) * kLevels;
            for (std::size_t v = 0; v < kLevels; ++v) {
                out[v] = std::uint32_t{l11[v]} | std::uint32_t{l12[v]} << 8 | std::uint32_t{l21[v]} << 16 |
                         std::uint32_t{l22[v]} << 24;
            }
        }
    }

    // Each column's pair of tiles (as an offset into a row of pairs) and
    // weights.
    std::vector<std::uint32_t> column(width);
    std::vector<float> toRight(width), toLeft(width);
    const float perColumn = 1.0F / static_cast<float>(tileWidth);
    for (std::size_t x = 0; x < width; ++x) {
        const float at = static_cast<float>(x) * perColumn - 0.5F;
        const auto t = static_cast<long>(std::floor(at));
        column[x] = static_cast<std::uint32_t>(static_cast<std::size_t>(t + 1) * kLevels);
        toRight[x] = at - static_cast<float>(t);
        toLeft[x] = 1.0F - toRight[x];
    }

    const auto vector = TESSORAL_FORM_PICK(clahe, MixRow);
    const float perRow = 1.0F / static_cast<float>(tileHeight);
    const auto mapRows = [&](threads::Span rows) {
        for (std::size_t y = rows.begin; y < rows.end; ++y) {
            const float at = static_cast<float>(y) * perRow - 0.5F;
            const auto t = static_cast<long>(std::floor(at));
            clahe::Row row;
            row.pixels = rowAt(y);
            row.width = width;
            row.packed = packed.data() + static_cast<std::size_t>(t + 1) * pairs * kLevels;
            row.column = column.data();
            row.toRight = toRight.data();
            row.toLeft = toLeft.data();
            row.down = at - static_cast<float>(t);
            row.up = 1.0F - row.down;
            if (vector != nullptr) {
                vector(row);
            } else {
                MixPlain(row);
            }
        }
    };
    if (threads <= 1 || height < 2) return mapRows({0, height});
    threads::RunBands(height, threads::BandCount(height, threads, kBandsPerThread), threads,
                      [&](int, threads::Span rows) { mapRows(rows); });
}

}  // namespace tessoral
