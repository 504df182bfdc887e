// SPDX-License-Identifier: GPL-3.0-or-later
// The neighbourhood operations and the noise: every filter against a naive
// window-by-window reference on seeded random images of odd sizes (a single
// pixel, thin rows and columns, windows wider than the image) at every
// border rule, in every vector form on one thread and on several, with the
// bytes that fill a row kept; the border positions, the kernel text and the
// noise generator's own values.
// The peers' bytes (OpenCV, scipy, numpy) are compared in
// tests/ops/spatial_interop.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FormTest.h"
#include "image/DibImage.h"
#include "ops/Neighbourhood.h"
#include "ops/NeighbourhoodLoops.h"
#include "ops/Noise.h"
#include "support/HeldImage.h"

namespace tessoral {
namespace {

constexpr std::uint8_t kFill = 0x5A;

// Pixel values from the top, as the operations count rows.
struct Plane {
    int width = 0, height = 0;
    std::vector<std::uint8_t> v;
    int At(int y, int x) const { return v[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x]; }
};

bool Hold(DibImage& image, const Plane& p) {
    return testing::HoldGray8(
        image, p.width, p.height, [&p](int r, int c) { return static_cast<std::uint8_t>(p.At(p.height - 1 - r, c)); },
        kFill);
}

Plane Read(const DibImage& image) {
    Plane p{image.Width, image.Height, {}};
    const std::size_t rl = image.RowLength();
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            p.v.push_back(image.Pixels.data()[static_cast<std::size_t>(image.Height - 1 - y) * rl + x]);
    return p;
}

bool FillKept(const DibImage& image) {
    const std::size_t rl = image.RowLength();
    for (int r = 0; r < image.Height; ++r)
        for (std::size_t c = static_cast<std::size_t>(image.Width); c < rl; ++c)
            if (image.Pixels.data()[static_cast<std::size_t>(r) * rl + c] != kFill) return false;
    return true;
}

Plane Random(int width, int height, unsigned seed, bool fewLevels) {
    std::mt19937 rng(seed);
    Plane p{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        const unsigned r = rng();
        p.v.push_back(static_cast<std::uint8_t>(fewLevels ? (r % 3) * 120 : r & 0xFF));
    }
    return p;
}

// The value a window reads at (y, x) under the rule.
int Read(const Plane& p, int y, int x, Border border) {
    return p.At(BorderIndex(y, p.height, border), BorderIndex(x, p.width, border));
}

// The naive result: f(window values) at each pixel, the ring kept with keep.
Plane Naive(const Plane& p, int before, int after, Border border,
            const std::function<int(const std::vector<int>&, int y, int x)>& f) {
    Plane out = p;
    std::vector<int> window;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const bool ring = y < before || x < before || y >= p.height - after || x >= p.width - after;
            if (border == Border::Keep && ring) continue;
            window.clear();
            for (int i = -before; i <= after; ++i)
                for (int j = -before; j <= after; ++j) window.push_back(Read(p, y + i, x + j, border));
            out.v[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + x] =
                static_cast<std::uint8_t>(f(window, y, x));
        }
    }
    return out;
}

int Median(std::vector<int> w) {
    std::nth_element(w.begin(), w.begin() + static_cast<long>(w.size() / 2), w.end());
    return w[w.size() / 2];
}

std::size_t Differ(const Plane& a, const Plane& b, int tolerance = 0) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.v.size(); ++i) n += std::abs(a.v[i] - b.v[i]) > tolerance ? 1 : 0;
    return n;
}

struct Shape {
    int width, height;
};
const Shape kShapes[] = {{1, 1}, {3, 500}, {411, 3}, {37, 53}, {2, 9}, {1560, 2}};
const Border kBorders[] = {Border::Replicate, Border::Reflect, Border::Keep};
const char* Name(Border b) { return b == Border::Replicate ? "replicate" : b == Border::Reflect ? "reflect" : "keep"; }

class NeighbourhoodForms : public testing::EveryForm {};
TESSORAL_EVERY_FORM(NeighbourhoodForms);

