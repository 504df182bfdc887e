// SPDX-License-Identifier: GPL-3.0-or-later
// The FFT engine: twiddle tables bit for bit, the transform's defining
// values, and every vector form and thread count equal to the plain transcription.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/FailingAllocator.h"
#include "core/TransformTestSupport.h"
#include "transforms/RealFft.h"

namespace tessoral {
namespace {

using reference::Row;
using testing::EveryForm;

// The bits, not the values: -0.0 and 0.0 differ here.
bool SameBits(const Complex& a, const Complex& b) {
    // Comparing bytes also lets a NaN match an identical NaN, which == on the parts would never
    // do.
    return std::memcmp(&a, &b, sizeof(Complex)) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

TEST(TwiddleTables, EqualTheirDefinitionBitForBit) {
    const TwiddleSet& tables = Twiddles();
    const reference::Tables expected = reference::BuildTables();
    // Level l holds 2^l entries, so the nine levels run from a single entry up to 256.
    for (int l = 0; l <= 8; ++l) {
        ASSERT_TRUE(tables.Level[l]) << "level " << l;
        for (int m = 0; m < (1 << l); ++m) {
            const Complex got = tables.Level[l][m];
            const Complex want = expected.level[l][static_cast<std::size_t>(m)];
            EXPECT_TRUE(SameBits(got, want)) << "level " << l << " entry " << m << ": (" << got.re << ", " << got.im
                                             << ") against (" << want.re << ", " << want.im << ")";
        }
    }
}

// The half-size forms of the 256-point transforms rest on these two
// symmetries holding exactly at every level.
TEST(TwiddleTables, AreExactlyConjugateSymmetric) {
    // Level 0 is left out because its one entry, 1, is its own half-turn partner and cannot equal
    // its own negative.
    for (int l = 1; l <= 8; ++l) {
        const int n = 1 << l;
        const Complex* level = Twiddles().Level[l].get();
        for (int m = 0; m < n; ++m) {
            const Complex w = level[m];
            // The remainder maps entry 0 to itself instead of to index n, one past the end.
            const Complex mirror = level[(n - m) % n];   // the conjugate
            // Adding n keeps the index from going negative once m passes n / 2: with n = 8 and m =
            // 7 it gives 5, and entries 7 and 5 share a sine and have opposite cosines.
            const Complex half = level[(n / 2 - m + n) % n];  // the negated conjugate
            // These are value comparisons, not SameBits, because negating a sine of 0.0 gives -0.0
            // and the sign of a zero does not matter here.
            EXPECT_TRUE(mirror.re == w.re && mirror.im == -w.im) << "level " << l << " entry " << m;
            EXPECT_TRUE(half.re == -w.re && half.im == w.im) << "level " << l << " entry " << m;
        }
    }
}

TEST(TwiddleTables, HoldTheValuesThatPinTheirRounding) {
    const auto& level = Twiddles().Level;
    EXPECT_EQ(level[0][0].re, 1.0);
    EXPECT_EQ(level[0][0].im, 0.0);
    // Going 1, i, -1, -i as m grows fixes a positive exponent: entry m of level l is exp(+2 pi i m
    // / 2^l), rounded to float.
    const Complex quarterTurns[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(level[2][m].re, quarterTurns[m].re) << m;
        EXPECT_EQ(level[2][m].im, quarterTurns[m].im) << m;
    }
    // sqrt(1/2) at 32-bit precision, not 0.7071067811865476.
    EXPECT_EQ(level[3][1].re, 0.7071067690849304);
    EXPECT_EQ(level[3][1].im, 0.7071067690849304);
    // Only whole quarter turns give zero parts; everything else is a float value.
    for (int l = 0; l <= 8; ++l) {
        const int n = 1 << l;
        for (int m = 0; m < n; ++m) {
            // The cosine vanishes at one and three quarter turns, where 4m / n is whole and odd.
            // For n = 8 that is m = 2 (8 / 8 = 1) and m = 6 (24 / 8 = 3), while m = 4 gives 2 and
            // is rejected.
            const bool cosZero = (4 * m) % n == 0 && ((4 * m) / n) % 2 == 1;
            // The sine vanishes at zero and half a turn, so for n = 8 at m = 0 and m = 4.
            const bool sinZero = (2 * m) % n == 0;
            EXPECT_EQ(level[l][m].re == 0.0, cosZero) << "level " << l << " entry " << m;
            EXPECT_EQ(level[l][m].im == 0.0, sinZero) << "level " << l << " entry " << m;
            // A double survives the trip through float unchanged only if it has no more precision
            // than a float holds.
            EXPECT_EQ(static_cast<double>(static_cast<float>(level[l][m].re)), level[l][m].re);
            EXPECT_EQ(static_cast<double>(static_cast<float>(level[l][m].im)), level[l][m].im);
        }
    }
}

TEST(TwiddleTables, FreeReleasesEverythingBuilt) {
    // Each set dies at the end of its pass, so a block leaked by every build would leave the final
    // count three higher than this one.
    const long before = testing::LiveAllocations();
    for (int run = 0; run < 3; ++run) {
        const std::unique_ptr<TwiddleSet> tables = BuildTwiddleSet();
        ASSERT_TRUE(tables && tables->Level[8] && tables->Lanes[7] && tables->HalfLanes7);
    }
    EXPECT_EQ(testing::LiveAllocations(), before);
}

// The process's one set is built once and is the same set for every caller
// and every thread.
TEST(TwiddleTables, OneSetForTheWholeProcess) {
    const TwiddleSet* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own array element, so no lock is needed, and the joins below
    // come before any element is read.
    for (auto& s : seen) threads.emplace_back([&s] { s = &Twiddles(); });
    for (auto& t : threads) t.join();
    for (const TwiddleSet* s : seen) EXPECT_EQ(s, &Twiddles());
}

// The tests on this fixture transform work in place, so each must fill the entries it uses before
// every call to Fft.
class FftForm : public EveryForm {
protected:
    // Entries past the end of the list keep whatever they held, so a test that loads eight values
    // may look only at the first eight results.
    void Load(std::initializer_list<double> real) {
        int i = 0;
        for (double v : real) work[static_cast<std::size_t>(i++)] = {v, 0.0};
    }
    Row work;  // no initial value is relied upon
};

TEST_P(FftForm, EightConstantsGiveTheirMeanAtZeroOnly) {
    Load({37, 37, 37, 37, 37, 37, 37, 37});
    // The last two arguments are the length and its base-2 logarithm. The sum 8 * 37 comes back as
    // 37, so this transform itself divides by N.
    Fft(work.data(), 8, 3);
    EXPECT_EQ(work[0].re, 37.0);
    EXPECT_EQ(work[0].im, 0.0);
    for (int k = 1; k < 8; ++k) {
        EXPECT_EQ(work[k].re, 0.0) << k;
        EXPECT_EQ(work[k].im, 0.0) << k;
    }
}

TEST_P(FftForm, ImpulsesFixTheScaleAndTheSignOfTheExponent) {
    Load({1, 0, 0, 0, 0, 0, 0, 0});
    Fft(work.data(), 8, 3);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(work[k].re, 0.125) << k;
        EXPECT_EQ(work[k].im, 0.0) << k;
    }
    // An impulse at position 1 gives entry k the value exp(+2 pi i k / 8) / 8. Entry 2 is a
    // quarter turn, so +0.125i there and -0.125i at entry 6 rule out the opposite sign.
    Load({0, 1, 0, 0, 0, 0, 0, 0});
    Fft(work.data(), 8, 3);
    const Complex* w = work.data();
    EXPECT_EQ(w[2].re, 0.0);
    EXPECT_EQ(w[2].im, 0.125);
    EXPECT_EQ(w[6].re, 0.0);
    EXPECT_EQ(w[6].im, -0.125);
    // The exact result carries the float-rounded twiddle, about 1.5e-9 away from the true cosine
    // over 8, which is why the comparison with std::cos below allows 1e-8.
    EXPECT_EQ(w[1].re, 0.7071067690849304 / 8);
    EXPECT_EQ(w[1].im, 0.7071067690849304 / 8);
    EXPECT_NEAR(w[1].re, 0.0883883461356163, 1e-16);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(w[k].re, 0.125 * std::cos(k * 6.283185307179586 / 8), 1e-8) << k;
        EXPECT_NEAR(w[k].im, 0.125 * std::sin(k * 6.283185307179586 / 8), 1e-8) << k;
    }
}

TEST_P(FftForm, RampOfEightGivesTheListedSpectrum) {
    Load({10, 20, 30, 40, 50, 60, 70, 80});
    Fft(work.data(), 8, 3);
    const Complex* w = work.data();
    // Entry 0 is the mean, 360 / 8 = 45, and entry 4 the alternating sum, -40 / 8 = -5. Entries 1
    // and 3 are listed to six decimals, hence the tolerance; those needing only quarter turns are
    // also checked exactly.
    const Complex expected[5] = {{45, 0}, {-5, -12.071068}, {-5, -5}, {-5, -2.071068}, {-5, 0}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(w[k].re, expected[k].re, 5e-7) << k;
        EXPECT_NEAR(w[k].im, expected[k].im, 5e-7) << k;
    }
    EXPECT_EQ(w[0].re, 45.0);
    EXPECT_EQ(w[2].im, -5.0);
    EXPECT_EQ(w[4].re, -5.0);
    // Real input makes entry k the conjugate of entry 8 - k, so entry 5 is checked against entry
    // 3.
    for (int k = 5; k < 8; ++k) {
        EXPECT_EQ(w[k].re, w[8 - k].re) << k;
        EXPECT_EQ(w[k].im, -w[8 - k].im) << k;
    }
}

TEST_P(FftForm, AlternatingSignsOf256GiveFrequency128Only) {
    // The sign pattern is frequency 128 itself: there every term becomes +200 and the mean is 200,
    // while at the other frequencies the terms cancel exactly.
    for (int i = 0; i < 256; ++i) work[static_cast<std::size_t>(i)] = {i % 2 == 0 ? 200.0 : -200.0, 0.0};
    Fft(work.data(), 256, 8);
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(work[k].re, k == 128 ? 200.0 : 0.0) << k;
        EXPECT_EQ(work[k].im, 0.0) << k;
    }
}

