// SPDX-License-Identifier: GPL-3.0-or-later
// The held form every reader other than BMP produces: a 40-byte information
// header, a colour table and bottom-up pixel rows, built row by row from the
// decoded samples. Internal to the readers and writers of src/image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/DibImage.h"
#include "image/ImageFormats.h"

namespace tessoral {

// What one decoded row holds, one byte per sample.
enum class SampleKind {
    Index,  // a colour-table index per pixel (1, 4 or 8 bits held)
    Gray,   // a gray level per pixel (8 bits held, identity gray ramp)
    Rgb,    // red, green, blue per pixel (24 bits held)
};

// Most bytes of held pixels a file of `inputBytes` may claim: a small file
// that claims a huge image is refused before anything is allocated.
// Deflate and LZW expand at most about a thousand to one; twice that, plus
// room for every small image, keeps all real files.
std::uint64_t MaxHeldBytesFor(std::uint64_t inputBytes);

// The bytes a raster of `width` x `height` pixels of `bits` bits holds.
std::uint64_t HeldBytesOf(std::int64_t width, std::int64_t height, unsigned bits);
// Whether a decode of that image that also needs `workingBytes` of its own
// (row, strip, tile and colour-conversion buffers, a decoder's coefficient
// store) stays within MaxHeldBytesFor(inputBytes); when not, `reason` says
// the file is far too small for what it claims. Checked before any of it is
// allocated.
bool FitsClaimLimit(std::int64_t width, std::int64_t height, unsigned bits, std::uint64_t workingBytes,
                    std::uint64_t inputBytes, std::string* reason);

class Raster {
public:
    // Checks the size (1 to 32767 on each side, and the held pixels against
    // MaxHeldBytesFor(inputBytes)) and allocates. `bits` is 1, 4 or 8 for
    // Index, 8 for Gray, 24 for Rgb. On failure `reason` says why.
    bool Start(std::int64_t width, std::int64_t height, SampleKind kind, unsigned bits,
               std::uint64_t inputBytes, std::string* reason);
    // For a source of unknown length (a stream): checks the size as Start
    // does, but allocates nothing yet. The rows are then held in the order
    // they arrive, in a buffer that grows as they are asked for (GrowTo), so
    // that memory follows the bytes that came; FinishGrowing puts them in
    // the held order. Row() and PutRow() work once the rows are finished;
    // PutRow also right after GrowTo of its row.
    bool StartGrowing(std::int64_t width, std::int64_t height, SampleKind kind, unsigned bits, std::string* reason);
    // The bytes of the k-th row to arrive (0 first, asked for in order);
    // null when memory runs out.
    std::uint8_t* GrowTo(std::int64_t k);
    // After the last row: `topFirst` when the rows came top row first.
    void FinishGrowing(bool topFirst);
    bool Growing() const { return growing_; }
    // The colour table of an Index raster: (r, g, b) triples.
    void SetPalette(const std::vector<std::array<std::uint8_t, 3>>& colours);
    // Stores picture row `y` (0 = top) from one byte per sample.
    void PutRow(std::int64_t y, const std::uint8_t* samples);
    // Replaces the image's bitmap part and its width and height.
    void CommitTo(DibImage& image);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    // Samples in one decoded row.
    std::size_t RowSamples() const { return static_cast<std::size_t>(width_) * (kind_ == SampleKind::Rgb ? 3 : 1); }
    // The held bytes of picture row `y` (0 = top), RowLength() of them, for
    // a reader that decodes straight into them (blue, green, red at 24 bits;
    // packed high bits first below 8). The bytes past the pixels stay 0.
    std::uint8_t* Row(std::int64_t y) { return pixels_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowLength_; }
    std::size_t RowLength() const { return rowLength_; }
    std::uint8_t* Pixels() { return pixels_.data(); }

private:
    bool Prepare(std::int64_t width, std::int64_t height, SampleKind kind, unsigned bits, std::string* reason);
    std::uint8_t* Target(std::int64_t y) { return growing_ ? pixels_.data() + static_cast<std::size_t>(y) * rowLength_ : Row(y); }

    bool growing_ = false;
    std::int64_t width_ = 0, height_ = 0;
    SampleKind kind_ = SampleKind::Gray;
    unsigned bits_ = 8;
    std::size_t rowLength_ = 0;
    std::vector<std::uint8_t> header_;
    std::vector<std::uint8_t> colours_;
    std::int32_t colourCount_ = 0;
    ByteBuffer pixels_;

public:
    // What the reader reports beside the image (the file's TIFF compression,
    // a note on a conversion); LoadImage* hand it to the caller.
    FileDetails details;
};

// Scales `count` samples of `maxValue` (1 to 65535) to 0..255 with rounding.
inline std::uint8_t ScaleSample(std::uint32_t v, std::uint32_t maxValue) {
    if (maxValue == 255) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>((v * 255u + maxValue / 2) / maxValue);
}

bool FailWith(std::string* reason, std::string text);

// The decoders, each over a whole file held in memory.
bool DecodePng(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason);
bool DecodeTiff(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason);
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason);
bool DecodeGif(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason);
// TIFF straight from a source of known size (a regular file), reading only
// the strips and tiles it needs, never the whole file at once.
bool DecodeTiffSource(ByteSource& source, Raster& out, std::string* reason);
bool DecodeNetpbm(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason);

// The encoders, each into bytes. The image is an uncompressed bitmap of 1,
// 4, 8 or 24 bits.
bool EncodePng(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason);
bool EncodeTiff(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason,
                const TiffOptions& options = {});
// The TIFF file written straight to `fd` from offset 0, strip by strip; the
// descriptor's offset is left at the file's end. The body of a FileContents.
bool WriteTiff(const DibImage& image, int fd, const TiffOptions& options, std::string* reason);
bool EncodeNetpbm(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason);

// Reads picture row `y` (0 = top) of `image` as samples: levels for an
// identity-ramp image, indices for another palette image, else r, g, b.
void GetRow(const DibImage& image, std::int32_t y, std::uint8_t* samples);

}  // namespace tessoral

namespace tessoral {

// The colour table of a palette image as a writer stores it: its entries
// up to 2^bits, and as many more (black) as the highest index used needs.
std::vector<std::array<std::uint8_t, 3>> PaletteForWriting(const DibImage& image);

}  // namespace tessoral
