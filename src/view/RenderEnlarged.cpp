// SPDX-License-Identifier: GPL-3.0-or-later
// Enlargement: each image pixel as a square of device pixels, with the
// pixel grid at the left and top of each square and each pixel's value
// written in it at the largest zooms. The rows of one source row's band of
// squares are made once each and copied to every device row that shows
// them.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "view/RenderParts.h"

namespace tessoral {

namespace render {

namespace {

// ---- Values written in the squares ----

// Digits 0 to 9, 3 x 5, one row of three bits (left bit highest) each.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
}};
constexpr int kGlyphW = 3;
constexpr int kGlyphH = 5;

// The lines written in the square of one pixel: its index, or its red,
// green and blue for 24 bits.
struct ValueLayout {
    int lines = 0;
    int k = 0;      // glyph scale; 0: nothing fits
    int top = 0;    // first row of the text inside the square
    int height = 0;  // rows of text
};

int TextWidth(int digits, int k) { return digits * kGlyphW * k + (digits - 1) * k; }

ValueLayout LayoutValues(int cell, int line, int lines) {
    ValueLayout v;
    v.lines = lines;
    const int room = cell - line - 2;  // one pixel of margin on either side
    for (int k = 1;; ++k) {
        const int w = TextWidth(3, k);
        const int h = lines * kGlyphH * k + (lines - 1) * k;
        if (w > room || h > room) break;
        v.k = k;
    }
    if (v.k > 0) {
        v.height = lines * kGlyphH * v.k + (lines - 1) * v.k;
        v.top = line + (cell - line - v.height) / 2;
    }
    return v;
}

// The text of every value 0 to 255 in glyph columns: its digit count, and
// for each glyph row bit j set where glyph column j (digit j / 4, its
// column j % 4; every fourth column the gap) is ink.
struct ValueGlyphs {
    std::array<std::uint8_t, 256> digits{};
    std::array<std::array<std::uint16_t, kGlyphH>, 256> ink{};
};

const ValueGlyphs& Glyphs() {
    static const ValueGlyphs glyphs = [] {
        ValueGlyphs g;
        for (int value = 0; value < 256; ++value) {
            const std::string text = std::to_string(value);
            const auto v = static_cast<std::size_t>(value);
            g.digits[v] = static_cast<std::uint8_t>(text.size());
            for (std::size_t gy = 0; gy < kGlyphH; ++gy) {
                std::uint16_t bits = 0;
                for (std::size_t d = 0; d < text.size(); ++d) {
                    const std::uint8_t row = kDigits[static_cast<std::size_t>(text[d] - '0')][gy];
                    for (int gx = 0; gx < kGlyphW; ++gx) {
                        if (((row >> (kGlyphW - 1 - gx)) & 1) != 0) {
                            bits = static_cast<std::uint16_t>(bits | (1u << (static_cast<int>(d) * (kGlyphW + 1) + gx)));
                        }
                    }
                }
                g.ink[v][gy] = bits;
            }
        }
        return g;
    }();
    return glyphs;
}

// The ink of every value's glyph rows in device pixels at glyph scale k:
// bit i set where pixel i from the text's left edge is ink. Held for the
// scales at which the widest text, 3 digits, fits in 64 pixels, and used
// where a vector form runs: the values are then written by blending whole
// vectors.
constexpr int kInkScales = 5;
static_assert(3 * kGlyphW * kInkScales + 2 * kInkScales <= 64);

class PixelInk {
public:
    explicit PixelInk(int k) {
        blend_ = Rows().blendInk;
        if (k < 1 || k > kInkScales || blend_ == nullptr) return;
        rows_ = Tables()[static_cast<std::size_t>(k - 1)].data();
    }
    bool Held() const { return rows_ != nullptr; }
    // Sets the pixels of the row of `value`'s glyph row gy from p on to `ink`.
    void Blend(std::uint32_t* p, std::uint8_t value, int gy, int width, std::uint32_t ink) const {
        blend_(p, Row(value, gy), width, ink);
    }
    std::uint64_t Row(std::uint8_t value, int gy) const {
        return rows_[static_cast<std::size_t>(value) * kGlyphH + static_cast<std::size_t>(gy)];
    }

private:
    using Table = std::array<std::uint64_t, 256 * kGlyphH>;
    static const std::array<Table, kInkScales>& Tables() {
        static const std::array<Table, kInkScales> tables = [] {
            std::array<Table, kInkScales> t{};
            const ValueGlyphs& glyphs = Glyphs();
            for (int k = 1; k <= kInkScales; ++k) {
                const std::uint64_t run = (std::uint64_t{1} << k) - 1;
                for (std::size_t v = 0; v < 256; ++v) {
                    for (std::size_t gy = 0; gy < kGlyphH; ++gy) {
                        std::uint64_t mask = 0;
                        for (unsigned bits = glyphs.ink[v][gy]; bits != 0; bits &= bits - 1) {
                            mask |= run << (std::countr_zero(bits) * k);
                        }
                        t[static_cast<std::size_t>(k - 1)][v * kGlyphH + gy] = mask;
                    }
                }
            }
            return t;
        }();
        return tables;
    }
    const std::uint64_t* rows_ = nullptr;
    void (*blend_)(std::uint32_t*, std::uint64_t, int, std::uint32_t) = nullptr;
};

// Writes, into device row `dst` (device columns [area.x, area.x + area.width)
// of the drawn image, kRowSlack words beyond them), the glyph row of the
// values for device row `ry` of the squares of the source pixels [sx0, sx1)
// of one source row, whose values `values` holds (`channels` per pixel, one
// line each) and whose colours `colours` holds.
void WriteValueRow(const std::vector<std::uint8_t>& values, const std::vector<std::uint32_t>& colours, int channels,
                   const ValueLayout& v, const PixelInk& pixelInk, int cell, int line, int ry, int sx0, int sx1,
                   const PixelRect& area, std::uint32_t* dst) {
    const int rel = ry - v.top;
    if (v.k == 0 || rel < 0) return;
    const int pitch = (kGlyphH + 1) * v.k;
    const int lineNo = rel / pitch;
    const int gy = (rel % pitch) / v.k;
    if (lineNo >= v.lines || gy >= kGlyphH) return;
    const ValueGlyphs& glyphs = Glyphs();
    const int k = v.k;
    const int end = area.x + area.width;
    // The text's left edge inside the square and its width, by its digit count.
    int lefts[4] = {0, 0, 0, 0};
    int widths[4] = {0, 0, 0, 0};
    for (int n = 1; n <= 3; ++n) {
        widths[n] = TextWidth(n, k);
        lefts[n] = line + (cell - line - widths[n]) / 2;
    }
    for (int sx = sx0; sx < sx1; ++sx) {
        const std::size_t at = static_cast<std::size_t>(sx - sx0);
        const std::uint8_t value = values[at * static_cast<std::size_t>(channels) + static_cast<std::size_t>(lineNo)];
        const int digits = glyphs.digits[value];
        const int left = sx * cell + lefts[digits];
        const std::uint32_t ink = ValueColour(colours[at]);
        if (pixelInk.Held() && left >= area.x && left + widths[digits] <= end) {
            pixelInk.Blend(dst + (left - area.x), value, gy, widths[digits], ink);
            continue;
        }
        for (unsigned bits = glyphs.ink[value][static_cast<std::size_t>(gy)]; bits != 0; bits &= bits - 1) {
            const int x0 = left + std::countr_zero(bits) * k;
            const int x1 = std::min(x0 + k, end);
            for (int x = std::max(x0, area.x); x < x1; ++x) dst[x - area.x] = ink;
        }
    }
}

// ---- Enlargement ----

// Writes `width` device pixels of a row in which each of the `count`
// colours covers `n` pixels, starting `skip` pixels into the first one.
// `dst` has kRowSlack words beyond `width`.
void ExpandRow(const std::uint32_t* colours, int count, int n, int skip, int width, std::uint32_t* dst) {
    // The first square, possibly cut on the left.
    const int head = std::min(n - skip, width);
    std::fill(dst, dst + head, colours[0]);
    int at = head;
    int c = 1;
    const int whole = std::min(count - 1, (width - head) / n);
    if (n == 2) {
        Rows().pairs(colours + c, whole, dst + at);
    } else {
        Rows().squares(colours + c, whole, n, dst + at);
    }
    at += whole * n;
    c += whole;
    // The last square, possibly cut on the right.
    if (at < width && c < count) std::fill(dst + at, dst + width, colours[c]);
}

}  // namespace

