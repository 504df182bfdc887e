// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing the image at every zoom into a 32-bit target, compared with the
// plain per-pixel rule in both vector forms: solid squares when enlarged,
// the grid and the values at the largest zooms, block averages when
// reduced, nothing written outside the area asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FormTest.h"
#include "document/Document.h"
#include "ops/LevelMap.h"
#include "support/BmpBuilder.h"
#include "view/Render.h"
#include "view/ViewModel.h"

namespace tessoral::testing {
namespace {

// Fills the targets before drawing. Its top byte is 0x12, while an averaged pixel carries 0xFF
// there, so an untouched word cannot pass for an average.
constexpr std::uint32_t kSentinel = 0x12345678u;

struct Kind {
    const char* name;
    unsigned bits;
    // Goes to the builder as the number of colours used. In a BMP header 0 stands for the full
    // table of the bit depth. With 40, many of the 8-bit indices that Make writes lie beyond the
    // table.
    std::uint32_t coloursUsed;
    // When set, Make leaves the builder's own colours in place instead of giving it a table.
    bool grayRamp;
};

const Kind kKinds[] = {
    {"GrayRamp8", 8, 0, true}, {"Palette8", 8, 0, false}, {"Short8", 8, 40, false},
    {"Bits4", 4, 0, false},    {"Bits1", 1, 0, false},    {"Bits24", 24, 0, false},
};

// Builds a bitmap in memory and loads it through the normal loader. The pixels depend on nothing
// but the position and the bit depth, so a failing pixel can be reproduced.
std::unique_ptr<DibImage> Make(const Kind& k, int w, int h) {
    BmpBuilder b(w, h, k.bits);
    b.ColoursUsed(k.coloursUsed);
    // The multiplication wraps in 32 bits and the mask keeps 24, which scatters neighbouring
    // indices over unlike colours: index 0 gives 0 and index 1 gives 0x3779B1. A pixel drawn with
    // a wrong index is then likely to show.
    if (!k.grayRamp) b.Colours([](std::uint32_t i) { return (i * 0x9E3779B1u) & 0xFFFFFFu; });
    b.Pixels([bits = k.bits](int x, int y) -> std::uint32_t {
        const auto v = static_cast<std::uint32_t>(x * 37 + y * 91 + (x ^ y));
        if (bits == 24) return (v * 0x9E3779B1u) & 0xFFFFFFu;
        // Keeps the low bits that fit the depth, for instance 0 to 15 at 4 bits. The 24-bit case
        // has returned already.
        return v & ((1u << bits) - 1);
    });
    const Bytes bytes = b.Build();
    auto image = std::make_unique<DibImage>();
    // A fatal assertion cannot be used in a function that returns a value, so a failed load is
    // recorded and the caller still gets the image.
    EXPECT_TRUE(image->LoadFromMemory(bytes.data(), bytes.size()));
    return image;
}

// The plain rule for drawn pixel (x, y) at `style`.
std::uint32_t Reference(const DibImage& image, const RenderStyle& style, int x, int y) {
    // A reduction averages the block of den x den source pixels behind the drawn pixel, each
    // channel on its own.
    if (style.scale.den > 1) {
        const int d = style.scale.den;
        std::uint32_t sum[3] = {0, 0, 0};
        std::uint32_t n = 0;
        // Blocks at the right and bottom edges are cut to the pixels that exist. At 1/16 a 37x21
        // image is drawn 3x2, and its last pixel averages columns 32 to 36 and rows 16 to 20, so n
        // is 25 and not 256. The drawn position has to lie inside the drawn extent, or n stays 0
        // and the division below fails.
        for (int sy = y * d; sy < std::min<int>(image.Height, y * d + d); ++sy) {
            for (int sx = x * d; sx < std::min<int>(image.Width, x * d + d); ++sx) {
                const std::uint32_t c = DisplayedColour(image, sx, sy);
                sum[0] += (c >> 16) & 0xFF;
                sum[1] += (c >> 8) & 0xFF;
                sum[2] += c & 0xFF;
                ++n;
            }
        }
        // Adding n / 2 before the division rounds to the nearest level, with halves going up: a
        // sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
        return 0xFF000000u | (((sum[0] + n / 2) / n) << 16) | (((sum[1] + n / 2) / n) << 8) | ((sum[2] + n / 2) / n);
    }
    const int n = style.scale.num;
    const std::uint32_t colour = DisplayedColour(image, x / n, y / n);
    // The grid takes the first gridLine columns and rows of a square, so it lies on the left and
    // top edges. At 16x with a line of 1, x = 16 is the grid of source column 1 and x = 17 is its
    // colour. A gridLine of 0 matches nothing. The values are not modelled here, so callers have
    // to switch them off.
    if (x % n < style.gridLine || y % n < style.gridLine) return GridColour(colour);
    return colour;
}

// One vector form at one thread count, with the target written plainly
// or, from the first byte, by streaming stores.
struct RenderSetting {
    cpu::VectorForm form;
    int threads;
    bool streamed;
};

// Runs each test once per setting. The form, the thread count and the stream threshold are set
// through functions outside the fixture, so SetUp applies them, TearDown puts the threshold back
// and leaves the rest to the base class, and Plainly changes form and threshold for a single
// drawing.
class RenderEveryForm : public FormFixture, public ::testing::WithParamInterface<RenderSetting> {
protected:
    void SetUp() override {
        // The skip returns from SetUp, and the test body does not run on a processor without the
        // form.
        if (!Force(GetParam().form, GetParam().threads)) GTEST_SKIP() << "the processor lacks this form";
        // A threshold of 1 sends even the smallest drawing through the streaming stores. These
        // small images might otherwise stay below the usual threshold.
        SetStreamThreshold(GetParam().streamed ? 1 : kStreamFrom);
    }
    void TearDown() override {
        // The threshold outlives the fixture object, so without this a streamed setting would
        // carry over into later tests.
        SetStreamThreshold(kStreamFrom);
        FormFixture::TearDown();
    }
    // Runs `draw` in the scalar form with plain stores, then returns to
    // this test's setting.
    template <typename Draw>
    static void Plainly(Draw draw) {
        // A failed assertion here leaves this function but not the calling test, which goes on
        // after the call. The thread count stays as it is.
        ASSERT_TRUE(cpu::SetVectorForm(cpu::VectorForm::Scalar));
        SetStreamThreshold(kStreamFrom);
        draw();
        ASSERT_TRUE(cpu::SetVectorForm(GetParam().form));
        SetStreamThreshold(GetParam().streamed ? 1 : kStreamFrom);
    }
};

// Compares each drawn pixel with Reference for each kind of image and each zoom step, with the
// spare words at the row ends checked as well.
TEST_P(RenderEveryForm, EveryZoomFollowsThePlainRule) {
    for (const Kind& kind : kKinds) {
        const auto held = Make(kind, 37, 21);
        const DibImage& image = *held;
        for (int step = 0; step <= kLastStep; ++step) {
            RenderStyle style;
            ASSERT_TRUE(DeviceStyle(kZoomSteps[static_cast<std::size_t>(step)], 1, &style));
            style.values = false;  // the values are checked on their own below
            // The extent is rounded up, so a partial last block still gets a drawn pixel: 37
            // columns at 1/2 are 19 drawn ones.
            const int dw = static_cast<int>(DrawnExtent(37, style.scale));
            const int dh = static_cast<int>(DrawnExtent(21, style.scale));
            // The whole drawn image, and an area with odd edges inside it.
            const PixelRect areas[] = {{0, 0, dw, dh}, {dw / 3 + 1, dh / 4 + 1, dw / 2, dh / 2}};
            for (const PixelRect& area : areas) {
                if (area.Empty()) continue;
                const std::size_t stride = static_cast<std::size_t>(area.width) + 5;
                std::vector<std::uint32_t> out(stride * static_cast<std::size_t>(area.height), kSentinel);
                RenderImage(image, 37, 21, area, style, out.data(), stride);
                for (int r = 0; r < area.height; ++r) {
                    for (int c = 0; c < area.width; ++c) {
                        ASSERT_EQ(out[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c)],
                                  Reference(image, style, area.x + c, area.y + r))
                            << kind.name << " at " << ScaleText(style.scale) << ", drawn pixel " << area.x + c << ","
                            << area.y + r;
                    }
                    // Five words lie between the end of one row and the start of the next. A
                    // vector loop that finishes a row with a full-width store would overwrite
                    // them.
                    for (std::size_t c = static_cast<std::size_t>(area.width); c < stride; ++c) {
                        ASSERT_EQ(out[static_cast<std::size_t>(r) * stride + c], kSentinel) << kind.name;
                    }
                }
            }
        }
    }
}

// Drawn through a table of levels, an 8-bit image shows at every zoom (the
// grid, the values, the reductions' averages with their partial blocks)
// what the image with its levels mapped through the table shows; other
// images ignore the table.
TEST_P(RenderEveryForm, ThroughATableAsTheMappedImage) {
    LevelTable table{};
    // Since 73 is odd, the mapping is one to one modulo 256: 0 goes to 29 and 1 to 102. Distinct
    // levels stay distinct, so a wrong lookup is not hidden by two levels sharing a result.
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v * 73 + 29) % 256);
    for (const Kind& kind : kKinds) {
        const auto held = Make(kind, 37, 21);
        const DibImage& image = *held;
        DibImage mapped;
        ASSERT_TRUE(CopyImage(image, mapped));
        // For the other depths the copy stays unmapped, so the comparison below demands that a
        // table passed with them changes nothing.
        if (kind.bits == 8) MapLevels(mapped, table);
        std::vector<RenderStyle> styles;
        for (int step = 0; step <= kLastStep; ++step) {
            RenderStyle style;
            ASSERT_TRUE(DeviceStyle(kZoomSteps[static_cast<std::size_t>(step)], 1, &style));
            styles.push_back(style);
        }
        // A block of 32x32 can sum to 1024 * 255 = 261120 and the part of it inside this image to
        // 672 * 255 = 171360, both above 65535. At 1/16 the most is 256 * 255 = 65280, which still
        // fits, so the zoom steps alone would not reach this case.
        styles.push_back({{1, 32}, 0, false});  // a block sum beyond 16 bits
        for (RenderStyle style : styles) {
            const int dw = static_cast<int>(DrawnExtent(37, style.scale));
            const int dh = static_cast<int>(DrawnExtent(21, style.scale));
            const PixelRect area{0, 0, dw, dh};
            const std::size_t stride = static_cast<std::size_t>(dw);
            std::vector<std::uint32_t> want(stride * static_cast<std::size_t>(dh), kSentinel);
            std::vector<std::uint32_t> got(want.size(), kSentinel);
            RenderImage(mapped, 37, 21, area, style, want.data(), stride);
            // Set after the first drawing, because the mapped image already has the table in its
            // pixels and would otherwise go through it twice.
            style.levels = &table;
            RenderImage(image, 37, 21, area, style, got.data(), stride);
            ASSERT_EQ(got, want) << kind.name << " at " << ScaleText(style.scale) << (style.values ? " values" : "");
        }
    }
}

