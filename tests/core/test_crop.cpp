// SPDX-License-Identifier: GPL-3.0-or-later
// Crop on every kind of image held, against the same picture built directly
// at the cropped size; and the crop row of the operations table.
#include <gtest/gtest.h>

#include <cstring>

#include "operations/Operations.h"
#include "ops/Crop.h"
#include "support/BmpBuilder.h"

namespace tessoral {
namespace {

using namespace tessoral::testing;

// One way of storing a picture: its depth, the size of its header and the length of its table.
// Builder turns it into a file of any size.
struct Kind {
    const char* name;
    unsigned bits;
    std::uint32_t headerSize;
    std::uint32_t tableEntries;  // 0: the default for the depth
};

// The order matters: the later tests take the 8-bit gray kind as kKinds[3].
constexpr Kind kKinds[] = {
    {"1-bit", 1, 40, 0},        {"4-bit palette", 4, 40, 0}, {"8-bit palette of 16", 8, 40, 16},
    {"8-bit gray", 8, 40, 0},   {"24-bit colour", 24, 40, 0}, {"1-bit, core header", 1, 12, 0},
    {"4-bit, 124-byte header", 4, 124, 0}, {"24-bit, core header", 24, 12, 0},
};

// Both the image to crop and the one expected come from here, so they differ only in size and in
// the pixel function. The gray kind is told apart by its name, so renaming it would give it the
// coloured palette.
BmpBuilder Builder(const Kind& kind, int width, int height, PixelFn pixels) {
    BmpBuilder b(width, height, kind.bits);
    b.HeaderSize(kind.headerSize).Pixels(std::move(pixels));
    // The table's length and the header's count are set together, so that the file has 16 entries
    // and says so.
    if (kind.tableEntries != 0) b.TableEntries(kind.tableEntries).ColoursUsed(kind.tableEntries);
    // A palette that is not the gray ramp, so that a lost table shows.
    if (kind.bits != 24 && std::string(kind.name) != "8-bit gray") b.Colours([](std::uint32_t i) { return (i * 37u % 256u) << 16 | (255u - i) << 8 | i; });
    return b;
}

// The fatal check leaves this helper only, so the caller goes on after a failed load; the reason
// is printed with it.
void Load(const Bytes& file, DibImage& image) {
    std::string reason;
    ASSERT_TRUE(image.LoadFromMemory(file.data(), file.size(), &reason)) << reason;
}

// The rectangles cut from a 37 x 23 image: corners, odd offsets at every
// bit phase, single pixels, whole rows and columns, the whole image.
constexpr CropRect kRects[] = {
    {0, 0, 37, 23}, {0, 0, 1, 1},   {36, 22, 1, 1}, {1, 2, 9, 5},   {3, 0, 17, 23}, {5, 7, 32, 16},
    {7, 1, 8, 8},   {2, 11, 33, 1}, {13, 0, 1, 23}, {9, 3, 25, 19}, {0, 22, 37, 1},
};

TEST(Crop, EveryKindEqualsThePictureBuiltAtItsSize) {
    // At 37 pixels a row needs fill bytes at every depth here: 5 bytes become 8 at 1 bit, 19
    // become 20 at 4, 37 become 40 at 8, and 111 become 112 at 24.
    constexpr int kWidth = 37, kHeight = 23;
    for (const Kind& kind : kKinds) {
        const PixelFn pattern = Pattern(kind.bits);
        for (const CropRect& r : kRects) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                         std::to_string(r.w) + " x " + std::to_string(r.h));
            DibImage image;
            // Loaded afresh for each rectangle, because CropImage changes the image it is given.
            Load(Builder(kind, kWidth, kHeight, pattern).Build(), image);
            ASSERT_TRUE(CropImage(image, r));
            // Picture row y counts from the bottom: the rectangle's bottom
            // row is row kHeight - (r.y + r.h) of the whole picture.
            const int bottom = kHeight - (r.y + r.h);
            DibImage expected;
            Load(Builder(kind, r.w, r.h, [&](int x, int y) { return pattern(x + r.x, y + bottom); }).Build(), expected);
            EXPECT_EQ(image.Width, r.w);
            EXPECT_EQ(image.Height, r.h);
            EXPECT_EQ(image.Header, expected.Header);
            EXPECT_EQ(image.ColourTable, expected.ColourTable);
            EXPECT_EQ(image.ColourCount, expected.ColourCount);
            // Fatal, since the comparison after it reads this many bytes from both buffers. That
            // comparison takes in the row ends as well, so fill bytes and unused bits must match
            // those of a picture built at this size.
            ASSERT_EQ(image.Pixels.size(), expected.Pixels.size());
            EXPECT_EQ(std::memcmp(image.Pixels.data(), expected.Pixels.data(), image.Pixels.size()), 0);
        }
    }
}

