// SPDX-License-Identifier: GPL-3.0-or-later
// Centred 256x256 DFT spectrum: the image is replaced by the log-scaled
// magnitude of its two-dimensional transform, clamped to 255. Alternating the
// signs of the inputs moves frequency 0 to stored row 128, column 128.
//
// The scalar form runs Fft on a work row 512 times, as written down. The vector
// forms give the same bytes for about half the work, on several threads:
// every twiddle table is exactly conjugate-symmetric and rounding is
// symmetric under negation, so for the real rows spectrum column 256 - u is
// exactly the conjugate of column u, and the transform of that conjugate
// column at v is the conjugate of column u's at (256 - v) mod 256, with the
// same magnitude. The row pass therefore forms columns 0 to 128 only, the
// column pass transforms those 129 columns, and each of columns 1 to 127
// also gives column 256 - u its levels, read upside down.
#include <memory>

#include "transforms/Fft.h"
#include "transforms/Transforms.h"
#include "image/DibImage.h"
#include "parallel/Forms.h"
#include "parallel/Bands.h"
#include "transforms/RealFft.h"
#include "transforms/Spectrum.h"

namespace tessoral {
namespace {

constexpr int kColumns = 129;  // spectrum columns 0 to 128

void ScalarForm(DibImage& image, std::unique_ptr<Complex[]>* spectrumRows, const TwiddleSet& tables) {
    std::uint8_t* const pixels = image.Pixels.data();
    Complex work[256];
    // Row pass: stored row y with alternating signs, transformed into row y.
    for (int y = 0; y < 256; ++y) {
        const std::uint8_t* const row = pixels + 256 * y;
        for (int x = 0; x < 256; x += 2) {
            work[x] = {static_cast<double>(row[x]), 0.0};
            work[x + 1] = {-static_cast<double>(row[x + 1]), 0.0};
        }
        Fft(work, 256, 8, tables);
        for (int u = 0; u < 256; ++u) spectrumRows[y][u] = work[u];
    }
    // Column pass: column u with signs alternating from -256, transformed,
    // its log-magnitudes written down column u.
    for (int u = 0; u < 256; ++u) {
        for (int y = 0; y < 256; ++y) {
            const Complex c = spectrumRows[y][u];
            const double f = (y % 2 == 0) ? -256.0 : 256.0;
            work[y] = {c.re * f, c.im * f};
        }
        Fft(work, 256, 8, tables);
        double squared[256];
        for (int v = 0; v < 256; ++v)
            squared[v] = work[v].re * work[v].re + work[v].im * work[v].im;
        int level[256];
        transforms::SpectrumLevels(squared, 256, level);
        for (int v = 0; v < 256; ++v) pixels[256 * v + u] = static_cast<std::uint8_t>(level[v] > 255 ? 255 : level[v]);
    }
}

// Rows [first, end) of the row pass.
void RowPass(const std::uint8_t* pixels, std::unique_ptr<Complex[]>* spectrumRows, const TwiddleSet& tables,
             int first, int end) {
    for (int y = first; y < end; ++y) {
        const std::uint8_t* const row = pixels + 256 * y;
        // The inputs are real: the same sums without their zero products.
        double x[256];
        for (int i = 0; i < 256; i += 2) {
            x[i] = static_cast<double>(row[i]);
            x[i + 1] = -static_cast<double>(row[i + 1]);
        }
        transforms::HalfFftOfReals256(x, spectrumRows[y].get(), tables);
    }
}

// Columns [first, end) of the column pass, with their mirror images.
void ColumnPass(std::uint8_t* pixels, const std::unique_ptr<Complex[]>* spectrumRows, const TwiddleSet& tables,
                int first, int end) {
    for (int u = first; u < end; ++u) {
        Complex column[256];
        for (int y = 0; y < 256; ++y) {
            const Complex c = spectrumRows[y][u];
            const double f = (y % 2 == 0) ? -256.0 : 256.0;
            column[y] = {c.re * f, c.im * f};
        }
        transforms::FftRow(column, tables, 256, 8);
        double squared[256];
        for (int v = 0; v < 256; ++v) squared[v] = column[v].re * column[v].re + column[v].im * column[v].im;
        int level[256];
        transforms::SpectrumLevels(squared, 256, level);
        for (int v = 0; v < 256; ++v) {
            if (level[v] > 255) level[v] = 255;
            pixels[256 * v + u] = static_cast<std::uint8_t>(level[v]);
        }
        if (u == 0 || u == 128) continue;
        for (int v = 0; v < 256; ++v) pixels[256 * v + (256 - u)] = static_cast<std::uint8_t>(level[(256 - v) & 255]);
    }
}

// Tasks per thread in each pass, so that a slow thread holds up little.
constexpr int kTasksPerThread = 4;

void HalvedForm(DibImage& image, std::unique_ptr<Complex[]>* spectrumRows, const TwiddleSet& tables) {
    std::uint8_t* const pixels = image.Pixels.data();
    const int threads = threads::For(256, 0);
    if (threads <= 1) {
        RowPass(pixels, spectrumRows, tables, 0, 256);
        ColumnPass(pixels, spectrumRows, tables, 0, kColumns);
        return;
    }
    threads::RunBands(256, threads::BandCount(256, threads, kTasksPerThread), threads, [&](int, threads::Span rows) {
        RowPass(pixels, spectrumRows, tables, static_cast<int>(rows.begin), static_cast<int>(rows.end));
    });
    threads::RunBands(kColumns, threads::BandCount(kColumns, threads, kTasksPerThread), threads,
                      [&](int, threads::Span columns) {
                          ColumnPass(pixels, spectrumRows, tables, static_cast<int>(columns.begin),
                                     static_cast<int>(columns.end));
                      });
}

}  // namespace

void Dft256x256(DibImage& image) {
    // All working storage first: if it cannot be had, std::bad_alloc leaves
    // the pixels untouched.
    const TwiddleSet& tables = Twiddles();
    auto spectrumRows = std::make_unique<std::unique_ptr<Complex[]>[]>(256);
    for (int y = 0; y < 256; ++y) spectrumRows[y] = std::make_unique_for_overwrite<Complex[]>(256);
    if (forms::Scalar()) {
        ScalarForm(image, spectrumRows.get(), tables);
    } else {
        HalvedForm(image, spectrumRows.get(), tables);
    }
    for (int y = 0; y < 256; ++y) spectrumRows[y].reset();
    spectrumRows.reset();
}

}  // namespace tessoral
