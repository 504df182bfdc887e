// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/DeflateChoice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace tessoral {
namespace {

// `in` deflated by zlib's run-length matching at `windowBits` (negative:
// raw deflate, no header), into `out`; false on any failure.
bool RunsOf(const std::uint8_t* in, std::size_t n, int windowBits, std::vector<std::uint8_t>& out) {
    // zlib counts in uInt; stopping at half its range leaves room for the output bound, which is
    // somewhat larger than n.
    if (n > std::numeric_limits<uInt>::max() / 2) return false;
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, windowBits, 8, Z_RLE) != Z_OK) return false;
    bool ok = false;
    try {
        // With room for the worst case, a single deflate call with Z_FINISH can complete the
        // stream.
        out.resize(deflateBound(&z, static_cast<uLong>(n)));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
        if (ok) out.resize(z.total_out);
    } catch (const std::bad_alloc&) {
        // Falls through rather than returning, so that deflateEnd still frees zlib's state.
        ok = false;
    }
    deflateEnd(&z);
    return ok;
}

}  // namespace

bool ZlibRuns(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
    return RunsOf(in, n, 15, out);
}

bool MatchesAtADistancePay(const std::uint8_t* in, std::size_t n) {
    constexpr std::size_t kSampleBytes = std::size_t{16} << 10;
    const std::size_t sample = std::min(n, kSampleBytes);
    std::vector<std::uint8_t> packed;
    // Raw deflate, as libdeflate_deflate_compress writes below, so neither size includes a header
    // or checksum.
    if (!RunsOf(in, sample, -15, packed)) return false;
    const std::size_t runs = packed.size();
    libdeflate_compressor* fastest = libdeflate_alloc_compressor(1);
    if (fastest == nullptr) return false;
    std::size_t matched = 0;
    try {
        // The run-length result is needed only for its size, so its buffer is reused.
        packed.resize(std::max(runs, libdeflate_deflate_compress_bound(fastest, sample)));
        matched = libdeflate_deflate_compress(fastest, in, sample, packed.data(), packed.size());
    } catch (const std::bad_alloc&) {
        matched = 0;
    }
    libdeflate_free_compressor(fastest);
    // Zero stands for a failed attempt and must not pass as a tiny result. With runs at 1000
    // bytes, 899 pays and 900 does not.
    return matched != 0 && matched * 10 < runs * 9;
}

}  // namespace tessoral