// The reductions through a table on rows long enough for the table's
// vector loops, drawn from an area that starts inside the image: what the
// mapped image shows.
TEST_P(RenderEveryForm, ReductionsThroughATableOnWideRowsAsTheMappedImage) {
    LevelTable table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v * 151 + 7) % 256);
    // None of the divisors below divides 611 or 53, so each reduction ends in a partial block in
    // both directions.
    constexpr int kW = 611;
    constexpr int kH = 53;
    const auto held = Make(kKinds[0], kW, kH);
    const DibImage& image = *held;
    DibImage mapped;
    ASSERT_TRUE(CopyImage(image, mapped));
    MapLevels(mapped, table);
    // The zoom steps hold no 1/3, so a divisor that is not a power of two is tested here by
    // building the style directly.
    for (const int d : {2, 3, 4, 8, 16}) {
        RenderStyle style{{1, d}, 0, false};
        const int dw = static_cast<int>(DrawnExtent(kW, style.scale));
        const int dh = static_cast<int>(DrawnExtent(kH, style.scale));
        // The second area starts at drawn column 3 and row 1, which at 1/16 is source column 48
        // and row 16. Its rows therefore begin away from the start of the pixel data.
        for (const PixelRect area : {PixelRect{0, 0, dw, dh}, PixelRect{3, 1, dw - 3, dh - 1}}) {
            const std::size_t stride = static_cast<std::size_t>(area.width);
            std::vector<std::uint32_t> want(stride * static_cast<std::size_t>(area.height), kSentinel);
            std::vector<std::uint32_t> got(want.size(), kSentinel);
            // The style is shared by both areas, so the table left by the previous one has to be
            // removed before the mapped image is drawn.
            style.levels = nullptr;
            RenderImage(mapped, kW, kH, area, style, want.data(), stride);
            style.levels = &table;
            RenderImage(image, kW, kH, area, style, got.data(), stride);
            ASSERT_EQ(got, want) << "1/" << d << " from column " << area.x;
        }
    }
}

