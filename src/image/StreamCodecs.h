// SPDX-License-Identifier: GPL-3.0-or-later
// The readers that take their bytes from a ByteSource as they decode, only
// as far as the file's headers ask, straight into the raster's rows, and
// the writers that encode from the image's rows into a ByteSink. Internal
// to src/image.
#pragma once

#include <cstdint>
#include <string>

#include "image/ByteSink.h"
#include "image/ByteSource.h"
#include "image/DibImage.h"
#include "image/Raster.h"

namespace tessoral {

// What a reader counts a stream of unknown length as when it checks a
// claimed image before allocating: a stream's cost is bounded as its bytes
// arrive instead (the pages of the raster are touched only as rows land).
inline constexpr std::uint64_t kStreamInputBytes = std::uint64_t{4} << 30;

// The size of the whole file `source` reads, when known: its bytes from the
// start (what was consumed so far and what remains).
std::uint64_t InputBytesOf(const ByteSource& source);

bool ReadPng(ByteSource& source, Raster& out, std::string* reason);
bool ReadNetpbm(ByteSource& source, Raster& out, std::string* reason);

// The image is an uncompressed bitmap of 1, 4, 8 or 24 bits.
bool WritePng(const DibImage& image, ByteSink& out, std::string* reason);
bool WriteNetpbm(const DibImage& image, ByteSink& out, std::string* reason);
// The length of what WriteNetpbm writes.
std::uint64_t NetpbmFileSize(const DibImage& image);

// The bytes of a JPEG or TIFF file from a stream of unknown length, read
// as far as the file's own structure reaches (never past `limit`), for the
// decoders over memory. A stream cut short gives what came, for the decoder
// to refuse.
bool ReadJpegStream(ByteSource& source, std::uint64_t limit, ByteBuffer& out, std::string* reason);
bool ReadTiffStream(ByteSource& source, std::uint64_t limit, ByteBuffer& out, std::string* reason);

// Reads a BMP file of 16 or 32 bits per pixel (plain, or with bit-field
// masks) as 24-bit colour, alpha dropped. The source is at the file header.
bool IsBitFieldsBmp(ByteSource& source);
bool ReadBitFieldsBmp(ByteSource& source, Raster& out, std::string* reason);

}  // namespace tessoral
