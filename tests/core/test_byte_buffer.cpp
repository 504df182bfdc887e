// ByteBuffer: zero bytes of the size asked for, small or large (large ones
// are mappings of their own, aligned for huge pages), handed on by moves;
// copies made on one thread or split over several.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "image/DibImage.h"
#include "image/Parts.h"
#include "ops/Threads.h"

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

// The parts cover the block in order, without gaps or overlaps; parts of
// 2 MiB and more start at 2 MiB boundaries of the block's addresses.
TEST(PartStart, CoversTheBlockInOrder) {
    const auto* aligned = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{64} << 20);
    const struct {
        const std::uint8_t* block;
        std::size_t n;
        int parts;
        bool onBoundaries;
    } cases[] = {
        {aligned, 10, 3, false},
        {aligned, 2, 7, false},
        {aligned, std::size_t{256} << 20, 15, true},
        {aligned + 1078, (std::size_t{256} << 20) + 5, 4, true},
        {aligned + 1078, (std::size_t{3} << 20), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(PartStart(c.block, c.n, 0, c.parts), 0u);
        EXPECT_EQ(PartStart(c.block, c.n, c.parts, c.parts), c.n);
        for (int k = 1; k < c.parts; ++k) {
            const std::size_t at = PartStart(c.block, c.n, k, c.parts);
            EXPECT_LE(PartStart(c.block, c.n, k - 1, c.parts), at);
            const std::size_t even = c.n * static_cast<std::size_t>(k) / static_cast<std::size_t>(c.parts);
            EXPECT_LE(at, even) << k;
            EXPECT_LT(even - at, c.onBoundaries ? kPartAlign : 1u) << k;
            if (c.onBoundaries) {
                EXPECT_EQ((reinterpret_cast<std::uintptr_t>(c.block) + at) % kPartAlign, 0u) << k;
            }
        }
    }
}

}  // namespace
}  // namespace tessoral