// Runs `op` on each shape and border rule and compares with `naive`.
void Compare(const char* what, const std::function<void(DibImage&, Border)>& op,
             const std::function<Plane(const Plane&, Border)>& naive, int tolerance = 0) {
    unsigned seed = 1;
    for (const Shape& s : kShapes) {
        for (bool few : {false, true}) {
            const Plane p = Random(s.width, s.height, seed++, few);
            for (Border border : kBorders) {
                DibImage image;
                ASSERT_TRUE(Hold(image, p));
                op(image, border);
                const Plane want = naive(p, border);
                EXPECT_EQ(Differ(Read(image), want, tolerance), 0u)
                    << what << ", " << s.width << " x " << s.height << (few ? " few levels" : "") << ", "
                    << Name(border);
                EXPECT_TRUE(FillKept(image)) << what;
            }
        }
    }
}

TEST_P(NeighbourhoodForms, MedianMinimumMaximumAndMeanAreThoseOfTheWindow) {
    for (int k : {3, 5, 7, 31}) {
        const int r = k / 2;
        const std::string size = " size " + std::to_string(k);
        Compare(("median" + size).c_str(), [k](DibImage& im, Border b) { MedianFilter(im, k, b); },
                [r](const Plane& p, Border b) { return Naive(p, r, r, b, [](const auto& w, int, int) { return Median(w); }); });
        Compare(("min" + size).c_str(), [k](DibImage& im, Border b) { MinFilter(im, k, b); },
                [r](const Plane& p, Border b) {
                    return Naive(p, r, r, b, [](const auto& w, int, int) { return *std::min_element(w.begin(), w.end()); });
                });
        Compare(("max" + size).c_str(), [k](DibImage& im, Border b) { MaxFilter(im, k, b); },
                [r](const Plane& p, Border b) {
                    return Naive(p, r, r, b, [](const auto& w, int, int) { return *std::max_element(w.begin(), w.end()); });
                });
        Compare(("mean" + size).c_str(), [k](DibImage& im, Border b) { MeanFilter(im, k, b); },
                [r, k](const Plane& p, Border b) {
                    return Naive(p, r, r, b, [k](const auto& w, int, int) {
                        long s = 0;
                        for (int v : w) s += v;
                        return static_cast<int>((2 * s + k * k) / (2 * k * k));  // halves up
                    });
                });
    }
}

// The mean's multiply and shift in place of its division: the same
// quotient as the division for every sum a window of every size can have.
TEST(MeanQuotient, EverySumOfEverySizeDividesExactly) {
    for (int k = 3; k <= kMostFilterSize; k += 2) {
        const hood::MeanQuotient quotient(k);
        const std::uint32_t d = static_cast<std::uint32_t>(k * k);
        std::uint32_t wrong = 0;
        for (std::uint32_t s = 0; s <= 255 * d; ++s) wrong += quotient(s) != (2 * s + d) / (2 * d) ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "size " << k;
    }
}

TEST_P(NeighbourhoodForms, GaussianWithinOneLevelOfTheRealValuedResult) {
    for (double sigma : {0.8, 2.0}) {
        const int size = GaussianSize(sigma);
        const std::vector<double> g = GaussianWeights(sigma, size);
        const int r = size / 2;
        // Within one level of the real value means at most one away from its
        // rounding.
        Compare("gaussian", [&](DibImage& im, Border b) { GaussianFilter(im, sigma, size, b); },
                [&](const Plane& p, Border b) {
                    return Naive(p, r, r, b, [&](const auto& w, int, int) {
                        double s = 0;
                        for (int i = 0; i < size; ++i)
                            for (int j = 0; j < size; ++j)
                                s += g[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(j)] *
                                     w[static_cast<std::size_t>(i * size + j)];
                        return static_cast<int>(std::floor(s + 0.5));
                    });
                },
                1);
    }
}