TEST(Crop, ARectangleNotInsideIsRefusedAndTheImageStays) {
    const Kind kind = kKinds[3];
    const Bytes file = Builder(kind, 20, 10, Pattern(8)).Build();
    // Each rectangle breaks one bound, most of them by a single pixel: 15 + 6 = 21 columns of 20,
    // 1 + 10 = 11 rows of 10, a start at -1, and a start at column 20 when the last is 19.
    const struct {
        CropRect rect;
        const char* problem;
    } cases[] = {
        {{0, 0, 0, 5}, "the rectangle has no pixels"},
        {{0, 0, 5, -1}, "the rectangle has no pixels"},
        {{15, 0, 6, 10}, "the rectangle 15,0 6 x 10 is not inside the image of 20 x 10 pixels"},
        {{0, 1, 20, 10}, "the rectangle 0,1 20 x 10 is not inside the image of 20 x 10 pixels"},
        {{-1, 0, 5, 5}, "the rectangle -1,0 5 x 5 is not inside the image of 20 x 10 pixels"},
        {{20, 0, 1, 1}, "the rectangle 20,0 1 x 1 is not inside the image of 20 x 10 pixels"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CropProblem(c.rect, 20, 10), c.problem);
        DibImage image;
        Load(file, image);
        EXPECT_FALSE(CropImage(image, c.rect));
        DibImage same;
        // The image was changed in place if at all, so the file is loaded again to have something
        // to compare with.
        Load(file, same);
        EXPECT_EQ(image.Header, same.Header);
        EXPECT_EQ(image.Width, 20);
        EXPECT_EQ(std::memcmp(image.Pixels.data(), same.Pixels.data(), same.Pixels.size()), 0);
    }
}

TEST(Crop, TheRowParsesAndRuns) {
    const OperationRow* row = FindOperation("crop");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->offer, Offer::Any);
    EXPECT_EQ(row->menu, "&Geometry");
    Params values;
    // An empty text means that the arguments were accepted; otherwise it is the problem to show.
    ASSERT_EQ(ParseArguments(*row, "x=3,y=2,w=5,h=4", values), "");
    EXPECT_EQ(ToolText(*row, values), "crop:x=3,y=2,w=5,h=4");
    EXPECT_EQ(ParseArguments(*row, "x=3,y=2,w=5", values), "crop needs h (crop:x=X,y=Y,w=W,h=H)");
    // A width of 0 is refused while parsing, as no image is needed to tell. Whether the rectangle
    // lies inside can be told only when the row runs on an image.
    EXPECT_NE(ParseArguments(*row, "x=3,y=2,w=0,h=4", values), "");

    DibImage image;
    Load(Builder(kKinds[3], 20, 10, Pattern(8)).Build(), image);
    // Parsed again because the two refused texts above were given the same values object.
    ASSERT_EQ(ParseArguments(*row, "x=3,y=2,w=5,h=4", values), "");
    row->run(image, values);
    EXPECT_EQ(image.Width, 5);
    EXPECT_EQ(image.Height, 4);
    ASSERT_EQ(ParseArguments(*row, "x=3,y=2,w=5,h=4", values), "");
    // The image is now 5 x 4, so the same rectangle ends at column 3 + 5 = 8 and no longer fits.
    // Running the row reports this by an exception, with the operation's name put before the text
    // of CropProblem.
    try {
        row->run(image, values);
        ADD_FAILURE() << "a rectangle beyond the image ran";
    } catch (const OperationRefused& refused) {
        EXPECT_STREQ(refused.what(), "crop: the rectangle 3,2 5 x 4 is not inside the image of 5 x 4 pixels");
    }
    // The refused run must leave the width from the first crop.
    EXPECT_EQ(image.Width, 5);
}

}  // namespace
}  // namespace tessoral
