// Centred 256x256 DFT spectrum: the image is replaced by the log-scaled
// magnitude of its two-dimensional transform, clamped to 255. Alternating the
// signs of the inputs moves frequency 0 to stored row 128, column 128.
#include <memory>

#include "image/DibImage.h"
#include "transforms/Spectrum.h"

namespace tessoral {

void DibImage::Dft256x256() {
    // All working storage first: if it cannot be had, std::bad_alloc leaves
    // the pixels untouched.
    auto spectrumRows = std::make_unique<std::unique_ptr<Complex[]>[]>(256);
    for (int y = 0; y < 256; ++y) spectrumRows[y] = std::make_unique_for_overwrite<Complex[]>(256);

    std::uint8_t* const pixels = Pixels.data();
    for (int y = 0; y < 256; ++y) {
        const std::uint8_t* const row = pixels + 256 * y;
        for (int x = 0; x < 256; x += 2) {
            WorkRow[x] = {static_cast<double>(row[x]), 0.0};
            WorkRow[x + 1] = {-static_cast<double>(row[x + 1]), 0.0};
        }
        Fft(256, 8);
        Complex* const out = spectrumRows[y].get();
        for (int u = 0; u < 256; ++u) out[u] = WorkRow[u];
    }
    for (int u = 0; u < 256; ++u) {
        for (int y = 0; y < 256; ++y) {
            const Complex c = spectrumRows[y][u];
            const double f = (y % 2 == 0) ? -256.0 : 256.0;
            WorkRow[y] = {c.re * f, c.im * f};
        }
        Fft(256, 8);
        for (int v = 0; v < 256; ++v) {
            const int n = transforms::SpectrumLevel(WorkRow[v]);
            pixels[256 * v + u] = static_cast<std::uint8_t>(n > 255 ? 255 : n);
        }
    }
    for (int y = 0; y < 256; ++y) spectrumRows[y].reset();
    spectrumRows.reset();
}

}  // namespace tessoral
