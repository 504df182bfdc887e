// SPDX-License-Identifier: GPL-3.0-or-later
// ByteBuffer: zero bytes of the size asked for, small or large (large ones
// are mappings of their own, aligned for huge pages), handed on by moves;
// copies made on one thread or split over several.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "image/DibImage.h"
#include "parallel/Threads.h"

namespace tessoral {
namespace {

TEST(ByteBuffer, GivesZeroBytesOfEverySize) {
    const std::size_t huge = ByteBuffer::kHugeBufferSize;
    for (std::size_t size : {std::size_t{1}, std::size_t{4097}, huge - 1, huge, huge + 12345}) {
        ByteBuffer b;
        ASSERT_TRUE(b.Allocate(size)) << size;
        ASSERT_EQ(b.size(), size);
        ASSERT_NE(b.data(), nullptr);
        for (std::size_t i : {std::size_t{0}, size / 2, size - 1}) EXPECT_EQ(b.data()[i], 0) << size << " at " << i;
        std::memset(b.data(), 0xA5, size);  // every byte is there to be written
        EXPECT_EQ(b.data()[size - 1], 0xA5);
        if (size >= huge) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % (std::uintptr_t{2} << 20), 0u) << size;
        }
    }
}

TEST(ByteBuffer, MovesHandOverTheBytesAndClearFreesThem) {
    for (std::size_t size : {std::size_t{100}, ByteBuffer::kHugeBufferSize}) {
        ByteBuffer a;
        ASSERT_TRUE(a.Allocate(size));
        a.data()[size - 1] = 7;
        ByteBuffer b(std::move(a));
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(b.data()[size - 1], 7);
        ByteBuffer c;
        ASSERT_TRUE(c.Allocate(3));
        c = std::move(b);
        EXPECT_EQ(c.size(), size);
        EXPECT_EQ(c.data()[size - 1], 7);
        // A new allocation replaces the old bytes with zeros.
        ASSERT_TRUE(c.Allocate(size));
        EXPECT_EQ(c.data()[size - 1], 0);
        c.Clear();
        EXPECT_TRUE(c.empty());
        EXPECT_EQ(c.data(), nullptr);
    }
}

// The copy is byte for byte at every thread count (parts of uneven sizes,
// down to a byte each, and beyond the huge-page size parts that start on
// its boundaries), from a source at an odd address.
class CopySplit : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { threads::Override(GetParam(), true); }
    void TearDown() override { threads::Override(0, false); }
};

TEST_P(CopySplit, CopiesEveryByte) {
    const std::size_t huge = ByteBuffer::kHugeBufferSize;
    std::vector<std::uint8_t> source(huge * 2 + 3);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{100003}, huge * 2 + 1}) {
        ByteBuffer b;
        ASSERT_TRUE(b.AllocateCopy(source.data() + 1, size)) << size;
        ASSERT_EQ(b.size(), size);
        EXPECT_TRUE(size == 0 || std::memcmp(b.data(), source.data() + 1, size) == 0) << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, CopySplit, ::testing::Values(1, 2, 7));

}  // namespace
}  // namespace tessoral
