// Centred 256x256 DFT spectrum: the image is replaced by the log-scaled
// magnitude of its two-dimensional transform, clamped to 255. Alternating the
// signs of the inputs moves frequency 0 to stored row 128, column 128.
#include <memory>

#include "image/DibImage.h"
#include "transforms/FftKernels.h"
#include "transforms/KernelForm.h"
#include "transforms/Spectrum.h"

namespace tessoral {

void DibImage::Dft256x256() {
    // All working storage first: if it cannot be had, std::bad_alloc leaves
    // the pixels untouched.
    auto spectrumRows = std::make_unique<std::unique_ptr<Complex[]>[]>(256);
    for (int y = 0; y < 256; ++y) spectrumRows[y] = std::make_unique_for_overwrite<Complex[]>(256);

    std::uint8_t* const pixels = Pixels.data();
    const bool scalar = transforms::ActiveKernelForm() == transforms::KernelForm::Scalar;
    // Row pass: stored row y with alternating signs, transformed into row y.
    for (int y = 0; y < 256; ++y) {
        const std::uint8_t* const row = pixels + 256 * y;
        Complex* const out = spectrumRows[y].get();
        if (scalar) {
            for (int x = 0; x < 256; x += 2) {
                WorkRow[x] = {static_cast<double>(row[x]), 0.0};
                WorkRow[x + 1] = {-static_cast<double>(row[x + 1]), 0.0};
            }
            Fft(256, 8);
            for (int u = 0; u < 256; ++u) out[u] = WorkRow[u];
        } else {
            // The inputs are real: the same sums without their zero products.
            double x[256];
            for (int i = 0; i < 256; i += 2) {
                x[i] = static_cast<double>(row[i]);
                x[i + 1] = -static_cast<double>(row[i + 1]);
            }
            transforms::FftOfReals(x, out, *TwiddleTables, 256, 8);
        }
    }
    // Column pass: column u with signs alternating from -256, transformed,
    // its log-magnitudes written down column u.
    for (int u = 0; u < 256; ++u) {
        for (int y = 0; y < 256; ++y) {
            const Complex c = spectrumRows[y][u];
            const double f = (y % 2 == 0) ? -256.0 : 256.0;
            WorkRow[y] = {c.re * f, c.im * f};
        }
        Fft(256, 8);
        double squared[256];
        for (int v = 0; v < 256; ++v) squared[v] = WorkRow[v].re * WorkRow[v].re + WorkRow[v].im * WorkRow[v].im;
        int level[256];
        transforms::SpectrumLevels(squared, 256, level);
        for (int v = 0; v < 256; ++v) pixels[256 * v + u] = static_cast<std::uint8_t>(level[v] > 255 ? 255 : level[v]);
    }
    for (int y = 0; y < 256; ++y) spectrumRows[y].reset();
    spectrumRows.reset();
}

}  // namespace tessoral