// Long rows through the vector loops, at natural size, every start.
TEST_P(RenderEveryForm, NaturalSizeRowsOfEveryLengthAndStart) {
    for (const Kind& kind : {kKinds[0], kKinds[1]}) {
        const auto held = Make(kind, 203, 3);
        const DibImage& image = *held;
        for (int x = 0; x < 40; ++x) {
            // Start and length change together: x = 5 gives 203 - 5 - 5 = 193 columns, ending at
            // 198. This moves both the alignment of the source and the remainder left after the
            // last full vector. Row 0 is skipped, so the source row offset counts too.
            const PixelRect area{x, 1, 203 - x - (x % 7), 2};
            std::vector<std::uint32_t> out(static_cast<std::size_t>(203 * 2), kSentinel);
            RenderImage(image, 203, 3, area, {{1, 1}, 0, false}, out.data(), 203);
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < 203; ++c) {
                    // Columns beyond the area have to keep the filler, since the target's stride
                    // stays 203 while the area gets narrower.
                    const std::uint32_t want = c < area.width ? DisplayedColour(image, x + c, 1 + r) : kSentinel;
                    ASSERT_EQ(out[static_cast<std::size_t>(r * 203 + c)], want) << kind.name << " start " << x;
                }
            }
        }
    }
}

// The kept reduced image (made by bands of rows side by side when there are
// threads) draws what the image itself would, until the pixels change and
// it is cleared.
TEST_P(RenderEveryForm, ReducedCacheDrawsWhatTheImageWould) {
    for (const Kind& kind : kKinds) {
        auto held = Make(kind, 203, 77);
        DibImage& image = *held;
        // One cache serves all four reductions without being cleared between them, so it has to
        // notice a new den and not answer from the picture it kept for the previous one.
        ReducedCache cache;
        for (const int den : {2, 4, 8, 16}) {
            const int dw = static_cast<int>(DrawnExtent(203, {1, den}));
            const int dh = static_cast<int>(DrawnExtent(77, {1, den}));
            // The last area is the bottom-right drawn pixel alone. At 1/16 the image is drawn
            // 13x5, and that pixel averages a block of just 11 columns and 13 rows.
            const PixelRect areas[] = {{0, 0, dw, dh}, {1, 1, dw - 1, dh - 1}, {dw - 1, dh - 1, 1, 1}};
            for (const PixelRect& area : areas) {
                const std::size_t stride = static_cast<std::size_t>(area.width) + 2;
                std::vector<std::uint32_t> want(stride * static_cast<std::size_t>(area.height), kSentinel);
                std::vector<std::uint32_t> got = want;
                RenderImage(image, 203, 77, area, {{1, den}, 0, false}, want.data(), stride);
                // A false return means the cache did not draw, so there is nothing to compare.
                if (!cache.Render(image, 203, 77, area, den, got.data(), stride)) continue;  // too large to keep
                ASSERT_EQ(got, want) << kind.name << " at 1/" << den;
            }
        }
        // A change of the pixels shows once the cache is cleared.
        const PixelRect all{0, 0, 51, 20};
        std::vector<std::uint32_t> before(51 * 20);
        if (!cache.Render(image, 203, 77, all, 4, before.data(), 51)) continue;
        // Writes to the pixels directly, which the cache is not told about. The Clear that follows
        // is what makes it build its picture anew.
        std::memset(image.Pixels.data(), 0xFF, image.Pixels.size());
        cache.Clear();
        std::vector<std::uint32_t> after(51 * 20);
        // The same size was accepted just before, so a refusal here would be an error and not a
        // reason to skip.
        ASSERT_TRUE(cache.Render(image, 203, 77, all, 4, after.data(), 51));
        std::vector<std::uint32_t> want(51 * 20);
        RenderImage(image, 203, 77, all, {{1, 4}, 0, false}, want.data(), 51);
        EXPECT_EQ(after, want) << kind.name;
        // Shows that the new pixels look different at all. Without this a stale picture could pass
        // for a fresh one.
        EXPECT_NE(after, before) << kind.name;
    }
}

