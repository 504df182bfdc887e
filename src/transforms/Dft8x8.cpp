// Blockwise 8x8 DFT: each 8x8 block of the 256x256 image is replaced by the
// log-scaled magnitudes of its two-dimensional transform, frequency 0 at the
// block's first stored row and column, not centred.
#include "image/DibImage.h"
#include "transforms/Spectrum.h"

namespace tessoral {

void DibImage::Dft8x8() {
    std::uint8_t* const pixels = Pixels.data();
    Complex block[8][8];  // [block row][horizontal frequency]
    for (int by = 0; by < 32; ++by) {
        for (int bx = 0; bx < 32; ++bx) {
            std::uint8_t* const origin = pixels + 256 * (8 * by) + 8 * bx;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) WorkRow[c] = {static_cast<double>(origin[256 * r + c]), 0.0};
                Fft(8, 3);
                for (int u = 0; u < 8; ++u) block[r][u] = WorkRow[u];
            }
            for (int u = 0; u < 8; ++u) {
                for (int r = 0; r < 8; ++r) WorkRow[r] = block[r][u];
                Fft(8, 3);
                // |F| never exceeds 255, so the level stays at or below 220.
                for (int v = 0; v < 8; ++v)
                    origin[256 * v + u] = static_cast<std::uint8_t>(transforms::SpectrumLevel(WorkRow[v]));
            }
        }
    }
}

}  // namespace tessoral
