// SPDX-License-Identifier: GPL-3.0-or-later
// How the PNG and TIFF writers pick their deflate coding: zlib's run-length
// matching first (its Z_RLE strategy: each byte a literal or part of a run
// of the byte before, several times faster than the default level and as
// small on filtered image rows that do not repeat), and a general
// deflater as well where matches at a distance would pay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessoral {

// Run-length packing of a strip this much smaller than its bytes means its
// rows repeat: matches at a distance are worth trying.
inline constexpr std::size_t kRepetitive = 8;

// Whether matches at any distance pack the first 16 KiB of in[0 .. n) a
// tenth tighter than run-length matching does (rows that repeat, a
// periodic texture that runs miss): then a general deflater is worth its
// time.
bool MatchesAtADistancePay(const std::uint8_t* in, std::size_t n);

// in[0 .. n) as one zlib stream (header, data, Adler-32) by zlib's
// run-length matching, in `out` (resized to the stream). False when zlib
// fails or memory runs out.
bool ZlibRuns(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out);

}  // namespace tessoral