// The vector forms' Gaussian (rounded, and as the values unsharp masking
// takes), and their mean, byte for byte the scalar form's: widths on both
// sides of the vectors' 8, 16 and 32 columns, radii fixed at compile time
// and not.
TEST_P(NeighbourhoodForms, GaussianUnsharpAndMeanAreTheScalarFormsBytes) {
    const testing::Setting setting = GetParam();
    const std::function<void(DibImage&, double)> ops[] = {
        [](DibImage& im, double sigma) { GaussianFilter(im, sigma, GaussianSize(sigma), Border::Replicate); },
        [](DibImage& im, double sigma) { UnsharpMask(im, sigma, 1.5, 0, Border::Reflect); },
        [](DibImage& im, double sigma) { MeanFilter(im, 2 * static_cast<int>(sigma) + 3, Border::Reflect); },
    };
    unsigned seed = 90;
    for (int width : {15, 16, 31, 32, 33, 47, 95, 1100}) {
        for (double sigma : {0.3, 1.0, 2.0, 2.6, 3.0, 8.0}) {
            const Plane p = Random(width, 11, seed++, false);
            for (std::size_t op = 0; op < std::size(ops); ++op) {
                ASSERT_TRUE(Force(cpu::VectorForm::Scalar, 1));
                DibImage want;
                ASSERT_TRUE(Hold(want, p));
                ops[op](want, sigma);
                ASSERT_TRUE(Force(setting.form, setting.threads));
                DibImage got;
                ASSERT_TRUE(Hold(got, p));
                ops[op](got, sigma);
                EXPECT_EQ(Differ(Read(got), Read(want)), 0u)
                    << "operation " << op << ", width " << width << ", sigma " << sigma;
            }
        }
    }
}