// Any area, at any offset, into a target at any word alignment, shows the
// same pixels as the whole drawn image made in the scalar form: the values
// included, also at the zooms of high-density screens, where the squares
// and their text are larger.
TEST_P(RenderEveryForm, AnyAreaShowsWhatThePlainFormDraws) {
    struct Zoom {
        Scale zoom;
        // Device pixels per logical pixel, which DeviceStyle combines with the zoom.
        int ratio;
    };
    const Zoom zooms[] = {{{1, 16}, 1}, {{1, 4}, 1}, {{1, 2}, 1}, {{1, 1}, 1},  {{2, 1}, 1},  {{3, 1}, 1},
                          {{6, 1}, 1},  {{16, 1}, 1}, {{24, 1}, 1}, {{32, 1}, 1}, {{24, 1}, 2}, {{32, 1}, 3}};
    for (const Kind& kind : {kKinds[0], kKinds[1], kKinds[3], kKinds[5]}) {
        const auto held = Make(kind, 6, 5);
        const DibImage& image = *held;
        for (const Zoom& z : zooms) {
            RenderStyle style;
            ASSERT_TRUE(DeviceStyle(z.zoom, z.ratio, &style));
            const int dw = static_cast<int>(DrawnExtent(6, style.scale));
            const int dh = static_cast<int>(DrawnExtent(5, style.scale));
            std::vector<std::uint32_t> whole(static_cast<std::size_t>(dw * dh));
            // The reference is drawn once for the whole image in the scalar form with plain
            // stores. The setting under test is back in force before the areas are drawn.
            Plainly([&] { RenderImage(image, 6, 5, {0, 0, dw, dh}, style, whole.data(), static_cast<std::size_t>(dw)); });
            const PixelRect areas[] = {{0, 0, dw, dh},
                                       {1, 0, dw - 1, dh},
                                       {dw / 3 + 1, dh / 5 + 2, dw / 2 + 3, dh / 3},
                                       {dw - 1, 0, 1, dh},
                                       {dw / 2, dh / 2, dw - dw / 2, 1}};
            for (const PixelRect& area : areas) {
                // At small scales some of the computed areas are empty or leave the drawn image.
                // At 1x the image is 6x5 and the third area starts at column 3 with a width of 6,
                // so it would end at 9 and is skipped.
                if (area.Empty() || area.x + area.width > dw || area.y + area.height > dh) continue;
                // Shifts the target by 0, 4 or 8 bytes, so rows start at different places within a
                // vector. Aligned and streaming stores need a separate start for such rows, and
                // the words before the target show whether that start reaches too far back.
                for (std::size_t skew = 0; skew < 3; ++skew) {
                    const std::size_t stride = static_cast<std::size_t>(area.width) + 3;
                    std::vector<std::uint32_t> out(skew + stride * static_cast<std::size_t>(area.height), kSentinel);
                    RenderImage(image, 6, 5, area, style, out.data() + skew, stride);
                    for (std::size_t c = 0; c < skew; ++c) ASSERT_EQ(out[c], kSentinel);
                    for (int r = 0; r < area.height; ++r) {
                        const std::uint32_t* got = out.data() + skew + static_cast<std::size_t>(r) * stride;
                        for (int c = 0; c < area.width; ++c) {
                            // The area's position is added back to find the pixel in the whole
                            // picture. Grid lines and value text must therefore stay fixed to the
                            // image and not to the corner of the area.
                            ASSERT_EQ(got[c], whole[static_cast<std::size_t>((area.y + r) * dw + area.x + c)])
                                << kind.name << " at " << ScaleText(z.zoom) << " ratio " << z.ratio << ", area at "
                                << area.x << "," << area.y << ", pixel " << area.x + c << "," << area.y + r;
                        }
                        for (std::size_t c = static_cast<std::size_t>(area.width); c < stride; ++c) {
                            ASSERT_EQ(got[c], kSentinel) << kind.name << " at " << ScaleText(z.zoom);
                        }
                    }
                }
            }
        }
    }
}

