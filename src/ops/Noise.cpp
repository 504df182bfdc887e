// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Noise.h"

#include <cmath>
#include <cstddef>

#include "parallel/Bands.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

// Adds seeded noise in place to 8-bit images, and turns a noise name into its type. AddNoise
// checks the buffer, then hands out bands of rows; each pixel's draws are computed from the seed
// and its position alone. No generator state passes between pixels, so bands may run in any order,
// and each writes only its own rows.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 17;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// u_k of pixel i: output 2 i + k, in [0, 1).
inline double Uniform(std::uint64_t seed, std::uint64_t i, int k) {
    // The shift leaves 53 bits, as many as a double holds exactly, so nothing rounds up to 1.
    return static_cast<double>(SplitMix64At(seed, 2 * i + static_cast<std::uint64_t>(k)) >> 11) * 0x1p-53;
}

inline std::uint8_t Limited(double v) {
    const double r = std::floor(v + 0.5);
    // Limits before the cast, since converting an out-of-range double to a byte is undefined.
    return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace

std::optional<NoiseType> NoiseTypeNamed(const std::string& name) {
    if (name == "gaussian") return NoiseType::Gaussian;
    if (name == "saltpepper") return NoiseType::SaltPepper;
    if (name == "uniform") return NoiseType::Uniform;
    return std::nullopt;
}

std::uint64_t SplitMix64At(std::uint64_t seed, std::uint64_t n) {
    // Jumps straight to output n without stepping through earlier ones; the unsigned arithmetic
    // wraps.
    std::uint64_t z = seed + (n + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void AddNoise(DibImage& image, NoiseType type, double amount, std::uint64_t seed) {
    if (image.Width <= 0 || image.Height <= 0 || image.BitsPerPixel() != 8) return;
    const auto width = static_cast<std::size_t>(image.Width);
    const auto height = static_cast<std::size_t>(image.Height);
    const std::size_t rowLength = image.RowLength();
    // Dividing avoids overflow in height * rowLength; rowLength is nonzero here because width is
    // at least 1.
    if (rowLength < width || image.Pixels.size() / rowLength < height) return;
    std::uint8_t* const pixels = image.Pixels.data();
    const int threads = threads::For(width * height, kThreadedPixels);
    const int bands = threads::BandCount(height, threads, 4);
    threads::RunBands(height, bands, threads, [&](int, threads::Span span) {
        for (std::size_t y = span.begin; y < span.end; ++y) {
            std::uint8_t* const row = pixels + (height - 1 - y) * rowLength;  // y from the top
            // Counts pixels by width, not rowLength, so row padding never shifts the draws.
            const std::uint64_t first = y * width;
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint64_t i = first + x;
                const double v = row[x];
                switch (type) {
                case NoiseType::Gaussian: {
                    const double u0 = Uniform(seed, i, 0);
                    const double u1 = Uniform(seed, i, 1);
                    // 1 - u0 lies in (0, 1], which keeps the logarithm finite.
                    const double n = std::sqrt(-2 * std::log(1 - u0)) * std::cos(kTwoPi * u1);
                    row[x] = Limited(v + amount * n);
                    break;
                }
                case NoiseType::SaltPepper: {
                    const double u = Uniform(seed, i, 0);
                    // One draw decides both outcomes: with amount 0.1, 0.03 gives 0, 0.07 gives
                    // 255 and 0.5 leaves the pixel.
                    if (u < amount / 2) {
                        row[x] = 0;
                    } else if (u < amount) {
                        row[x] = 255;
                    }
                    break;
                }
                case NoiseType::Uniform:
                    // With amount 20, a draw of 0.75 adds 10.
                    row[x] = Limited(v + amount * (2 * Uniform(seed, i, 0) - 1));
                    break;
                }
            }
        }
    });
}

}  // namespace tessoral