// The vector forms' median byte for byte the scalar form's where their
// methods part: images wide enough to be cut into several strips of
// columns, windows as wide as the image or wider, medians that stay in one
// coarse bin, wander across them (a noisy ramp) or leap between far ones
// (three levels); and an image larger than the caches, whose median 3 is
// written past them, its rows starting at every offset from a vector's
// boundary.
TEST_P(NeighbourhoodForms, MedianOfWideImagesIsTheScalarFormsBytes) {
    const testing::Setting setting = GetParam();
    const auto ramp = [](int width, int height, unsigned seed) {
        std::mt19937 rng(seed);
        Plane p{width, height, {}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.v.push_back(
                    static_cast<std::uint8_t>(std::clamp(x * 255 / width + static_cast<int>(rng() % 41) - 20, 0, 255)));
        return p;
    };
    unsigned seed = 300;
    for (const Shape& s : {Shape{2100, 40}, Shape{4150, 23}, Shape{2049, 3}, Shape{45, 70}}) {
        const Plane planes[] = {Random(s.width, s.height, seed, false), Random(s.width, s.height, seed + 1, true),
                                ramp(s.width, s.height, seed + 2)};
        seed += 3;
        for (std::size_t kind = 0; kind < std::size(planes); ++kind) {
            for (int k : {3, 5, 7, 9, 15, 33, 99}) {
                for (Border border : kBorders) {
                    ASSERT_TRUE(Force(cpu::VectorForm::Scalar, 1));
                    DibImage want;
                    ASSERT_TRUE(Hold(want, planes[kind]));
                    MedianFilter(want, k, border);
                    ASSERT_TRUE(Force(setting.form, setting.threads));
                    DibImage got;
                    ASSERT_TRUE(Hold(got, planes[kind]));
                    MedianFilter(got, k, border);
                    EXPECT_EQ(Differ(Read(got), Read(want)), 0u)
                        << "median " << k << ", " << s.width << " x " << s.height << ", kind " << kind << ", "
                        << Name(border);
                }
            }
        }
    }
    static const Plane large = Random(4101, 8200, 7, false);
    ASSERT_TRUE(Force(cpu::VectorForm::Scalar, 1));
    DibImage want;
    ASSERT_TRUE(Hold(want, large));
    MedianFilter(want, 3, Border::Replicate);
    ASSERT_TRUE(Force(setting.form, setting.threads));
    DibImage got;
    ASSERT_TRUE(Hold(got, large));
    MedianFilter(got, 3, Border::Replicate);
    ASSERT_EQ(got.Pixels.size(), want.Pixels.size());
    EXPECT_EQ(std::memcmp(got.Pixels.data(), want.Pixels.data(), want.Pixels.size()), 0) << "median 3, 4101 x 8200";
}

// The 3 x 3 minimum and maximum of an image larger than the caches, whose
// vector forms write it past them, byte for byte the scalar form's at every
// border rule (its rows starting at every offset from a vector's boundary).
TEST_P(NeighbourhoodForms, ExtremesOfThreeOfALargeImageAreTheScalarFormsBytes) {
    const testing::Setting setting = GetParam();
    static const Plane large = Random(4101, 8200, 11, false);
    for (const bool maximum : {false, true}) {
        for (const Border border : kBorders) {
            const auto run = [&](DibImage& image) {
                if (maximum) {
                    MaxFilter(image, 3, border);
                } else {
                    MinFilter(image, 3, border);
                }
            };
            ASSERT_TRUE(Force(cpu::VectorForm::Scalar, 1));
            DibImage want;
            ASSERT_TRUE(Hold(want, large));
            run(want);
            ASSERT_TRUE(Force(setting.form, setting.threads));
            DibImage got;
            ASSERT_TRUE(Hold(got, large));
            run(got);
            ASSERT_EQ(got.Pixels.size(), want.Pixels.size());
            EXPECT_EQ(std::memcmp(got.Pixels.data(), want.Pixels.data(), want.Pixels.size()), 0)
                << (maximum ? "max" : "min") << " 3, 4101 x 8200, " << Name(border);
        }
    }
}

// The Gaussian's whole-number weights for every size and for sigmas 0.01
// apart over the whole range: symmetric, summing to 2^bits, each fitting a
// signed 16-bit multiply, and their bound (the most the unrounded result
// can be from the real one) at most the 0.39 the weights' rounding allows,
// so that the rounded result is always within one level.
TEST(GaussianFixedWeights, SumToTheirUnitAndStayWithinTheBound) {
    double worst = 0;
    for (int step = 10; step <= 1600; ++step) {
        const double sigma = step / 100.0;
        for (int size = 3; size <= kMostFilterSize; size += 2) {
            const FixedGaussian k = GaussianFixedWeights(sigma, size);
            ASSERT_EQ(k.weights.size(), static_cast<std::size_t>(size));
            ASSERT_TRUE(k.bits >= 14 && k.bits <= 16) << sigma;
            long sum = 0;
            for (int i = 0; i < size; ++i) {
                const int w = k.weights[static_cast<std::size_t>(i)];
                ASSERT_TRUE(w >= 0 && w <= 32767) << "sigma " << sigma << ", size " << size;
                ASSERT_EQ(w, k.weights[static_cast<std::size_t>(size - 1 - i)]) << "sigma " << sigma << ", size " << size;
                sum += w;
            }
            ASSERT_EQ(sum, 1L << k.bits) << "sigma " << sigma << ", size " << size;
            worst = std::max(worst, k.bound);
        }
    }
    EXPECT_LT(worst, 0.39);
    EXPECT_GT(worst, 0.1);  // the weights are those of 16 bits, not of more
}

// The Gaussian where its weights' rounding errs most: the window of the
// middle pixel 255 where the whole-number weights (the product of a row's
// and a column's) exceed the real ones and 0 elsewhere, or the other way
// round, for the sigmas and sizes of the largest bounds and for each count
// of bits. The result is at most 0.5 + bound from the real value, so
// strictly within one level; and an image of one level keeps it exactly.
TEST_P(NeighbourhoodForms, GaussianWithinItsBoundWhereTheWeightsErrMost) {
    struct Case {
        double sigma;
        int size;
    };
    for (const Case c : {Case{15.01, 99}, Case{16, 97}, Case{8, 49}, Case{2, 13}, Case{3.3, 21}, Case{0.79, 99},
                         Case{0.5, 9}, Case{0.3, 3}, Case{0.1, 3}}) {
        const FixedGaussian k = GaussianFixedWeights(c.sigma, c.size);
        const std::vector<double> g = GaussianWeights(c.sigma, c.size);
        const double unit = std::ldexp(1.0, k.bits);
        for (bool over : {true, false}) {
            Plane p{c.size, c.size, {}};
            double real = 0;
            for (int i = 0; i < c.size; ++i) {
                for (int j = 0; j < c.size; ++j) {
                    const auto at = [](int n) { return static_cast<std::size_t>(n); };
                    const double fixed = k.weights[at(i)] / unit * (k.weights[at(j)] / unit);
                    const double exact = g[at(i)] * g[at(j)];
                    const bool bright = over ? fixed > exact : fixed < exact;
                    p.v.push_back(bright ? 255 : 0);
                    real += bright ? 255 * exact : 0;
                }
            }
            DibImage image;
            ASSERT_TRUE(Hold(image, p));
            GaussianFilter(image, c.sigma, c.size, Border::Replicate);
            const int middle = Read(image).At(c.size / 2, c.size / 2);
            EXPECT_LE(std::fabs(middle - real), 0.5 + k.bound)
                << "sigma " << c.sigma << ", size " << c.size << (over ? ", above" : ", below") << ": " << middle
                << " for " << real;
            EXPECT_LT(std::fabs(middle - real), 1.0) << "sigma " << c.sigma << ", size " << c.size;
        }
        for (int level : {0, 1, 127, 254, 255}) {
            const Plane flat{37, 5, std::vector<std::uint8_t>(37 * 5, static_cast<std::uint8_t>(level))};
            DibImage image;
            ASSERT_TRUE(Hold(image, flat));
            GaussianFilter(image, c.sigma, c.size, Border::Reflect);
            EXPECT_EQ(Differ(Read(image), flat), 0u) << "level " << level << ", sigma " << c.sigma;
        }
    }
}

// The vector forms' Gaussian byte for byte the scalar form's where the
// tests above reach less: rows wider than a block of the column pass (2048)
// and not a whole number of 32, windows past the last weight that is not 0
// (sigma 1 of size 99), the largest radius, and 15 and 14 bits.
TEST_P(NeighbourhoodForms, GaussianOfWideRowsAndEveryCountOfBitsIsTheScalarFormsBytes) {
    const testing::Setting setting = GetParam();
    struct Case {
        double sigma;
        int size;
    };
    unsigned seed = 300;
    for (int width : {2047, 2048, 2049, 2080, 4127}) {
        for (const Case c : {Case{0.1, 3}, Case{0.5, 5}, Case{1, 99}, Case{2.6, 17}, Case{16, 99}}) {
            const Plane p = Random(width, 7, seed++, false);
            ASSERT_TRUE(Force(cpu::VectorForm::Scalar, 1));
            DibImage want;
            ASSERT_TRUE(Hold(want, p));
            GaussianFilter(want, c.sigma, c.size, Border::Reflect);
            ASSERT_TRUE(Force(setting.form, setting.threads));
            DibImage got;
            ASSERT_TRUE(Hold(got, p));
            GaussianFilter(got, c.sigma, c.size, Border::Reflect);
            EXPECT_EQ(Differ(Read(got), Read(want)), 0u) << "width " << width << ", sigma " << c.sigma;
            EXPECT_TRUE(FillKept(got));
        }
    }
}

TEST_P(NeighbourhoodForms, GradientsLaplacianAndKernelsAreTheirSums) {
    struct Gradient {
        GradientKernel kernel;
        int side;  // 2 for Roberts
        int wx[9], wy[9];
    };
    const Gradient gradients[] = {
        {GradientKernel::Sobel, 3, {-1, 0, 1, -2, 0, 2, -1, 0, 1}, {-1, -2, -1, 0, 0, 0, 1, 2, 1}},
        {GradientKernel::Prewitt, 3, {-1, 0, 1, -1, 0, 1, -1, 0, 1}, {-1, -1, -1, 0, 0, 0, 1, 1, 1}},
        {GradientKernel::Roberts, 2, {1, 0, 0, -1}, {0, 1, -1, 0}},
    };
    for (const Gradient& g : gradients) {
        for (GradientPart part : {GradientPart::Magnitude, GradientPart::X, GradientPart::Y}) {
            const int before = g.side == 3 ? 1 : 0;
            Compare("gradient", [&](DibImage& im, Border b) { GradientFilter(im, g.kernel, part, b); },
                    [&](const Plane& p, Border b) {
                        return Naive(p, before, 1, b, [&](const auto& w, int, int) {
                            // The window of Roberts is 3 x 3 from (0, 0): its
                            // 2 x 2 corner is the kernel's.
                            int gx = 0, gy = 0;
                            for (int i = 0; i < g.side; ++i)
                                for (int j = 0; j < g.side; ++j) {
                                    const int v = w[static_cast<std::size_t>(i * (before + 2) + j)];
                                    gx += g.wx[i * g.side + j] * v;
                                    gy += g.wy[i * g.side + j] * v;
                                }
                            const double m = part == GradientPart::Magnitude ? std::floor(std::sqrt(gx * gx + gy * gy) + 0.5)
                                             : part == GradientPart::X       ? std::abs(gx)
                                                                             : std::abs(gy);
                            return static_cast<int>(std::min(m, 255.0));
                        });
                    });
        }
    }
    for (int n : {4, 8}) {
        for (bool response : {false, true}) {
            Compare("laplacian", [&](DibImage& im, Border b) { LaplacianFilter(im, n, response, b); },
                    [&](const Plane& p, Border b) {
                        return Naive(p, 1, 1, b, [&](const auto& w, int, int) {
                            int l = w[1] + w[3] + w[5] + w[7] - 4 * w[4];
                            if (n == 8) l += w[0] + w[2] + w[6] + w[8] - 4 * w[4];
                            return std::clamp(response ? l + 128 : w[4] - l, 0, 255);
                        });
                    });
        }
    }
    // A 3 x 3 kernel, the first row over the row above: only its top-left
    // weight, so each pixel takes its upper left neighbour's value.
    const UserKernel corner{3, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0}};
    Compare("convolve corner", [&](DibImage& im, Border b) { ConvolveKernel(im, corner, 1, 0, b); },
            [](const Plane& p, Border b) { return Naive(p, 1, 1, b, [](const auto& w, int, int) { return w[0]; }); });
    const UserKernel sharpen{3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}};
    Compare("convolve sharpen", [&](DibImage& im, Border b) { ConvolveKernel(im, sharpen, 2, 10.5, b); },
            [](const Plane& p, Border b) {
                return Naive(p, 1, 1, b, [](const auto& w, int, int) {
                    const double s = 5.0 * w[4] - w[1] - w[3] - w[5] - w[7];
                    return std::clamp(static_cast<int>(std::floor(s / 2 + 10.5 + 0.5)), 0, 255);
                });
            });
}