// Enlarged: the rows of one source row's band of squares are made once
// each (the grid line's, the plain one, each distinct row of the values)
// and copied to every device row that shows them.
void RenderEnlarged(const DibImage& image, const PixelRect& area, const RenderStyle& style, const Target& target) {
    const int n = style.scale.num;
    const int line = std::min(style.gridLine, n);
    const Lut lut = ColourLookup(image, style.levels);
    const bool gray = image.BitsPerPixel() == 8 && IsGrayRamp(lut);
    const bool remap = style.levels != nullptr && image.BitsPerPixel() == 8;
    const int sx0 = area.x / n;
    const int sx1 = (area.x + area.width - 1) / n + 1;
    const int count = sx1 - sx0;
    const int channels = image.BitsPerPixel() == 24 ? 3 : 1;
    const ValueLayout layout = style.values ? LayoutValues(n, line, channels) : ValueLayout{};
    const auto width = static_cast<std::size_t>(area.width);
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> plain(width + kRowSlack);                    // below the grid line, without values
    std::vector<std::uint32_t> grid(line > 0 ? width + kRowSlack : 0);      // the grid line's rows
    std::vector<std::uint32_t> shades(line > 0 ? static_cast<std::size_t>(count) : 0);
    std::vector<std::uint32_t> text(layout.k > 0 ? width + kRowSlack : 0);  // one row of the values
    std::vector<std::uint8_t> values;
    const PixelInk pixelInk(layout.k);
    int held = -1;      // the source row whose band the rows above hold
    int heldText = -1;  // the glyph row `text` holds, counted from the text's top in glyph pixels
    for (int r = 0; r < area.height; ++r) {
        const int y = area.y + r;
        const int sy = y / n;
        const int ry = y % n;
        if (held != sy) {
            const std::uint8_t* row = StoredRow(image, sy);
            ColoursOfRow(image, lut, gray, row, sx0, count, colours.data());
            ExpandRow(colours.data(), count, n, area.x - sx0 * n, area.width, plain.data());
            if (line > 0) {
                // The grid line's rows in each square's shade; below them the
                // line's columns at the left of each square.
                for (int c = 0; c < count; ++c) {
                    shades[static_cast<std::size_t>(c)] = GridColour(colours[static_cast<std::size_t>(c)]);
                }
                ExpandRow(shades.data(), count, n, area.x - sx0 * n, area.width, grid.data());
                const int end = area.x + area.width;
                for (int c = 0; c < count; ++c) {
                    const int cellLeft = (sx0 + c) * n;
                    const int lineEnd = std::min(cellLeft + line, end);
                    for (int x = std::max(cellLeft, area.x); x < lineEnd; ++x) {
                        plain[static_cast<std::size_t>(x - area.x)] = shades[static_cast<std::size_t>(c)];
                    }
                }
            }
            if (layout.k > 0) {
                values.resize(static_cast<std::size_t>(count * channels));
                for (int c = 0; c < count; ++c) {
                    const std::size_t at = static_cast<std::size_t>(c * channels);
                    const std::uint32_t colour = colours[static_cast<std::size_t>(c)];
                    if (channels == 3) {
                        values[at] = static_cast<std::uint8_t>(colour >> 16);
                        values[at + 1] = static_cast<std::uint8_t>(colour >> 8);
                        values[at + 2] = static_cast<std::uint8_t>(colour);
                    } else {
                        const int index = PixelIndex(image, sx0 + c, sy);
                        values[at] = remap ? (*style.levels)[static_cast<std::size_t>(index)]
                                           : static_cast<std::uint8_t>(index);
                    }
                }
            }
            held = sy;
            heldText = -1;
        }
        const std::uint32_t* src = plain.data();
        if (ry < line) {
            src = grid.data();
        } else if (layout.k > 0 && ry >= layout.top && ry < layout.top + layout.height) {
            // The k device rows of one glyph row are alike.
            const int glyphRow = (ry - layout.top) / layout.k;
            if (heldText != glyphRow) {
                std::memcpy(text.data(), plain.data(), width * sizeof(std::uint32_t));
                WriteValueRow(values, colours, channels, layout, pixelInk, n, line, ry, sx0, sx1, area, text.data());
                heldText = glyphRow;
            }
            src = text.data();
        }
        PutRow(src, target.Row(r), area.width, target.stream);
    }
}

}  // namespace render

using render::kOpaque;

std::uint32_t GridColour(std::uint32_t rgb) {
    const std::uint32_t r = (rgb >> 16) & 0xFF;
    const std::uint32_t g = (rgb >> 8) & 0xFF;
    const std::uint32_t b = rgb & 0xFF;
    const bool light = r + 2 * g + b >= 4 * 128;
    const auto shade = [light](std::uint32_t v) { return light ? v * 5 / 8 : v + (255 - v) * 3 / 8; };
    return kOpaque | (shade(r) << 16) | (shade(g) << 8) | shade(b);
}

std::uint32_t ValueColour(std::uint32_t rgb) {
    const std::uint32_t light = ((rgb >> 16) & 0xFF) + 2 * ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
    return light >= 4 * 128 ? kOpaque : 0xFFFFFFFFu;
}

}  // namespace tessoral
