// SPDX-License-Identifier: GPL-3.0-or-later
// Files made to cost far more than they weigh: each is refused before the
// image it claims is allocated (the reason says so), and the real images
// just inside the limits still open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/ImageFormats.h"
#include "image/Raster.h"
#include "support/FormatFiles.h"

namespace tessoral::testing {
namespace {

// `file` with a private ancillary chunk of `padding` bytes after its header.
Bytes Padded(const Bytes& file, std::size_t padding) {
    constexpr std::size_t kHead = 33;  // the signature and the header chunk
    Bytes out(file.size() + padding + 12);
    std::memcpy(out.data(), file.data(), kHead);
    Bytes chunk;
    PngChunk(chunk, "prVt", Bytes(padding, 0x55));
    std::memcpy(out.data() + kHead, chunk.data(), chunk.size());
    std::memcpy(out.data() + kHead + chunk.size(), file.data() + kHead, file.size() - kHead);
    return out;
}

bool Load(DibImage& image, const Bytes& file, std::string* reason) {
    return LoadImageMemory(image, file.data(), file.size(), reason);
}

// Each of these once made the reader take gigabytes (a whole-image
// interlace buffer; a valid image decompressed from a bomb) or decode for
// seconds before it refused or accepted the file.
TEST(HostileFiles, RefusedBeforeTheClaimedImageIsAllocated) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        // 1 MB that inflates to a valid 32767 x 32767 image (1 GB held):
        // denser than any real image of that size.
        {"PNG bomb of 32767 x 32767", PngBomb(32767, 32767)},
        // Other chunks do not make the image data less dense.
        {"the same bomb with 5 MB of another chunk", Padded(PngBomb(32767, 32767), 5 << 20)},
        // 400 KB claiming a 16-bit interlaced colour image whose pixels the
        // file's size allows, with image data that could not hold a row.
        {"interlaced 16-bit PNG, 12000 x 12000", PngClaim(12000, 12000, 16, 2, 1, 400000)},
        {"interlaced 16-bit PNG, 16000 x 16000", PngClaim(16000, 16000, 16, 2, 1, 400000)},
        {"plain 8-bit PNG, 20000 x 20000", PngClaim(20000, 20000, 8, 0, 0, 400000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibImage image;
        std::string reason;
        EXPECT_FALSE(Load(image, c.file, &reason));
        EXPECT_NE(reason.find("far too small"), std::string::npos) << reason;
        EXPECT_FALSE(image.HasBitmap());
    }
}

// Dense images of the sizes real files have still open: a blank 4000 x
// 4000 page compresses a thousand to one.
TEST(HostileFiles, DenseRealSizesStillOpen) {
    const Bytes file = PngBomb(4000, 4000);
    EXPECT_LT(file.size(), 40000u);
    DibImage image;
    std::string reason;
    ASSERT_TRUE(Load(image, file, &reason)) << reason;
    EXPECT_EQ(image.Width, 4000);
    EXPECT_EQ(image.Height, 4000);
    EXPECT_TRUE(HasIdentityGrayRamp(image));
    for (std::size_t i = 0; i < image.Pixels.size(); i += 4099) ASSERT_EQ(image.Pixels.data()[i], 0) << i;
}

}  // namespace
}  // namespace tessoral::testing
