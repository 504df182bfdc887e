// SPDX-License-Identifier: GPL-3.0-or-later
// The Fourier domain of a gray image of any size, through FFTW in double
// precision: the centred log-magnitude spectrum, the textbook's frequency
// filters (ideal, Butterworth, Gaussian; low, high, band and stop), notch
// rejection at chosen frequencies, and the inverse transform back to levels.
//
// Conventions, shared by every function here:
// - The image is read top row first (as it is shown), its pixel values as
//   numbers 0 to 255.
// - The transform grid is P x Q: the image's own M x N (pad none), or
//   2M x 2N with the image at the top-left and zeros (pad zero) or its
//   mirror images (pad mirror: the image, flipped left to right beside it,
//   flipped top to bottom below it, flipped both ways in the corner) in the
//   rest. A filtered image is the top-left M x N of the inverse transform.
// - The centred grid puts frequency (0, 0) at row P / 2, column Q / 2
//   (rounded down: numpy's fftshift, also for odd sizes). D(u, v) is the
//   distance in frequency samples from there: sqrt(u^2 + v^2), u the row
//   offset (downwards), v the column offset (to the right).
// - A filter multiplies F by a real H(u, v) with H(u, v) = H(-u, -v), so the
//   inverse is real; the result is its value rounded half up and limited to
//   0 to 255 (range clip), or spread from its minimum to its maximum over 0
//   to 255 (range rescale).
// Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/DibImage.h"

namespace tessoral {

enum class FrequencyPad { None, Zero, Mirror };
enum class FilterShape { Ideal, Butterworth, Gaussian };
enum class FilterPass { Low, High, Band, Stop };
enum class ResultRange { Clip, Rescale };

// The tool's words for them: "none", "zero", "mirror"; "ideal", ...
FrequencyPad PadNamed(const std::string& word);
FilterShape ShapeNamed(const std::string& word);
FilterPass PassNamed(const std::string& word);
ResultRange RangeNamed(const std::string& word);

struct FrequencyFilter {
    FilterShape shape = FilterShape::Ideal;
    FilterPass pass = FilterPass::Low;
    double cutoff = 30;  // D0, in frequency samples of the transform grid
    double width = 10;   // W, of a band: band and stop only
    int order = 2;       // n, of a Butterworth filter
};

// The filter's transfer function at distance D from the centre:
//   low  ideal        1 where D <= D0, else 0
//        Butterworth  1 / (1 + (D / D0)^(2n))
//        Gaussian     exp(-D^2 / (2 D0^2))
//   high              1 - low
//   stop ideal        0 where D0 - W/2 <= D <= D0 + W/2, else 1
//        Butterworth  1 / (1 + (D W / (D^2 - D0^2))^(2n))
//        Gaussian     1 - exp(-((D^2 - D0^2) / (D W))^2)
//   band              1 - stop
double TransferAt(const FrequencyFilter& filter, double distance);

// Notches: each point (u, v), an offset from the centre, and its partner
// (-u, -v) rejected within `radius` samples (an ideal notch: H is 0 where
// the distance to either is at most the radius, 1 elsewhere).
struct NotchSet {
    std::vector<std::pair<int, int>> points;
    double radius = 5;
};
double NotchTransferAt(const NotchSet& notches, long u, long v);
// The points of the text "u,v;u,v" (whole numbers, -65535 to 65535; empty:
// none); false when the text is not such a list.
bool ReadNotchPoints(const std::string& text, std::vector<std::pair<int, int>>& points);

// The transform grid's rows (P) and columns (Q) for an image of
// `height` x `width`.
std::pair<std::size_t, std::size_t> TransformGrid(std::size_t height, std::size_t width, FrequencyPad pad);

// The magnitudes |F| of the image's transform on the centred grid, rows
// top first. Throws std::bad_alloc when the storage cannot be had.
struct Spectrum {
    std::size_t rows = 0;  // P
    std::size_t cols = 0;  // Q
    std::vector<float> magnitude;  // rows * cols
};
Spectrum ComputeSpectrum(const DibImage& image, FrequencyPad pad);

// The levels of a spectrum, rows top first: L = ln(1 + |F|) scaled by
// 255 / max L and rounded half up (all 0 when max L is 0). With `filter`
// (and notches) the magnitudes are those of H F, on the unfiltered
// spectrum's scale, so that what a filter removes shows dark.
std::vector<std::uint8_t> SpectrumLevels(const Spectrum& spectrum);
std::vector<std::uint8_t> FilteredSpectrumLevels(const Spectrum& spectrum, const FrequencyFilter* filter,
                                                 const NotchSet* notches);

// spectrum:pad=...: the image becomes its spectrum levels, P x Q, 8-bit
// gray with the identity ramp. Refused when P or Q is above the largest
// size an image may have.
void SpectrumToImage(DibImage& image, FrequencyPad pad);

// ffilter and notch: the image filtered in the frequency domain, its size
// and colour table kept. Throw std::bad_alloc before any pixel changes when
// the storage cannot be had.
void FilterInFrequency(DibImage& image, const FrequencyFilter& filter, FrequencyPad pad, ResultRange range);
void RejectNotches(DibImage& image, const NotchSet& notches, FrequencyPad pad, ResultRange range);

// The threads the transforms of an image of `pixels` pixels use.
int FrequencyThreads(std::size_t pixels);

}  // namespace tessoral