TEST_P(FftForm, LeavesEntriesFromNOnUntouched) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    // Length 256 is left out because it fills the row and leaves nothing beyond N to check.
    for (int l = 1; l <= 7; ++l) {
        const int n = 1 << l;
        for (auto& c : work) c = {value(gen), value(gen)};
        const Row before = work;
        Fft(work.data(), static_cast<std::int16_t>(n), static_cast<std::int16_t>(l));
        for (int i = n; i < 256; ++i) EXPECT_TRUE(SameBits(work[i], before[i])) << "N " << n << " entry " << i;
        // Without this check, a transform that did nothing at all would pass the loop above.
        bool changed = false;
        for (int i = 0; i < n; ++i) changed = changed || !SameBits(work[i], before[i]);
        EXPECT_TRUE(changed) << "N " << n;
    }
}

// Inputs of several kinds: random complex values of wide range, pixel-like
// integers with zero imaginary parts (negated on odd positions, so -0.0
// appears), and values that cancel.
std::vector<Row> SampleRows() {
    std::vector<Row> rows;
    std::mt19937 gen(20260101);
    std::uniform_real_distribution<double> wide(-1e4, 1e4);
    for (int s = 0; s < 4; ++s) {
        Row r;
        for (auto& c : r) c = {wide(gen), wide(gen)};
        rows.push_back(r);
    }
    for (int s = 0; s < 3; ++s) {
        Row r;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const double p = static_cast<double>(gen() % 256);
            r[i] = {i % 2 == 0 ? p : -p, 0.0};
        }
        rows.push_back(r);
    }
    Row cancel;
    // Near 1e16 neighbouring doubles are 2 apart, so small terms get rounded away and the result
    // depends on the order of the additions. A form that regroups them shows up here.
    for (std::size_t i = 0; i < cancel.size(); ++i) cancel[i] = {1e16 * ((i % 3) == 0 ? 1 : -1), 1.0 / (1.0 + i)};
    rows.push_back(cancel);
    return rows;
}