TEST_P(NeighbourhoodForms, NoiseIsTheSameAtEveryThreadCount) {
    // The bytes of one thread in the scalar form, against this setting's.
    const Plane p = Random(301, 97, 5, false);
    for (NoiseType type : {NoiseType::Gaussian, NoiseType::SaltPepper, NoiseType::Uniform}) {
        const double amount = type == NoiseType::SaltPepper ? 0.3 : 25;
        DibImage image;
        ASSERT_TRUE(Hold(image, p));
        AddNoise(image, type, amount, 99);
        const Plane got = Read(image);
        // The reference: the same formulas pixel by pixel.
        Plane want = p;
        for (std::size_t i = 0; i < p.v.size(); ++i) {
            const double u0 = static_cast<double>(SplitMix64At(99, 2 * i) >> 11) * 0x1p-53;
            const double u1 = static_cast<double>(SplitMix64At(99, 2 * i + 1) >> 11) * 0x1p-53;
            const double v = p.v[i];
            double out = v;
            if (type == NoiseType::Gaussian) out = v + amount * std::sqrt(-2 * std::log(1 - u0)) * std::cos(2 * M_PI * u1);
            if (type == NoiseType::Uniform) out = v + amount * (2 * u0 - 1);
            if (type == NoiseType::SaltPepper) out = u0 < amount / 2 ? 0 : u0 < amount ? 255 : v;
            want.v[i] = static_cast<std::uint8_t>(std::clamp(std::floor(out + 0.5), 0.0, 255.0));
        }
        EXPECT_EQ(Differ(got, want), 0u) << static_cast<int>(type);
        EXPECT_GT(Differ(got, p), p.v.size() / 5) << "the noise changes the pixels";
        EXPECT_TRUE(FillKept(image));
    }
}