std::string RenderSettingName(const ::testing::TestParamInfo<RenderSetting>& info) {
    const Setting setting{info.param.form, info.param.threads};
    // Two pairs of settings differ in nothing but the streaming flag, which SettingName is not
    // given. The suffix tells them apart, as GoogleTest needs unique test names.
    return SettingName({setting, info.index}) + (info.param.streamed ? "_Streamed" : "_Plain");
}

INSTANTIATE_TEST_SUITE_P(Forms, RenderEveryForm,
                         ::testing::Values(RenderSetting{cpu::VectorForm::Scalar, 1, false},
                                           RenderSetting{cpu::VectorForm::Baseline, 1, false},
                                           RenderSetting{cpu::VectorForm::Baseline, 1, true},
                                           RenderSetting{cpu::VectorForm::Baseline, 7, true},
                                           RenderSetting{cpu::VectorForm::Avx2, 1, false},
                                           RenderSetting{cpu::VectorForm::Avx2, 1, true},
                                           RenderSetting{cpu::VectorForm::Avx2, 2, false}),
                         RenderSettingName);

// The zoom is multiplied by the ratio and reduced: 1/8 at ratio 2 becomes 1/4, and 1/2 at ratio 4
// becomes 2/1. 1/16 at ratio 3 would be 3/16, neither a whole enlargement nor one over a whole
// number, and is refused. Grid and values go by the zoom and not by the device scale: 16x at ratio
// 2 has squares of 32 pixels but shows no values, and its grid line is 2 wide.
TEST(Render, DeviceStyles) {
    struct Case {
        Scale zoom;
        int ratio;
        bool ok;
        RenderStyle want;
    };
    const Case cases[] = {
        {{1, 1}, 1, true, {{1, 1}, 0, false}},   {{3, 1}, 2, true, {{6, 1}, 0, false}},
        {{12, 1}, 1, true, {{12, 1}, 0, false}}, {{16, 1}, 1, true, {{16, 1}, 1, false}},
        {{16, 1}, 2, true, {{32, 1}, 2, false}}, {{24, 1}, 1, true, {{24, 1}, 1, true}},
        {{1, 2}, 2, true, {{1, 1}, 0, false}},   {{1, 8}, 2, true, {{1, 4}, 0, false}},
        {{1, 2}, 4, true, {{2, 1}, 0, false}},   {{1, 16}, 3, false, {}},
    };
    for (const Case& c : cases) {
        RenderStyle got;
        ASSERT_EQ(DeviceStyle(c.zoom, c.ratio, &got), c.ok) << ScaleText(c.zoom) << " ratio " << c.ratio;
        // After a refusal the content of the style is left unchecked.
        if (c.ok) {
            EXPECT_EQ(got, c.want) << ScaleText(c.zoom) << " ratio " << c.ratio;
        }
    }
}