TEST_P(FftForm, EqualsThePlainTranscriptionBitForBitAtEveryLength) {
    const reference::Tables tables = reference::BuildTables();
    for (const Row& input : SampleRows()) {
        for (int l = 1; l <= 8; ++l) {
            const int n = 1 << l;
            Row expected = input;
            reference::Fft(expected, n, l, tables);
            work = input;
            Fft(work.data(), static_cast<std::int16_t>(n), static_cast<std::int16_t>(l));
            // The whole row is compared, not just the first n entries, so a write past the
            // transform's length fails here too.
            for (int k = 0; k < 256; ++k) {
                ASSERT_TRUE(SameBits(work[k], expected[static_cast<std::size_t>(k)]))
                    << "N " << n << " entry " << k << ": (" << work[k].re << ", " << work[k].im
                    << ") against (" << expected[static_cast<std::size_t>(k)].re << ", "
                    << expected[static_cast<std::size_t>(k)].im << ")";
            }
        }
    }
}

// The row passes feed real inputs to the engine without their zero imaginary
// parts; the values must be those of the full transform.
TEST_P(FftForm, RealInputsGiveTheValuesOfTheFullTransform) {
    const reference::Tables tables = reference::BuildTables();
    std::mt19937 gen(99);
    for (int l = 3; l <= 8; ++l) {
        const int n = 1 << l;
        for (int trial = 0; trial < 4; ++trial) {
            double x[256];
            Row expected{};
            for (int i = 0; i < n; ++i) {
                // Sparse pixel-like values, signs alternating: zeros of both signs and cancellations.
                const double p = (gen() % 3 == 0) ? static_cast<double>(gen() % 256) : 0.0;
                x[i] = i % 2 == 0 ? p : -p;
                expected[static_cast<std::size_t>(i)] = {x[i], 0.0};
            }
            reference::Fft(expected, n, l, tables);
            Complex out[256];
            // The result goes to out, and x must stay as it was because the half-size transform
            // below reads it again.
            transforms::FftOfReals(x, out, Twiddles(), n, l);
            for (int k = 0; k < n; ++k) {
                // Values are compared here, not bits, since skipping the zero imaginary parts may
                // change the sign of a zero in the result.
                ASSERT_EQ(out[k].re, expected[static_cast<std::size_t>(k)].re) << "N " << n << " entry " << k;
                ASSERT_EQ(out[k].im, expected[static_cast<std::size_t>(k)].im) << "N " << n << " entry " << k;
            }
            if (n != 256) continue;
            Complex half[256];
            transforms::HalfFftOfReals256(x, half, Twiddles());
            // For real input entries 0 to 128 determine the rest, entry 200 being the conjugate of
            // entry 56, so only these 129 are compared.
            for (int k = 0; k <= 128; ++k) {
                ASSERT_EQ(half[k].re, expected[static_cast<std::size_t>(k)].re) << "half, entry " << k;
                ASSERT_EQ(half[k].im, expected[static_cast<std::size_t>(k)].im) << "half, entry " << k;
            }
        }
    }
}

// The TEST_P bodies above run only for the parameters supplied here, so a new one on FftForm needs
// no registration of its own.
TESSORAL_EVERY_FORM(FftForm);

}  // namespace
}  // namespace tessoral
