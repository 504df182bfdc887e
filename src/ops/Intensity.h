// SPDX-License-Identifier: GPL-3.0-or-later
// Intensity transformations and histogram processing as tables of 256
// levels: contrast stretch, log and power laws, the two-point piecewise
// stretch, thresholds fixed and automatic, histogram equalization and
// histogram matching. Each table is applied with MapLevels. Plain C++, no Qt.
#pragma once

#include <optional>
#include <string>

#include "ops/Histogram.h"
#include "ops/LevelMap.h"

namespace tessoral {

// Levels low to high onto 0 to 255: round((v - low) * 255 / (high - low)),
// 0 below low and 255 above high. With low == high the levels below become
// 0, those above 255, and low itself keeps its value. Needs low <= high.
LevelTable StretchLevels(int low, int high);

// The levels that `percent` % of the pixels reach at each end: low is the
// lowest level with more than percent / 100 * N pixels at or below it, high
// the highest with more than that at or above it. 0 % gives the minimum and
// the maximum. False when the counts are all 0.
bool SaturatedRange(const LevelCounts& counts, double percent, int& low, int& high);

// c * ln(1 + v), rounded half up and limited to 0 to 255.
LevelTable LogLevels(double c);
// The default c of the log: 255 / ln 256, which takes 255 to 255.
double DefaultLogScale();

// 255 * c * (v / 255)^gamma, rounded half up and limited to 0 to 255.
LevelTable GammaLevels(double gamma, double c);

// The two-point stretch through (0, 0), (r1, s1), (r2, s2), (255, 255),
// straight between them, rounded half up. Each point's own level takes the
// point's output (r1 = r2 with s1 = 0, s2 = 255 is a threshold at r1).
// Needs r1 <= r2.
LevelTable PiecewiseLevels(int r1, int s1, int r2, int s2);

// v > level gives 255, the others 0.
LevelTable ThresholdLevels(int level);

// The automatic thresholds, each the level T such that v > T gives the same
// pixels as `image > threshold_<method>(image)` of scikit-image (whose
// threshold may lie between levels: T is then the level below it).
enum class ThresholdMethod { Otsu, IsoData, Li, Mean, Minimum, Triangle, Yen };

// "otsu", "isodata", "li", "mean", "minimum", "triangle", "yen".
const char* ThresholdMethodName(ThresholdMethod method);
std::optional<ThresholdMethod> ThresholdMethodNamed(const std::string& name);

// The level of `method` for an image with `counts`; empty, with `problem`
// saying why, where the method has no threshold for it (the minimum method
// on a histogram that does not smooth to two peaks, the triangle method on
// an image of one level, any method on no pixels).
std::optional<int> AutoThreshold(const LevelCounts& counts, ThresholdMethod method, std::string* problem = nullptr);

// Histogram equalization: round(255 * CDF(v)) with CDF(v) the fraction of
// pixels at or below v. All 0 for counts that are all 0.
LevelTable EqualizeLevels(const LevelCounts& counts);

// The equalization that stretches the CDF from its first non-empty level m,
// as OpenCV's equalizeHist computes it: (cdf(v) - cdf(m)) * (255 / (N -
// cdf(m))) in single precision, rounded half to even; levels up to m give 0.
// An image of one level keeps it.
LevelTable EqualizeStretchLevels(const LevelCounts& counts);

// Histogram matching: each level v goes to the smallest level z whose
// reference CDF reaches the image's CDF at v (compared exactly, as
// fractions). Levels beyond the image's last reach the reference's top.
LevelTable MatchLevels(const LevelCounts& image, const LevelCounts& reference);

}  // namespace tessoral
