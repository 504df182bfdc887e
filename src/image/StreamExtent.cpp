// SPDX-License-Identifier: GPL-3.0-or-later
// How far into a stream a JPEG or TIFF file reaches, found from its own
// structure while it is read: a JPEG file's markers and segments up to its
// end-of-image marker, a TIFF file's first directory and the data it points
// at. The bytes up to there are gathered for the decoder, and nothing
// after them is waited for (beyond the piece being read when a JPEG file's
// coded data ends).
#include <algorithm>
#include <cstring>
#include <string>

#include "image/DibImage.h"
#include "image/Raster.h"
#include "image/StreamCodecs.h"

namespace tessoral {
namespace {

// The bytes of a stream taken in so far, grown as more are wanted.
class Gathered {
public:
    Gathered(ByteSource& source, std::uint64_t limit) : source_(source), limit_(limit) {}

    // Makes the first n bytes present; false when the stream ends (or
    // fails) first, or when n passes the limit. The buffer grows only as
    // the bytes arrive, so a far claim that the stream does not back costs
    // no more than what came.
    bool Ensure(std::uint64_t n) {
        if (n <= used_) return true;
        if (n > limit_) return false;
        while (used_ < n && !ended_) {
            const std::uint64_t target = std::min<std::uint64_t>(
                n, std::max<std::uint64_t>(used_ + (std::uint64_t{1} << 16), used_ + used_ / 2));
            if (target > buffer_.size() && !buffer_.Resize(static_cast<std::size_t>(target))) {
                noMemory_ = true;
                return false;
            }
            const auto want = static_cast<std::size_t>(target - used_);
            const std::size_t got = source_.Read(buffer_.data() + used_, want);
            used_ += got;
            if (got < want) ended_ = true;
        }
        return used_ >= n;
    }
    // Takes in up to `more` bytes beyond those present, as many as come.
    void TakeMore(std::uint64_t more) { (void)Ensure(std::min(limit_, used_ + more)); }

