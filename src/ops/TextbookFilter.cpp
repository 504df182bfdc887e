// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/TextbookFilter.h"

#include <cstring>
#include <vector>

#include "ops/Kernels.h"

namespace tessoral {

void ConvolveTextbook(DibImage& image, const Kernel3x3& weights) {
    if (image.Width < 3 || image.Height < 3 || image.BitsPerPixel() != 8) return;
    const std::size_t width = static_cast<std::size_t>(image.Width);
    const std::size_t height = static_cast<std::size_t>(image.Height);
    const std::size_t rl = image.RowLength();
    if (image.Pixels.size() / rl < height) return;
    std::uint8_t* px = image.Pixels.data();
    const Kernel3x3 k = weights;
    std::int32_t w[9];
    for (int i = 0; i < 9; ++i) w[i] = k[static_cast<std::size_t>(i)];

    // Row i is rewritten from the old rows i - 1, i and i + 1. Row i + 1 is
    // still the old one when row i is computed; copies keep the old rows
    // i - 1 and i.
    std::vector<std::uint8_t> before(px, px + width);         // old row i - 1
    std::vector<std::uint8_t> current(width);                 // old row i
    std::vector<std::uint8_t> out(width);
    for (std::size_t i = 1; i + 1 < height; ++i) {
        std::uint8_t* row = px + i * rl;
        std::memcpy(current.data(), row, width);
        const std::uint8_t* a = before.data();
        const std::uint8_t* b = current.data();
        const std::uint8_t* c = px + (i + 1) * rl;
        for (std::size_t j = 1; j + 1 < width; ++j) {
            const std::int32_t sum = w[0] * a[j - 1] + w[1] * a[j] + w[2] * a[j + 1] +  //
                                     w[3] * b[j - 1] + w[4] * b[j] + w[5] * b[j + 1] +  //
                                     w[6] * c[j - 1] + w[7] * c[j] + w[8] * c[j + 1];
            out[j] = TextbookLevel(sum);
        }
        std::memcpy(row + 1, out.data() + 1, width - 2);
        before.swap(current);
    }
}

}  // namespace tessoral
