// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/LevelMap.h"

#include <cstddef>

#include "ops/LevelMapForms.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

// From this many pixels on, bands of rows go to several threads.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 20;
// The same for a step, a comparison per vector that runs at the caches'
// speed, as the point operations do.
constexpr std::size_t kThreadedSteps = std::size_t{1} << 21;
constexpr int kBandsPerThread = 4;

// Whether the table holds one value up to some level and another after
// it (or one value throughout), and where.
bool StepOf(const LevelTable& table, levelmap::Step& step) {
    std::size_t v = 1;
    while (v < 256 && table[v] == table[0]) ++v;
    step = {static_cast<std::uint8_t>(v - 1), table[0], v < 256 ? table[v] : table[0]};
    for (; v < 256; ++v)
        if (table[v] != step.above) return false;
    return true;
}

}  // namespace

void MapLevels(DibImage& image, const LevelTable& table) {
    if (image.Width <= 0 || image.Height <= 0) return;
    const auto width = static_cast<std::size_t>(image.Width);
    const auto height = static_cast<std::size_t>(image.Height);
    const std::size_t rowLength = image.RowLength();
    if (rowLength < width || image.Pixels.size() / rowLength < height) return;
    std::uint8_t* const pixels = image.Pixels.data();
    // A copy of the table on the stack: no pixel store can alias it.
    const LevelTable levels = table;
    // The vector form in use, or nullptr for the plain loop; a table of two
    // values (a threshold) is a comparison per pixel.
    const auto vector = TESSORAL_FORM_PICK(levelmap, MapTable);
    const auto stepVector = TESSORAL_FORM_PICK(levelmap, MapStep);
    levelmap::Step step{};
    const bool isStep = stepVector != nullptr && StepOf(levels, step);
    const auto mapRows = [&](threads::Span rows) {
        const levelmap::Plane plane{pixels + rows.begin * rowLength, width, rows.Size(), rowLength};
        if (isStep) return stepVector(plane, step);
        if (vector != nullptr) return vector(plane, levels.data());
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            std::uint8_t* row = pixels + r * rowLength;
            for (std::size_t j = 0; j < width; ++j) row[j] = levels[row[j]];
        }
    };
    const int threads = threads::For(width * height, isStep ? kThreadedSteps : kThreadedPixels);
    if (threads <= 1 || height < 2) return mapRows({0, height});
    threads::RunBands(height, threads::BandCount(height, threads, kBandsPerThread), threads,
                      [&](int, threads::Span rows) { mapRows(rows); });
}

LevelTable QuantizeLevels(int bits) {
    LevelTable table{};
    if (bits < 1) bits = 1;
    if (bits > 7) bits = 7;
    const int top = (1 << bits) - 1;
    for (int v = 0; v < 256; ++v) {
        const int q = v >> (8 - bits);
        // q * 255 / top rounded half up, in integers.
        table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((2 * q * 255 + top) / (2 * top));
    }
    return table;
}

}  // namespace tessoral