TEST(Render, GridAndValuesStandOutOnEveryGrayLevel) {
    for (std::uint32_t v = 0; v < 256; ++v) {
        const std::uint32_t c = 0xFF000000u | (v * 0x010101u);
        const auto level = [](std::uint32_t x) { return static_cast<int>(x & 0xFF); };
        // At level 127 black is 127 away and white 128, and at 128 it is the other way round. An
        // ink of pure black or white therefore meets this bound even if the switch between them
        // falls on either side of the middle.
        EXPECT_GE(std::abs(level(ValueColour(c)) - static_cast<int>(v)), 127) << v;
        EXPECT_GE(std::abs(level(GridColour(c)) - static_cast<int>(v)), 40) << v;
    }
}

// At 24x and 32x each square holds its value in ink of its own colour:
// the ink of two squares with the same value is the same pattern, of
// different values a different one, and everything else in a square is
// the pixel's colour or the grid.
TEST(Render, EachSquareShowsItsValue) {
    for (const Kind& kind : {kKinds[0], kKinds[5]}) {
        const auto held = Make(kind, 9, 7);
        const DibImage& image = *held;
        for (const int zoom : {24, 32}) {
            RenderStyle style;
            ASSERT_TRUE(DeviceStyle({zoom, 1}, 1, &style));
            ASSERT_TRUE(style.values);
            const int dw = 9 * zoom;
            const int dh = 7 * zoom;
            std::vector<std::uint32_t> out(static_cast<std::size_t>(dw * dh), kSentinel);
            RenderImage(image, 9, 7, {0, 0, dw, dh}, style, out.data(), static_cast<std::size_t>(dw));
            std::map<std::uint32_t, std::set<int>> inkByValue;
            for (int sy = 0; sy < 7; ++sy) {
                for (int sx = 0; sx < 9; ++sx) {
                    const std::uint32_t colour = DisplayedColour(image, sx, sy);
                    // Squares are grouped by what their text should say: the colour for 24-bit
                    // pixels and the index for the others.
                    const std::uint32_t key = kind.bits == 24 ? colour : static_cast<std::uint32_t>(PixelIndex(image, sx, sy));
                    std::set<int> ink;
                    for (int y = 0; y < zoom; ++y) {
                        for (int x = 0; x < zoom; ++x) {
                            const std::uint32_t got =
                                out[static_cast<std::size_t>((sy * zoom + y) * dw + sx * zoom + x)];
                            if (x < style.gridLine || y < style.gridLine) {
                                ASSERT_EQ(got, GridColour(colour));
                            } else if (got != colour) {
                                // A pixel that is neither grid nor the square's colour has to be
                                // exactly the ink colour, so blended edges on the digits would
                                // fail.
                                ASSERT_EQ(got, ValueColour(colour)) << kind.name << " square " << sx << "," << sy;
                                // The position is kept relative to the square, so patterns from
                                // different squares can be compared: column 5 of row 3 at 24x is 3
                                // * 24 + 5 = 77.
                                ink.insert(y * zoom + x);
                            }
                        }
                    }
                    // Without a minimum, squares with no text at all would agree with each other
                    // and pass the comparison below.
                    ASSERT_GE(ink.size(), 10u) << kind.name << " square " << sx << "," << sy;
                    // The first square with a value supplies the pattern, and later squares with
                    // the same value are compared with it.
                    auto [it, fresh] = inkByValue.emplace(key, ink);
                    if (!fresh) {
                        EXPECT_EQ(it->second, ink);
                    }
                }
            }
            std::set<std::set<int>> patterns;
            for (const auto& [value, ink] : inkByValue) patterns.insert(ink);
            // The set merges equal patterns, so it is smaller than the map as soon as two values
            // share one.
            EXPECT_EQ(patterns.size(), inkByValue.size()) << kind.name << ": two values look alike at " << zoom << "x";
        }
    }
}

}  // namespace
}  // namespace tessoral::testing
