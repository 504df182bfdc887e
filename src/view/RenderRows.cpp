// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer's rows: the colours of the source pixels, the plain row
// writers and the choice of the form's, and where a row's words go.
#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "view/RenderParts.h"

namespace tessoral {

namespace render {

// Turns the stored rows of an image into 32-bit device pixels. ColourLookup builds the 256-entry
// table, IsGrayRamp tells whether repeating a byte can replace the lookup, and ColoursOfRow
// decodes by bit depth, passing 8-bit rows to GrayRow or LutRow. Those writers take their loops
// from Rows(), so one call serves the vector and the scalar form. StreamsArea decides on streaming
// stores; whoever acts on it calls FinishStreaming after the last row. Rows are stored bottom up:
// with a height of 10, row 0 from the top is stored row 9.
const std::uint8_t* StoredRow(const DibImage& image, int yFromTop) {
    const std::size_t stored = static_cast<std::size_t>(image.Height - 1 - yFromTop);
    return image.Pixels.data() + stored * image.RowLength();
}

// Entries the colour table does not fill stay opaque black, so an index past its end still has a
// defined colour.
Lut ColourLookup(const DibImage& image, const std::array<std::uint8_t, 256>* levels) {
    Lut lut;
    lut.fill(kOpaque);
    const int bits = image.BitsPerPixel();
    const int entries = std::min<std::int32_t>(image.ColourCount, 1 << (bits == 1 || bits == 4 ? bits : 8));
    // Whole entries really present: a colour count larger than the table must not lead to reads
    // past its end.
    const int held = static_cast<int>(image.ColourTable.size() / image.ColourEntrySize());
    for (int k = 0; k < std::min(entries, held); ++k) lut[static_cast<std::size_t>(k)] = kOpaque | image.ColourRgb(k);
    if (levels == nullptr || bits != 8) return lut;
    Lut shown;
    // With levels[10] = 200, index 10 shows lut[200]. A second array is needed, since writing in
    // place would read entries already replaced.
    for (std::size_t k = 0; k < shown.size(); ++k) shown[k] = lut[(*levels)[k]];
    return shown;
}

// All 256 entries must match, so a shorter gray table fails here: its unfilled entries are black.
bool IsGrayRamp(const Lut& lut) {
    for (std::uint32_t k = 0; k < 256; ++k) {
        if (lut[k] != (kOpaque | (k * 0x010101u))) return false;
    }
    return true;
}

namespace {

// ---- The plain row writers ----

void CopyPlain(const std::uint32_t* src, std::uint32_t* dst, int count) {
    std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
}

void GrayRowPlain(const std::uint8_t* src, std::uint32_t* dst, int count) {
    for (int c = 0; c < count; ++c) dst[c] = kOpaque | (static_cast<std::uint32_t>(src[c]) * 0x010101u);
}

void LutRowPlain(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut) {
    for (int c = 0; c < count; ++c) dst[c] = lut[src[c]];
}

void SquaresPlain(const std::uint32_t* colours, int whole, int n, std::uint32_t* dst) {
    for (int k = 0; k < whole; ++k) {
        std::uint32_t* square = dst + static_cast<std::ptrdiff_t>(k) * n;
        std::fill(square, square + n, colours[k]);
    }
}

void PairsPlain(const std::uint32_t* colours, int whole, std::uint32_t* dst) {
    for (int k = 0; k < whole; ++k) dst[2 * k] = dst[2 * k + 1] = colours[k];
}

void AddRowPlain(const std::uint8_t* row, std::uint16_t* sums, int count) {
    // A column's sum fits in 16 bits for up to 257 rows (257 * 255 = 65535); beyond that it wraps.
    for (int c = 0; c < count; ++c) sums[c] = static_cast<std::uint16_t>(sums[c] + row[c]);
}

// The order must match the fields of RowKernels. The plain writers fill the streaming slots too,
// so a stream flag is harmless here; the null slot, BlendInk in the vector table, must be tested
// before a call.
constexpr RowKernels kPlainRows = {&CopyPlain,    &GrayRowPlain, &GrayRowPlain, &LutRowPlain, &LutRowPlain,
                                   &SquaresPlain, &PairsPlain,   nullptr,       &AddRowPlain};

// Relaxed access is enough: the number guards no other data.
std::atomic<std::size_t>& StreamFrom() {
    static std::atomic<std::size_t> bytes{kStreamFrom};
    return bytes;
}

}  // namespace

const RowKernels& Rows() {
    const RowKernels* form = TESSORAL_FORM_PICK(render, kRowKernels);
    return form != nullptr ? *form : kPlainRows;
}

bool VectorsOn() { return !forms::Scalar(); }

bool StreamsArea(const PixelRect& area) {
    const std::size_t bytes =
        static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * sizeof(std::uint32_t);
    return VectorsOn() && bytes >= StreamFrom().load(std::memory_order_relaxed);
}

void FinishStreaming(bool stream) {
#if defined(__SSE2__)
    if (stream) _mm_sfence();
#else
    (void)stream;
#endif
}

void PutRow(const std::uint32_t* src, std::uint32_t* dst, int count, bool stream) {
    if (stream) return Rows().streamCopy(src, dst, count);
    CopyPlain(src, dst, count);
}

void GrayRow(const std::uint8_t* src, std::uint32_t* dst, int count, bool stream) {
    const RowKernels& rows = Rows();
    (stream ? rows.grayRowStream : rows.grayRow)(src, dst, count);
}

void LutRow(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut, bool stream) {
    const RowKernels& rows = Rows();
    (stream ? rows.lutRowStream : rows.lutRow)(src, dst, count, lut);
}

// Only the 8-bit path heeds `stream`; the other depths use plain stores.
void ColoursOfRow(const DibImage& image, const Lut& lut, bool gray, const std::uint8_t* row, int x0, int count,
                  std::uint32_t* dst, bool stream) {
    switch (image.BitsPerPixel()) {
    case 24: {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x0);
        for (int c = 0; c < count; ++c, p += 3) {
            // Bytes are stored blue, green, red.
            dst[c] = kOpaque | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
        }
        return;
    }
    case 1:
        for (int c = 0; c < count; ++c) {
            const int x = x0 + c;
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            dst[c] = lut[static_cast<std::size_t>((row[x >> 3] >> (7 - (x & 7))) & 1)];
        }
        return;
    case 4:
        for (int c = 0; c < count; ++c) {
            const int x = x0 + c;
            // Even x takes the high four bits, odd x the low: x = 5 is the low half of byte 2.
            dst[c] = lut[static_cast<std::size_t>((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF)];
        }
        return;
    default:
        if (gray) {
            GrayRow(row + x0, dst, count, stream);
        } else {
            LutRow(row + x0, dst, count, lut.data(), stream);
        }
        return;
    }
}

}  // namespace render

std::size_t StreamThreshold() { return render::StreamFrom().load(std::memory_order_relaxed); }

// Affects later StreamsArea calls only; a Target already made keeps its flag.
void SetStreamThreshold(std::size_t bytes) { render::StreamFrom().store(bytes, std::memory_order_relaxed); }

}  // namespace tessoral
