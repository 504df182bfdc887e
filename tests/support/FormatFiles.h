// SPDX-License-Identifier: GPL-3.0-or-later
// Files of the formats beside the 1- to 24-bit BMP, built byte by byte for
// the tests: PNG files whose image data is a decompression bomb or far
// shorter than their header claims, and BMP files of 16 and 32 bits with
// their bit-field masks.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/BmpBuilder.h"

namespace tessoral::testing {

inline void PutBig32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void PngChunk(Bytes& png, const char* type, const Bytes& data) {
    PutBig32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBig32(png, static_cast<std::uint32_t>(crc32(0, png.data() + at, static_cast<uInt>(png.size() - at))));
}

// The PNG signature and a header chunk.
inline Bytes PngHead(std::uint32_t w, std::uint32_t h, int depth, int colourType, int interlace) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBig32(ihdr, w);
    PutBig32(ihdr, h);
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0,
                             static_cast<std::uint8_t>(interlace)});
    PngChunk(png, "IHDR", ihdr);
    return png;
}

// A valid 8-bit gray PNG of w x h black pixels (interlaced or not) whose
// image data is deflated as tightly as zlib can: about 1 MB for 32767 x
// 32767. Built from one
// compressed piece of zeros repeated (each piece ends in a full flush, so
// every piece after the first compresses to the same bytes). At least
// 1 MiB of pixels.
inline Bytes PngBomb(std::uint32_t w, std::uint32_t h, bool interlaced = false) {
    // A filter byte and the row, for each row of each pass.
    std::uint64_t raw = (std::uint64_t{w} + 1) * h;
    if (interlaced) {
        const unsigned x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
        const unsigned y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        raw = 0;
        for (int p = 0; p < 7; ++p) {
            const std::uint64_t pw = w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
            const std::uint64_t ph = h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
            if (pw > 0) raw += (pw + 1) * ph;
        }
    }
    const std::size_t piece = std::size_t{1} << 20;
    const Bytes zeros(piece, 0);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    Bytes out(piece, 0);
    auto run = [&](std::size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(n);
        Bytes got;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            got.insert(got.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        return got;
    };
    Bytes data = run(piece, Z_FULL_FLUSH);  // the zlib header and the first piece
    const Bytes repeated = run(piece, Z_FULL_FLUSH);
    const std::uint64_t pieces = raw / piece;
    for (std::uint64_t i = 1; i < pieces; ++i) data.insert(data.end(), repeated.begin(), repeated.end());
    const Bytes last = run(static_cast<std::size_t>(raw - pieces * piece), Z_FINISH);
    deflateEnd(&z);
    // The trailer zlib wrote is the check of the bytes it saw, not of all of
    // them: the Adler-32 of `raw` zero bytes is (raw mod 65521) << 16 | 1.
    data.insert(data.end(), last.begin(), last.end() - 4);
    PutBig32(data, static_cast<std::uint32_t>((raw % 65521) << 16 | 1));
    Bytes png = PngHead(w, h, 8, 0, interlaced ? 1 : 0);
    PngChunk(png, "IDAT", data);
    PngChunk(png, "IEND", {});
    return png;
}

// A PNG whose header claims w x h but whose image data is that of one row
// of zeros, made `padding` bytes larger by a private ancillary chunk (so
// that the file's size allows the claim's pixels).
inline Bytes PngClaim(std::uint32_t w, std::uint32_t h, int depth, int colourType, int interlace,
                      std::size_t padding) {
    Bytes png = PngHead(w, h, depth, colourType, interlace);
    PngChunk(png, "prVt", Bytes(padding, 0x55));
    const Bytes row(1024, 0);
    Bytes data(compressBound(row.size()));
    uLongf n = data.size();
    compress(data.data(), &n, row.data(), row.size());
    data.resize(n);
    PngChunk(png, "IDAT", data);
    PngChunk(png, "IEND", {});
    return png;
}

// A BMP file of 16 or 32 bits per pixel. `pixels` are the words of each
// row, bottom row first (top first when the height is negative); `masks`
// follow a 40-byte header or fill the longer headers' mask fields.
struct DeepBmp {
    std::int32_t width = 1, height = 1;
    unsigned bits = 16;
    std::uint32_t compression = 0;  // 0 plain, 3 bit fields, 6 with alpha
    std::uint32_t headerSize = 40;
    std::vector<std::uint32_t> masks;  // red, green, blue (alpha)
    std::uint32_t coloursUsed = 0;     // a colour table of this many entries is written
    std::uint32_t gap = 0;             // bytes between the table and the pixels
    std::vector<std::uint32_t> pixels;

    Bytes Build() const {
        const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
        const bool masksAfter = headerSize == 40 && compression != 0;
        const std::size_t tableAt = 14 + headerSize + (masksAfter ? masks.size() * 4 : 0);
        const std::size_t offset = tableAt + coloursUsed * 4 + gap;
        const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
        Bytes f(offset + stride * rows, 0);
        f[0] = 'B';
        f[1] = 'M';
        Put32(f, 2, static_cast<std::uint32_t>(f.size()));
        Put32(f, 10, static_cast<std::uint32_t>(offset));
        Put32(f, 14, headerSize);
        Put32(f, 18, static_cast<std::uint32_t>(width));
        Put32(f, 22, static_cast<std::uint32_t>(height));
        Put16(f, 26, 1);
        Put16(f, 28, static_cast<std::uint16_t>(bits));
        Put32(f, 30, compression);
        Put32(f, 46, coloursUsed);
        for (std::size_t i = 0; i < masks.size(); ++i)
            Put32(f, (masksAfter ? 14 + headerSize : 14 + 40) + 4 * i, masks[i]);
        for (std::uint32_t i = 0; i < coloursUsed; ++i) Put32(f, tableAt + 4 * i, 0x00FFFFFF);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                const std::uint32_t v = pixels.at(r * static_cast<std::size_t>(width) + x);
                const std::size_t at = offset + r * stride + x * (bits / 8);
                if (bits == 16) {
                    Put16(f, at, static_cast<std::uint16_t>(v));
                } else {
                    Put32(f, at, v);
                }
            }
        return f;
    }
};

}  // namespace tessoral::testing
