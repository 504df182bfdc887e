// SPDX-License-Identifier: GPL-3.0-or-later
// The writers' choice of deflate coding: zlib's run-length matching as one
// zlib stream, and the sample test of whether matches at a distance pay.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/DeflateChoice.h"

namespace tessoral {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Noise(std::size_t n, std::uint32_t seed, unsigned levels = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng() % levels);
    return b;
}

// Every kind of data comes back from zlib's own inflate as it went in,
// empty data included.
TEST(DeflateChoice, RunsMakeAZlibStreamThatReadsBack) {
    Bytes runs;
    for (int r = 0; r < 300; ++r) runs.insert(runs.end(), static_cast<std::size_t>(1 + r % 300), static_cast<std::uint8_t>(r));
    const Bytes cases[] = {Bytes{}, Bytes{42}, Noise(70000, 1), Noise(70000, 2, 3), runs, Bytes(300000, 9)};
    for (const Bytes& in : cases) {
        SCOPED_TRACE(in.size());
        Bytes packed;
        ASSERT_TRUE(ZlibRuns(in.data(), in.size(), packed));
        Bytes back(in.size() + 1);
        uLongf length = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(back.data(), &length, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
        back.resize(length);
        EXPECT_EQ(back, in);
    }
}

// Matches at a distance pay for a texture that repeats every few bytes and
// for repeated rows, not for noise, for runs or for a noisy ramp, which
// run-length matching packs as well.
TEST(DeflateChoice, MatchesAtADistancePayOnlyWhereTheDataRepeats) {
    const Bytes noise = Noise(40000, 5), period = Noise(11, 6);
    Bytes texture, rows, ramp;
    for (std::size_t i = 0; i < 40000; ++i) texture.push_back(period[i % period.size()]);
    for (int r = 0; r < 40; ++r) rows.insert(rows.end(), noise.begin(), noise.begin() + 1000);
    std::mt19937 rng(8);
    for (std::size_t i = 0; i < 40000; ++i) ramp.push_back(static_cast<std::uint8_t>(i / 32 + rng() % 16));
    EXPECT_TRUE(MatchesAtADistancePay(texture.data(), texture.size()));
    EXPECT_TRUE(MatchesAtADistancePay(rows.data(), rows.size()));
    EXPECT_FALSE(MatchesAtADistancePay(noise.data(), noise.size()));
    EXPECT_FALSE(MatchesAtADistancePay(ramp.data(), ramp.size()));
    const Bytes runs(40000, 3);
    EXPECT_FALSE(MatchesAtADistancePay(runs.data(), runs.size()));
}

}  // namespace
}  // namespace tessoral
