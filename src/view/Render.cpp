// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing the image at a zoom: the style for a device, natural size, and
// the choice among natural size, enlargement (RenderEnlarged.cpp) and
// reduction (RenderReduced.cpp), drawn in bands of rows side by side on a
// large area. The row writers are in RenderRows.cpp.
#include "view/Render.h"

#include <vector>

#include "view/RenderParts.h"

namespace tessoral {

namespace render {

// Natural size: each row converted straight into the target where the
// pixels are bytes, through a row of colours otherwise.
void RenderNatural(const DibImage& image, const PixelRect& area, const Target& target,
                   const std::array<std::uint8_t, 256>* levels) {
    const Lut lut = ColourLookup(image, levels);
    const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut);
    const bool direct = image.BitsPerPixel() == 8;
    std::vector<std::uint32_t> colours(direct ? 0 : static_cast<std::size_t>(area.width));
    for (int r = 0; r < area.height; ++r) {
        const std::uint8_t* row = StoredRow(image, area.y + r);
        if (direct) {
            ColoursOfRow(image, lut, gray, row, area.x, area.width, target.Row(r), target.stream);
        } else {
            ColoursOfRow(image, lut, gray, row, area.x, area.width, colours.data());
            PutRow(colours.data(), target.Row(r), area.width, target.stream);
        }
    }
}

}  // namespace render

bool DeviceStyle(Scale zoom, int ratio, RenderStyle* style) {
    if (ratio < 1 || zoom.num < 1 || zoom.den < 1) return false;
    RenderStyle s;
    if (zoom.den == 1) {
        s.scale = {zoom.num * ratio, 1};
        s.gridLine = zoom.num >= kGridFrom ? ratio : 0;
        s.values = zoom.num >= kValuesFrom;
    } else if (zoom.den % ratio == 0) {
        s.scale = {1, zoom.den / ratio};
    } else if (ratio % zoom.den == 0) {
        s.scale = {ratio / zoom.den, 1};
    } else {
        return false;
    }
    *style = s;
    return true;
}

void RenderImage(const DibImage& image, int width, int height, const PixelRect& area, const RenderStyle& style,
                 std::uint32_t* out, std::size_t stride) {
    if (area.Empty() || width <= 0 || height <= 0) return;
    const render::Target whole{out, stride, render::StreamsArea(area)};
    render::InRowBands(area, whole, [&](const PixelRect& band, const render::Target& target) {
        if (style.scale.den > 1) {
            render::RenderReduced(image, width, height, band, style.scale.den, target, style.levels);
        } else if (style.scale.num == 1) {
            render::RenderNatural(image, band, target, style.levels);
        } else {
            render::RenderEnlarged(image, band, style, target);
        }
    });
}

}  // namespace tessoral