TEST(Border, PositionsPastTheEdges) {
    struct Case {
        long i;
        int n;
        int replicate, reflect;
    };
    const Case cases[] = {
        {-1, 5, 0, 1},  {-2, 5, 0, 2}, {5, 5, 4, 3},  {6, 5, 4, 2}, {-4, 5, 0, 4}, {-5, 5, 0, 3},
        {-9, 5, 0, 1},  {13, 5, 4, 3}, {-3, 2, 0, 1}, {2, 2, 1, 0}, {-7, 1, 0, 0}, {7, 1, 0, 0},
        {3, 5, 3, 3},   {0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BorderIndex(c.i, c.n, Border::Replicate), c.replicate) << c.i << " of " << c.n;
        EXPECT_EQ(BorderIndex(c.i, c.n, Border::Keep), c.replicate) << c.i << " of " << c.n;
        EXPECT_EQ(BorderIndex(c.i, c.n, Border::Reflect), c.reflect) << c.i << " of " << c.n;
    }
}

TEST(Kernel, TextReadAndWritten) {
    const auto k = ReadKernel("1 2 1; 2,4,2;\t1 2 1");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->rows, 3);
    EXPECT_EQ(k->columns, 3);
    EXPECT_EQ(KernelSum(*k), 16);
    EXPECT_EQ(KernelText(*k), "1,2,1;2,4,2;1,2,1");
    const auto odd = ReadKernel("0.1,-2.5e-1,3");
    ASSERT_TRUE(odd);
    EXPECT_EQ(KernelText(*odd), "0.1,-0.25,3");
    EXPECT_EQ(ReadKernel(KernelText(*odd)), odd);
    struct Bad {
        const char* text;
        const char* problem;
    };
    const Bad bad[] = {
        {"", "the kernel has no weights"},
        {"1,2;3,4", "the kernel needs an odd number of rows and columns"},
        {"1,2,3;4,5", "every row of the kernel needs as many weights as the first"},
        {"1,x,3", "'x' is not part of a number"},
        {"1,--2,3", "'--2' is not a number"},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "the kernel has at most 15 rows and 15 columns"},
    };
    for (const Bad& b : bad) {
        std::string problem;
        EXPECT_FALSE(ReadKernel(b.text, &problem)) << b.text;
        EXPECT_EQ(problem, b.problem) << b.text;
    }
}

TEST(Noise, SplitMix64sOwnOutputs) {
    // SplitMix64 seeded with 0 and with 1234567: its first outputs.
    EXPECT_EQ(SplitMix64At(0, 0), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(SplitMix64At(0, 1), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(SplitMix64At(1234567, 0), 6457827717110365317ull);
    EXPECT_EQ(SplitMix64At(1234567, 1), 3203168211198807973ull);
}

TEST(Noise, SaltAndPepperOfNoDensityOrAll) {
    const Plane p = Random(50, 40, 3, false);
    DibImage image;
    ASSERT_TRUE(Hold(image, p));
    AddNoise(image, NoiseType::SaltPepper, 0, 1);
    EXPECT_EQ(Differ(Read(image), p), 0u);
    AddNoise(image, NoiseType::SaltPepper, 1, 1);
    for (std::uint8_t v : Read(image).v) EXPECT_TRUE(v == 0 || v == 255);
}

}  // namespace
}  // namespace tessoral
