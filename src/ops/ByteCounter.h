// SPDX-License-Identifier: GPL-3.0-or-later
// The counter of byte values behind the histograms (Histogram.cpp) and the
// operations that count the levels and map them in one go (LevelMap.cpp).
// Plain C++, no Qt.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessoral {

// Four tables of 32-bit counters, taking the bytes of each 32-bit word in
// turn: successive bytes go to different tables, so that a run of equal
// bytes does not wait on one counter's increment after another, while the
// tables stay small in the first-level cache beside the bytes streaming
// through it (more tables run slower on random bytes). Each table takes
// one byte in four of a run, and the tables are added up well before a
// counter could reach 2^32.
class ByteCounter {
public:
    ByteCounter() { Reset(); }

    // Counts n bytes at p; n at most kMostAtOnce.
    void Add(const std::uint8_t* p, std::size_t n) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            std::uint32_t w[4];
            std::memcpy(w, p + i, sizeof w);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                ++t_[0][w[k] & 0xFF];
                ++t_[1][(w[k] >> 8) & 0xFF];
                ++t_[2][(w[k] >> 16) & 0xFF];
                ++t_[3][w[k] >> 24];
            }
        }
        for (; i < n; ++i) ++t_[i % kTables][p[i]];
        pending_ += n;
        if (pending_ >= kFlushAt) Flush();
    }

    // Counts rows [begin, end) of `width` bytes, `rowLength` bytes apart.
    void AddRows(const std::uint8_t* data, std::size_t width, std::size_t begin, std::size_t end,
                 std::size_t rowLength) {
        if (rowLength == width) {
            // Rows without fill bytes follow each other: one run, cut into
            // pieces the counter can hold.
            const std::size_t total = width * (end - begin);
            const std::uint8_t* run = data + begin * rowLength;
            for (std::size_t at = 0; at < total; at += kMostAtOnce) Add(run + at, std::min(kMostAtOnce, total - at));
        } else {
            for (std::size_t r = begin; r < end; ++r) Add(data + r * rowLength, width);
        }
    }

    // The counts so far (the counter goes on from them).
    const std::array<std::uint64_t, 256>& Counts() {
        Flush();
        return total_;
    }

    static constexpr std::size_t kMostAtOnce = std::size_t{1} << 28;

private:
    static constexpr int kTables = 4;
    // A table takes at most 1/4 of the bytes since the last flush, plus one
    // piece's tail; pieces are at most kMostAtOnce bytes.
    static constexpr std::size_t kFlushAt = std::size_t{1} << 30;

    void Reset() { std::memset(t_, 0, sizeof t_); }
    void Flush() {
        for (int v = 0; v < 256; ++v) {
            std::uint64_t sum = 0;
            for (int k = 0; k < kTables; ++k) sum += t_[k][v];
            total_[static_cast<std::size_t>(v)] += sum;
        }
        Reset();
        pending_ = 0;
    }

    alignas(64) std::uint32_t t_[kTables][256];
    std::array<std::uint64_t, 256> total_{};
    std::size_t pending_ = 0;
};

}  // namespace tessoral
