// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the sample images of samples/: 256 x 256 8-bit gray pictures for
// every operation (a gradient, a zone plate, bars, a checkerboard), a
// 320 x 240 gray picture that is not square, and a small 24-bit one. The
// images are written by the program's own BMP writer.
//
//   make-samples FOLDER
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "image/DibImage.h"
#include "support/HeldImage.h"

using namespace tessoral;

namespace {

// An image with a 40-byte header and, at 8 bits, a gray colour table;
// value(x, y) with y = 0 the top row gives a gray level (8 bits) or
// 0xRRGGBB (24 bits).
bool Write(const std::string& path, int width, int height, unsigned bits,
           const std::function<std::uint32_t(int x, int y)>& value) {
    DibImage image;
    if (!testing::HoldImage(image, width, height, bits, {.pixelsPerMetre = 2835})) return false;  // 72 dots per inch
    const std::size_t rowLength = image.RowLength();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Pixels.data() + static_cast<std::size_t>(height - 1 - y) * rowLength;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, y);
            if (bits == 8) {
                row[x] = static_cast<std::uint8_t>(v);
            } else {
                row[3 * x] = static_cast<std::uint8_t>(v);
                row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
            }
        }
    }
    std::string reason;
    if (!image.WriteToFile(path, &reason)) {
        std::fprintf(stderr, "make-samples: %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    // Left to right from black to white, one level per column.
    ok &= Write(dir + "/gradient.bmp", 256, 256, 8, [](int x, int) { return static_cast<std::uint32_t>(x); });
    // Rings whose frequency grows with the distance from the centre up to
    // the highest the grid can show at the edges: the classic test of
    // filters and spectra.
    ok &= Write(dir + "/zoneplate.bmp", 256, 256, 8, [](int x, int y) {
        const double dx = x - 128, dy = y - 128;
        const double phase = 3.14159265358979323846 * (dx * dx + dy * dy) / 256.0;
        return static_cast<std::uint32_t>(std::lround(127.5 + 127.5 * std::cos(phase)));
    });
    // Eight vertical bars from black to white, 32 columns each.
    ok &= Write(dir + "/bars.bmp", 256, 256, 8, [](int x, int) { return static_cast<std::uint32_t>(x / 32 * 255 / 7); });
    // Squares of 32 x 32 pixels, dark and light.
    ok &= Write(dir + "/checkerboard.bmp", 256, 256, 8,
                [](int x, int y) { return ((x / 32 + y / 32) % 2 == 0) ? 32u : 224u; });
    // Not square: a diagonal ramp with a light disc in the middle.
    ok &= Write(dir + "/gray320x240.bmp", 320, 240, 8, [](int x, int y) {
        const int dx = x - 160, dy = y - 120;
        if (dx * dx + dy * dy < 60 * 60) return 240u;
        return static_cast<std::uint32_t>((x * 255 / 319 + y * 255 / 239) / 3);
    });
    // 24 bits per pixel: red across, green down, blue constant.
    ok &= Write(dir + "/colour64x48.bmp", 64, 48, 24, [](int x, int y) {
        return static_cast<std::uint32_t>(x * 4) << 16 | static_cast<std::uint32_t>(y * 5) << 8 | 0x80u;
    });
    return ok ? 0 : 1;
}
