// SPDX-License-Identifier: GPL-3.0-or-later
// Neighbourhood operations on 8-bit images: filters of any odd size (mean,
// Gaussian, median, minimum, maximum), sharpening (Laplacian, unsharp
// masking), gradient magnitudes (Sobel, Prewitt, Roberts) and a kernel of
// the user's own. Plain C++, no Qt.
//
// Every operation works on the Width x Height pixel values of the image,
// rows counted from the top, and computes every output pixel from the
// unfiltered image. Where a window reaches past an edge, the border rule
// says what it reads there:
//
// - replicate: the nearest edge pixel (aaa|abcd|ddd);
// - reflect: the image mirrored about its edge pixel, which is not repeated
//   (dcb|abcd|cba), again and again where the window is wider than the image;
//   an image one pixel wide reads that pixel (OpenCV's BORDER_REFLECT_101,
//   numpy's pad mode "reflect");
// - keep: the pixels within the ring where the window does not fit keep
//   their values; the others are filtered as with replicate.
//
// Large images are worked on by bands of rows on several threads, in the
// vector form in use (NeighbourhoodForms.h); the bytes are the same at every
// thread count and in every form. The result is written to a buffer of its
// own that then takes the place of the image's pixels (the bytes that fill
// each row kept); each operation throws std::bad_alloc, leaving the image
// as it was, when memory cannot be had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/DibImage.h"

namespace tessoral {

enum class Border { Replicate, Reflect, Keep };

// "replicate", "reflect" or "keep"; nullopt for another word.
std::optional<Border> BorderNamed(const std::string& name);

// The position in [0, n) that position i reads under `border` (keep reads
// as replicate).
int BorderIndex(long i, int n, Border border);

// The largest window side of the filters of any size.
inline constexpr int kMostFilterSize = 99;

// round(sum / size^2) of the size x size window, halves up (size odd, 1 to
// kMostFilterSize).
void MeanFilter(DibImage& image, int size, Border border);

// The normalised Gaussian weights of `size` taps (odd) for `sigma`:
// exp(-i^2 / (2 sigma^2)) for i from -(size - 1) / 2 on, divided by their
// sum, in double precision.
std::vector<double> GaussianWeights(double sigma, int size);
// The window side the Gaussian takes unless told: 2 ceil(3 sigma) + 1.
int GaussianSize(double sigma);

// The Gaussian's weights as GaussianFilter uses them, in whole numbers: W[i]
// = round(2^bits g[i]) for i != 0 (g the weights above), the centre the
// rest of 2^bits, with bits the largest of 16, 15 and 14 at which the
// centre is at most 32767 (16 unless sigma is below about 0.8).
struct FixedGaussian {
    int bits = 0;
    std::vector<std::int16_t> weights;  // size taps, W[-(size - 1) / 2] first
    // The most the unrounded result of GaussianFilter can be from the
    // real-valued result, in levels, for any image: 2 e + 2^-8, where e =
    // 255 max(sum of the W[i] / 2^bits - g[i] above 0, sum of those below
    // 0) is the most a pass's weights can move a value of 0 to 255, and
    // 2^-8 the most the columns' rounding to 1/128 level moves it.
    double bound = 0;
};
FixedGaussian GaussianFixedWeights(double sigma, int size);

// The separable Gaussian of that kernel in whole numbers, down the columns
// (each column's sum rounded to 1/128 level), then along the rows, rounded
// half up: at most 0.5 + bound from the real-valued result, and the bound
// is below 0.39 for every sigma and size: within one level.
void GaussianFilter(DibImage& image, double sigma, int size, Border border);

// The median, minimum and maximum of the size x size window.
void MedianFilter(DibImage& image, int size, Border border);
void MinFilter(DibImage& image, int size, Border border);
void MaxFilter(DibImage& image, int size, Border border);

// The Laplacian L of the 4-neighbour kernel (0 1 0 / 1 -4 1 / 0 1 0) or
// the 8-neighbour one (1 1 1 / 1 -8 1 / 1 1 1). Sharpened: v - L; as a
// response: L + 128; limited to 0 to 255.
void LaplacianFilter(DibImage& image, int neighbours, bool response, Border border);

// Unsharp masking: with b the real-valued Gaussian of `sigma` (of size
// GaussianSize(sigma)) and d = v - b, v + amount d rounded half up and
// limited where |d| >= threshold; elsewhere v.
void UnsharpMask(DibImage& image, double sigma, double amount, double threshold, Border border);

enum class GradientKernel { Sobel, Prewitt, Roberts };
enum class GradientPart { Magnitude, X, Y };

// gx and gy of the unnormalised kernels, y counting down the image:
// Sobel gx = (-1 0 1 / -2 0 2 / -1 0 1), gy its transpose; Prewitt with 1
// in place of 2; Roberts gx = v(x, y) - v(x + 1, y + 1) and gy = v(x + 1, y)
// - v(x, y + 1), its window the pixel and those right of and below it.
// Magnitude: round(sqrt(gx^2 + gy^2)); X: |gx|; Y: |gy|; limited to 255.
void GradientFilter(DibImage& image, GradientKernel kernel, GradientPart part, Border border);

// A kernel of the user's own: `rows` x `columns` weights (each side odd, 1
// to kMostKernelSide), row by row from the top.
inline constexpr int kMostKernelSide = 15;
struct UserKernel {
    int rows = 0;
    int columns = 0;
    std::vector<double> weights;
    bool operator==(const UserKernel&) const = default;
};
// Reads "1 2 1; 2 4 2; 1 2 1": rows separated by ';', the weights of a row
// by spaces or ','; returns nullopt, with the reason in `problem`, when the
// text is no such kernel.
std::optional<UserKernel> ReadKernel(const std::string& text, std::string* problem = nullptr);
// The kernel as ReadKernel reads it: "1,2,1;2,4,2;1,2,1".
std::string KernelText(const UserKernel& kernel);
// The sum of its weights.
double KernelSum(const UserKernel& kernel);

// The kernel laid over each pixel as written (its centre on the pixel, its
// first row over the rows above): s = the sum of weight x value, in double
// precision in the kernel's row order; the pixel becomes floor(s / divisor
// + offset + 0.5), limited to 0 to 255. The divisor must not be 0.
void ConvolveKernel(DibImage& image, const UserKernel& kernel, double divisor, double offset, Border border);

}  // namespace tessoral