    const std::uint8_t* data() const { return buffer_.data(); }
    std::uint64_t used() const { return used_; }
    bool ended() const { return ended_; }
    bool noMemory() const { return noMemory_; }
    // The bytes present, as the decoder's input; true unless memory ran out.
    bool Finish(ByteBuffer& out, std::uint64_t size) {
        if (!buffer_.Resize(static_cast<std::size_t>(std::min(size, used_)))) return false;
        out = std::move(buffer_);
        return true;
    }

private:
    ByteSource& source_;
    std::uint64_t limit_;
    ByteBuffer buffer_;
    std::uint64_t used_ = 0;
    bool ended_ = false;
    bool noMemory_ = false;
};

// The first `size` bytes gathered (all of them when the stream came short:
// the decoder then says where it ends) as the decoder's input.
bool Done(Gathered& g, std::uint64_t size, ByteBuffer& out, std::string* reason) {
    if (g.noMemory() || !g.Finish(out, size)) return FailWith(reason, "there is not enough memory for the image");
    return true;
}

unsigned Be16(const std::uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

}  // namespace

bool ReadJpegStream(ByteSource& source, std::uint64_t limit, ByteBuffer& out, std::string* reason) {
    Gathered g(source, limit);
    std::uint64_t p = 2;  // after the start-of-image marker
    if (!g.Ensure(2)) return Done(g, g.used(), out, reason);
    for (;;) {
        // The next marker, after any fill bytes (or stray bytes, which the
        // decoder warns about).
        for (;;) {
            if (!g.Ensure(p + 1)) return Done(g, g.used(), out, reason);
            if (g.data()[p] == 0xFF) break;
            ++p;
        }
        while (g.Ensure(p + 1) && g.data()[p] == 0xFF) ++p;
        if (!g.Ensure(p + 1)) return Done(g, g.used(), out, reason);
        const std::uint8_t marker = g.data()[p++];
        if (marker == 0xD9) return Done(g, p, out, reason);  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (!g.Ensure(p + 2)) return Done(g, g.used(), out, reason);
        const unsigned length = Be16(g.data() + p);
        if (length < 2 || !g.Ensure(p + length)) return Done(g, g.used(), out, reason);
        p += length;
        if (marker != 0xDA) continue;
        // Entropy-coded data: up to the first marker that is neither a
        // stuffed 0xFF nor a restart.
        for (;;) {
            if (p >= g.used()) {
                g.TakeMore(std::uint64_t{1} << 16);
                if (p >= g.used()) return Done(g, g.used(), out, reason);
            }
            const auto* at = static_cast<const std::uint8_t*>(
                std::memchr(g.data() + p, 0xFF, static_cast<std::size_t>(g.used() - p)));
            if (at == nullptr) {
                p = g.used();
                continue;
            }
            p = static_cast<std::uint64_t>(at - g.data());
            if (!g.Ensure(p + 2)) return Done(g, g.used(), out, reason);
            const std::uint8_t next = g.data()[p + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                p += 2;
                continue;
            }
            break;  // a marker: the loop above reads it
        }
    }
}

bool ReadTiffStream(ByteSource& source, std::uint64_t limit, ByteBuffer& out, std::string* reason) {
    Gathered g(source, limit);
    if (!g.Ensure(8)) return Done(g, g.used(), out, reason);
    const bool little = g.data()[0] == 'I';
    auto u16 = [&](std::uint64_t at) {
        const std::uint8_t* b = g.data() + at;
        return little ? static_cast<std::uint32_t>(b[0] | b[1] << 8) : static_cast<std::uint32_t>(b[0] << 8 | b[1]);
    };
    auto u32 = [&](std::uint64_t at) {
        const std::uint8_t* b = g.data() + at;
        return little ? static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24
                      : static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                            static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]);
    };
    if (u16(2) != 42) {
        // BigTIFF: read to the end, as far as the limit.
        while (!g.ended() && g.used() < limit) g.TakeMore(std::uint64_t{1} << 20);
        if (!g.ended()) return FailWith(reason, "the file is too large");
        return Done(g, g.used(), out, reason);
    }
    const std::uint64_t ifd = u32(4);
    if (!g.Ensure(ifd + 2)) return Done(g, g.used(), out, reason);
    const std::uint64_t entries = u16(ifd);
    std::uint64_t extent = ifd + 2 + entries * 12 + 4;
    if (!g.Ensure(extent)) return Done(g, g.used(), out, reason);
    // Bytes of each field type; unknown types count as one.
    auto typeBytes = [](std::uint32_t type) -> std::uint64_t {
        switch (type) {
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 1;
        }
    };
    struct Array {
        std::uint64_t at = 0, count = 0, bytes = 0;  // where the values are, how many, of how many bytes
    } offsets, counts;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t e = ifd + 2 + i * 12;
        const std::uint32_t tag = u16(e);
        const std::uint64_t size = typeBytes(u16(e + 2)) * u32(e + 4);
        const std::uint64_t at = size > 4 ? u32(e + 8) : e + 8;
        extent = std::max(extent, at + size);
        Array field{at, u32(e + 4), typeBytes(u16(e + 2))};
        if (tag == 273 || tag == 324) offsets = field;   // strip or tile offsets
        if (tag == 279 || tag == 325) counts = field;    // strip or tile byte counts
    }
    if (extent > limit) return FailWith(reason, "the file is too large");
    if (!g.Ensure(extent)) return Done(g, g.used(), out, reason);
    auto value = [&](const Array& a, std::uint64_t k) -> std::uint64_t {
        const std::uint64_t at = a.at + k * a.bytes;
        return a.bytes == 2 ? u16(at) : a.bytes == 4 ? u32(at) : 0;
    };
    for (std::uint64_t k = 0; k < std::min(offsets.count, counts.count); ++k)
        extent = std::max(extent, value(offsets, k) + value(counts, k));
    if (extent > limit) return FailWith(reason, "the file is too large");
    (void)g.Ensure(extent);
    return Done(g, g.used(), out, reason);
}

}  // namespace tessoral
