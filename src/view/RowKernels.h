// SPDX-License-Identifier: GPL-3.0-or-later
// The row writers of the renderer: the loops that fill rows of 32-bit
// device pixels, in the plain form (RenderRows.cpp) and in each vector form
// (RenderRows.forms.cpp, compiled once for each form). Every form writes the
// same words.
#pragma once

#include <cstdint>

#include "parallel/Forms.h"

namespace tessoral::render {

struct RowKernels {
    // Copies `count` words from src to dst past the caches, the cut cache
    // lines at either end of the row plainly.
    void (*streamCopy)(const std::uint32_t* src, std::uint32_t* dst, int count);
    // Each level v of src becomes the word 0xFFvvvvvv, through the caches
    // or past them.
    void (*grayRow)(const std::uint8_t* src, std::uint32_t* dst, int count);
    void (*grayRowStream)(const std::uint8_t* src, std::uint32_t* dst, int count);
    // Each index of src becomes its word of `lut`.
    void (*lutRow)(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut);
    void (*lutRowStream)(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* lut);
    // `whole` squares of n >= 3 pixels from dst on, square k in colours[k];
    // the vector forms may write up to kRowSlack words beyond the last.
    void (*squares)(const std::uint32_t* colours, int whole, int n, std::uint32_t* dst);
    // `whole` squares of 2 pixels from dst on.
    void (*pairs)(const std::uint32_t* colours, int whole, std::uint32_t* dst);
    // Sets the pixels of p whose bit in `mask` is set to `ink`, over `width`
    // pixels read and written as whole vectors (the last may run up to
    // seven pixels beyond `width`, which it writes back as they were);
    // nullptr in the plain form.
    void (*blendInk)(std::uint32_t* p, std::uint64_t mask, int width, std::uint32_t ink);
    // Adds the bytes [0, count) of row to the 16-bit column sums.
    void (*addRow)(const std::uint8_t* row, std::uint16_t* sums, int count);
};

// Rows made in scratch buffers carry this many words beyond their width,
// so that whole vectors may be stored past a row's last pixel.
inline constexpr int kRowSlack = 8;

TESSORAL_FORMS_DECLARE(extern const RowKernels kRowKernels;)

}  // namespace tessoral::render
