// SPDX-License-Identifier: GPL-3.0-or-later
// The intensity tables against levels worked out by hand: stretch and its
// saturated range, log, power law, piecewise stretch, thresholds fixed and
// automatic, equalization in both forms, matching; and the rows that run
// them: their conflicts of parameters and their refusals.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/DibImage.h"
#include "operations/Operations.h"
#include "ops/Intensity.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

using Levels = std::vector<std::pair<int, int>>;  // (v, its new level)

void ExpectLevels(const LevelTable& table, const Levels& levels) {
    for (const auto& [v, want] : levels) EXPECT_EQ(table[static_cast<std::size_t>(v)], want) << "v = " << v;
}

LevelCounts CountsOf(const std::map<int, std::uint64_t>& counts) {
    LevelCounts c{};
    for (const auto& [v, n] : counts) c[static_cast<std::size_t>(v)] = n;
    return c;
}

TEST(IntensityTables, StretchLogGammaPiecewiseAndThreshold) {
    struct Case {
        const char* what;
        LevelTable table;
        Levels levels;
    };
    const Case cases[] = {
        // (v - 50) * 255 / 50: 127.5 rounds up.
        {"stretch 50..100", StretchLevels(50, 100), {{0, 0}, {49, 0}, {50, 0}, {60, 51}, {75, 128}, {100, 255}, {101, 255}}},
        {"stretch 0..255 is the identity", StretchLevels(0, 255), {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {"stretch of one level", StretchLevels(100, 100), {{99, 0}, {100, 100}, {101, 255}}},
        // c = 255 / (8 ln 2): ln 2 gives 31.875, ln 4 63.75, ln 64 191.25.
        {"log default", LogLevels(DefaultLogScale()), {{0, 0}, {1, 32}, {3, 64}, {63, 191}, {255, 255}}},
        {"log c=10", LogLevels(10), {{0, 0}, {9, 23}, {99, 46}, {255, 55}}},
        {"log beyond 255", LogLevels(100), {{11, 248}, {12, 255}, {255, 255}}},
        // 255 sqrt(64 / 255) = sqrt(16320) = 127.75; 128^2 / 255 = 64.25.
        {"gamma 0.5", GammaLevels(0.5, 1), {{0, 0}, {64, 128}, {255, 255}}},
        {"gamma 2", GammaLevels(2, 1), {{51, 10}, {128, 64}, {255, 255}}},
        {"gamma 1, c 2", GammaLevels(1, 2), {{100, 200}, {127, 254}, {128, 255}, {200, 255}}},
        {"gamma 1, c 0.5", GammaLevels(1, 0.5), {{100, 50}, {255, 128}}},
        // 32 / 64 = 0.5 rounds up; 32 + 192 * 36 / 128 = 86; 224 + 31 * 8 / 63 = 227.94.
        {"piecewise default", PiecewiseLevels(64, 32, 192, 224),
         {{0, 0}, {1, 1}, {32, 16}, {64, 32}, {100, 86}, {128, 128}, {192, 224}, {200, 228}, {255, 255}}},
        {"piecewise as a threshold", PiecewiseLevels(100, 0, 100, 255), {{0, 0}, {100, 0}, {101, 255}, {255, 255}}},
        {"piecewise from r1 = 0 to r2 = 255", PiecewiseLevels(0, 50, 255, 200), {{0, 50}, {51, 80}, {255, 200}}},
        {"piecewise falling", PiecewiseLevels(30, 200, 220, 20), {{0, 0}, {30, 200}, {125, 110}, {220, 20}, {255, 255}}},
        {"threshold 99", ThresholdLevels(99), {{0, 0}, {99, 0}, {100, 255}, {255, 255}}},
        {"threshold 0", ThresholdLevels(0), {{0, 0}, {1, 255}}},
        {"threshold 255", ThresholdLevels(255), {{0, 0}, {255, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLevels(c.table, c.levels);
    }
}

TEST(IntensityTables, SaturatedRangeCountsFromEachEnd) {
    // 100 pixels: 5 at 10, 90 at 20, 5 at 30.
    const LevelCounts counts = CountsOf({{10, 5}, {20, 90}, {30, 5}});
    struct Case {
        double percent;
        int low, high;
    };
    for (const Case& c : {Case{0, 10, 30}, Case{4.99, 10, 30}, Case{5, 20, 20}, Case{49.99, 20, 20}}) {
        int low = -1, high = -1;
        ASSERT_TRUE(SaturatedRange(counts, c.percent, low, high));
        EXPECT_EQ(low, c.low) << c.percent;
        EXPECT_EQ(high, c.high) << c.percent;
    }
    int low = 0, high = 0;
    EXPECT_FALSE(SaturatedRange(LevelCounts{}, 1, low, high));
}

// Each method's level on small histograms; the two-level and one-level
// cases worked out by hand, the bimodal one as scikit-image gives it
// (threshold_li 4.59, threshold_mean 4.698: the level below).
TEST(AutoThreshold, EveryMethodOnSmallHistograms) {
    struct Case {
        const char* what;
        std::map<int, std::uint64_t> counts;
        // otsu, isodata, li, mean, minimum, triangle, yen; -1: refused
        std::vector<int> levels;
    };
    const Case cases[] = {
        // Every split between 10 and 200 has the same variance: the first.
        // ISODATA: the means are 10 and 200 for every t, and 105 is their
        // midpoint. Mean 230 / 4. Triangle: the line from the peak at 10 to
        // 200 lies farthest above level 11.
        {"two levels 10 (3), 200 (1)", {{10, 3}, {200, 1}}, {10, 105, 10, 57, -1, 11, 10}},
        {"one level", {{77, 20}}, {77, 77, 77, 77, -1, -1, 77}},
        {"one pixel", {{200, 1}}, {200, 200, 200, 200, -1, -1, 200}},
        {"three levels", {{5, 4}, {6, 4}, {200, 4}}, {6, 102, 37, 70, -1, 7, 5}},
        {"bimodal",
         {{0, 2}, {1, 8}, {2, 12}, {3, 8}, {4, 2}, {5, 1}, {7, 1}, {8, 4}, {9, 10}, {10, 4}, {11, 1}},
         {5, 5, 4, 4, 6, 4, 3}},
    };
    const ThresholdMethod methods[] = {ThresholdMethod::Otsu,    ThresholdMethod::IsoData,  ThresholdMethod::Li,
                                       ThresholdMethod::Mean,    ThresholdMethod::Minimum,  ThresholdMethod::Triangle,
                                       ThresholdMethod::Yen};
    for (const Case& c : cases) {
        for (std::size_t m = 0; m < 7; ++m) {
            SCOPED_TRACE(std::string(c.what) + ", " + ThresholdMethodName(methods[m]));
            std::string problem;
            const std::optional<int> level = AutoThreshold(CountsOf(c.counts), methods[m], &problem);
            if (c.levels[m] < 0) {
                EXPECT_FALSE(level.has_value());
                EXPECT_FALSE(problem.empty());
            } else {
                ASSERT_TRUE(level.has_value()) << problem;
                EXPECT_EQ(*level, c.levels[m]);
            }
        }
    }
    for (const ThresholdMethod m : methods) {
        EXPECT_FALSE(AutoThreshold(LevelCounts{}, m).has_value()) << ThresholdMethodName(m);
        EXPECT_EQ(ThresholdMethodNamed(ThresholdMethodName(m)), m);
    }
    EXPECT_FALSE(ThresholdMethodNamed("kittler").has_value());
}

TEST(IntensityTables, EqualizeInBothForms) {
    // CDF 1/4, 2/4, 4/4: 63.75, 127.5 and 255, rounded half up.
    ExpectLevels(EqualizeLevels(CountsOf({{0, 1}, {1, 1}, {2, 2}})), {{0, 64}, {1, 128}, {2, 255}, {3, 255}, {255, 255}});
    // Levels below the first keep 0 of the CDF.
    ExpectLevels(EqualizeLevels(CountsOf({{100, 3}, {200, 1}})), {{0, 0}, {99, 0}, {100, 191}, {150, 191}, {200, 255}});
    // The stretched form: 1 * 255 / 102 = 2.5 exactly, which goes to the
    // even 2; the first level to 0.
    ExpectLevels(EqualizeStretchLevels(CountsOf({{0, 1}, {1, 1}, {2, 101}})), {{0, 0}, {1, 2}, {2, 255}});
    ExpectLevels(EqualizeStretchLevels(CountsOf({{100, 3}, {200, 1}})), {{0, 0}, {100, 0}, {150, 0}, {200, 255}});
    // One level keeps it.
    ExpectLevels(EqualizeStretchLevels(CountsOf({{77, 5}})), {{77, 77}});
    ExpectLevels(EqualizeLevels(CountsOf({{77, 5}})), {{76, 0}, {77, 255}});
}

TEST(IntensityTables, MatchTakesTheSmallestLevelThatReaches) {
    // Image CDF: 1/2 at 5, 1 at 6. Reference CDF: 1/2 from 10, 1 from 20.
    ExpectLevels(MatchLevels(CountsOf({{5, 1}, {6, 1}}), CountsOf({{10, 2}, {20, 2}})),
                 {{0, 0}, {4, 0}, {5, 10}, {6, 20}, {255, 20}});
    // 1/3 against 1/3, exactly equal, and 2/6 against 1/3.
    ExpectLevels(MatchLevels(CountsOf({{0, 1}, {1, 2}}), CountsOf({{50, 2}, {60, 4}})), {{0, 50}, {1, 60}});
    // A reference of one level takes everything there but the levels with
    // a CDF of 0.
    ExpectLevels(MatchLevels(CountsOf({{3, 1}, {9, 1}}), CountsOf({{128, 7}})), {{0, 0}, {3, 128}, {9, 128}});
}

// The rows: parameters that conflict are refused, and a run with no result
// for the image throws and leaves the pixels as they were.
TEST(IntensityRows, ConflictsAndRefusals) {
    struct Case {
        const char* name;
        const char* argument;
        bool accepted;
    };
    const Case cases[] = {
        {"threshold", "level=5", true},
        {"threshold", "method=yen", true},
        {"threshold", "level=5,method=fixed", true},
        {"threshold", "level=5,method=otsu", false},
        {"threshold", "method=kittler", false},
        {"stretch", "", true},
        {"stretch", "low=3,high=4", true},
        {"stretch", "low=9,high=9", false},
        {"stretch", "saturate=5,low=3", false},
        {"stretch", "saturate=50", false},
        {"piecewise", "r1=100,r2=50", false},
        {"piecewise", "r1=100,s1=0,r2=100,s2=255", true},
        {"match", "", false},
        {"gamma", "gamma=0", false},
    };
    for (const Case& c : cases) {
        const OperationRow* row = FindOperation(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        Params values;
        EXPECT_EQ(ParseArguments(*row, c.argument, values).empty(), c.accepted) << c.name << ":" << c.argument;
    }

    DibImage flat;
    ASSERT_TRUE(testing::HoldGray8(flat, 5, 3, [](int, int) { return std::uint8_t{77}; }, 0));
    const std::vector<std::uint8_t> before(flat.Pixels.data(), flat.Pixels.data() + flat.Pixels.size());
    const auto refused = [&](const char* name, const char* argument) {
        const OperationRow* row = FindOperation(name);
        Params values;
        ASSERT_EQ(ParseArguments(*row, argument, values), "");
        EXPECT_THROW(row->run(flat, values), OperationRefused) << name << ":" << argument;
        EXPECT_EQ(std::vector<std::uint8_t>(flat.Pixels.data(), flat.Pixels.data() + flat.Pixels.size()), before);
    };
    refused("threshold", "method=minimum");
    refused("threshold", "method=triangle");
    refused("stretch", "low=100");  // above the flat image's maximum, 77
    refused("match", "reference=/nonexistent/reference.bmp");

    // Stretch on one level leaves it; Otsu on it leaves every pixel 0.
    Params values;
    ASSERT_EQ(ParseArguments(*FindOperation("stretch"), "", values), "");
    FindOperation("stretch")->run(flat, values);
    EXPECT_EQ(flat.Pixels.data()[0], 77);
    ASSERT_EQ(ParseArguments(*FindOperation("threshold"), "", values), "");
    FindOperation("threshold")->run(flat, values);
    EXPECT_EQ(flat.Pixels.data()[0], 0);
}

}  // namespace
}  // namespace tessoral
