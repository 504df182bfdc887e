// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Intensity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tessoral {
namespace {

using Count = std::uint64_t;

std::uint8_t Clamped(double x) {
    // Rounded half up; NaN gives 0.
    const double r = std::floor(x + 0.5);
    if (!(r > 0)) return 0;
    if (r >= 255) return 255;
    return static_cast<std::uint8_t>(r);
}

// p / q rounded half up, for q > 0 and any sign of p.
long long RoundHalfUp(long long p, long long q) {
    const long long n = 2 * p + q;
    const long long d = 2 * q;
    long long f = n / d;
    if (n % d != 0 && n < 0) --f;  // floor division
    return f;
}

// The levels from the lowest to the highest with a pixel, as scikit-image's
// histogram of an integer image holds them: counts[0] is the count of level
// `low`.
struct Span {
    int low = 0;
    int high = -1;
    std::vector<Count> counts;
    Count total = 0;
};

Span SpanOf(const LevelCounts& all) {
    Span s;
    int low = 0;
    while (low < 256 && all[static_cast<std::size_t>(low)] == 0) ++low;
    if (low == 256) return s;
    int high = 255;
    while (all[static_cast<std::size_t>(high)] == 0) --high;
    s.low = low;
    s.high = high;
    for (int v = low; v <= high; ++v) {
        s.counts.push_back(all[static_cast<std::size_t>(v)]);
        s.total += all[static_cast<std::size_t>(v)];
    }
    return s;
}

// The largest level T with T < t: v > t holds exactly for the levels above
// T. Levels beyond 0 to 255 are kept there (t below 0: -1 would take every
// pixel; no method gives such a t).
int LevelBelowOrAt(double t) {
    if (std::isnan(t)) return 255;  // no v > NaN
    const double f = std::floor(t);
    if (f < 0) return 0;
    if (f > 255) return 255;
    return static_cast<int>(f);
}

// Otsu: the split that maximises the between-class variance
// w1 * w2 * (m1 - m2)^2, the first of equal ones; the class below holds the
// split level.
int Otsu(const Span& s) {
    const std::size_t n = s.counts.size();
    Count total = 0, weighted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += s.counts[i];
        weighted += s.counts[i] * static_cast<Count>(s.low + static_cast<int>(i));
    }
    Count w1 = 0, s1 = 0;
    double best = -1;
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        w1 += s.counts[i];
        s1 += s.counts[i] * static_cast<Count>(s.low + static_cast<int>(i));
        const Count w2 = total - w1;
        const double m1 = static_cast<double>(s1) / static_cast<double>(w1);
        const double m2 = static_cast<double>(weighted - s1) / static_cast<double>(w2);
        const double d = m1 - m2;
        const double variance = static_cast<double>(w1 * w2) * (d * d);
        if (variance > best) {
            best = variance;
            at = i;
        }
    }
    return s.low + static_cast<int>(at);
}

// ISODATA: the lowest level t with 0 <= (mean below or at t + mean above t)
// / 2 - t < 1.
std::optional<int> IsoData(const Span& s) {
    const std::size_t n = s.counts.size();
    Count total = 0, weighted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += s.counts[i];
        weighted += s.counts[i] * static_cast<Count>(s.low + static_cast<int>(i));
    }
    Count below = 0, sumBelow = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const int level = s.low + static_cast<int>(i);
        below += s.counts[i];
        sumBelow += s.counts[i] * static_cast<Count>(level);
        const double lower = static_cast<double>(sumBelow) / static_cast<double>(below);
        const double higher = static_cast<double>(weighted - sumBelow) / static_cast<double>(total - below);
        const double distance = (lower + higher) / 2.0 - level;
        if (distance >= 0 && distance < 1) return level;
    }
    return std::nullopt;
}

// Li's minimum cross entropy, iterated from the mean (levels counted from
// the lowest) until the threshold moves by at most 1/2.
double Li(const Span& s) {
    const std::size_t n = s.counts.size();
    Count total = 0, weighted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += s.counts[i];
        weighted += s.counts[i] * static_cast<Count>(i);
    }
    const double tolerance = 0.5;
    double next = static_cast<double>(weighted) / static_cast<double>(total);
    double current = -2 * tolerance;
    while (std::fabs(next - current) > tolerance) {
        current = next;
        Count fore = 0, foreSum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (static_cast<double>(i) > current) {
                fore += s.counts[i];
                foreSum += s.counts[i] * static_cast<Count>(i);
            }
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double meanFore = fore > 0 ? static_cast<double>(foreSum) / static_cast<double>(fore) : nan;
        const double meanBack =
            total > fore ? static_cast<double>(weighted - foreSum) / static_cast<double>(total - fore) : nan;
        // A mean of 0 has the logarithm -infinity, which takes the next
        // threshold to 0, as the IEEE arithmetic gives.
        const double logBack = meanBack == 0 ? -HUGE_VAL : std::log(meanBack);
        const double logFore = meanFore == 0 ? -HUGE_VAL : std::log(meanFore);
        next = (meanBack - meanFore) / (logBack - logFore);
        if (std::isnan(next)) break;
    }
    return next + s.low;
}

// The histogram smoothed by a running mean of three, the ends repeated, as
// a running sum.
void Smooth(std::vector<double>& h) {
    const std::size_t n = h.size();
    std::vector<double> e(n + 2);
    e[0] = h[0];
    for (std::size_t i = 0; i < n; ++i) e[i + 1] = h[i];
    e[n + 1] = h[n - 1];
    double sum = e[0] + e[1] + e[2];
    h[0] = sum / 3.0;
    for (std::size_t l = 1; l < n; ++l) {
        sum += e[l + 2] - e[l - 1];
        h[l] = sum / 3.0;
    }
}

// The local maxima of `h`: a plateau counts once, at its first bin.
std::vector<std::size_t> Maxima(const std::vector<double>& h) {
    std::vector<std::size_t> found;
    bool rising = true;
    for (std::size_t i = 0; i + 1 < h.size(); ++i) {
        if (rising) {
            if (h[i + 1] < h[i]) {
                rising = false;
                found.push_back(i);
            }
        } else if (h[i + 1] > h[i]) {
            rising = true;
        }
    }
    return found;
}

// The minimum method: the histogram smoothed until it has two peaks, then
// the lowest bin between them.
std::optional<int> Minimum(const Span& s, std::string* problem) {
    constexpr int kMaxRounds = 10000;
    std::vector<double> h(s.counts.begin(), s.counts.end());
    std::vector<std::size_t> peaks;
    int round = 0;
    for (;; ++round) {
        Smooth(h);
        peaks = Maxima(h);
        if (peaks.size() < 3 || round == kMaxRounds - 1) break;
    }
    if (peaks.size() != 2) {
        if (problem) *problem = "the histogram of this image does not smooth to two peaks";
        return std::nullopt;
    }
    if (round == kMaxRounds - 1) {
        if (problem) *problem = "the histogram of this image takes too many rounds of smoothing";
        return std::nullopt;
    }
    std::size_t at = peaks[0];
    for (std::size_t i = peaks[0]; i <= peaks[1]; ++i) {
        if (h[i] < h[at]) at = i;
    }
    return s.low + static_cast<int>(at);
}

// The triangle method: the line from the peak to the far end of the longer
// tail, and the level farthest below it.
std::optional<int> Triangle(const Span& s, std::string* problem) {
    std::vector<Count> h = s.counts;
    const int n = static_cast<int>(h.size());
    int peak = 0;
    for (int i = 1; i < n; ++i) {
        if (h[static_cast<std::size_t>(i)] > h[static_cast<std::size_t>(peak)]) peak = i;
    }
    const Count height = h[static_cast<std::size_t>(peak)];
    int low = 0;
    const int high = n - 1;  // the span ends at levels with pixels
    const bool flip = peak - low < high - peak;
    if (flip) {
        std::reverse(h.begin(), h.end());
        low = n - high - 1;
        peak = n - peak - 1;
    }
    const int width = peak - low;
    if (width == 0) {
        if (problem) *problem = "the triangle method needs more than one level in the image";
        return std::nullopt;
    }
    const double norm = std::sqrt(static_cast<double>(height * height + static_cast<Count>(width) * width));
    const double heightN = static_cast<double>(height) / norm;
    const double widthN = width / norm;
    double best = 0;
    int at = 0;
    for (int x = 0; x < width; ++x) {
        const double length = heightN * x - widthN * static_cast<double>(h[static_cast<std::size_t>(x) + static_cast<std::size_t>(low)]);
        if (x == 0 || length > best) {
            best = length;
            at = x;
        }
    }
    int level = at + low;
    if (flip) level = n - level - 1;
    return s.low + level;
}

// Yen's maximum correlation criterion, in single precision as the
// reference computes it.
int Yen(const Span& s) {
    const std::size_t n = s.counts.size();
    const float total = static_cast<float>(s.total);
    std::vector<float> pmf(n), p1(n), p1sq(n), p2sq(n);
    for (std::size_t i = 0; i < n; ++i) pmf[i] = static_cast<float>(s.counts[i]) / total;
    float a = 0, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        a += pmf[i];
        b += pmf[i] * pmf[i];
        p1[i] = a;
        p1sq[i] = b;
    }
    float c = 0;
    for (std::size_t i = n; i-- > 0;) {
        c += pmf[i] * pmf[i];
        p2sq[i] = c;
    }
    float best = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float inverse = 1.0f / (p1sq[i] * p2sq[i + 1]);
        const float spread = p1[i] * (1.0f - p1[i]);
        const float crit = std::log(inverse * (spread * spread));
        if (i == 0 || crit > best || (std::isnan(crit) && !std::isnan(best))) {
            best = crit;
            at = i;
        }
    }
    return s.low + static_cast<int>(at);
}

}  // namespace

LevelTable StretchLevels(int low, int high) {
    LevelTable table{};
    for (int v = 0; v < 256; ++v) {
        int out = 0;
        if (v < low) {
            out = 0;
        } else if (v > high) {
            out = 255;
        } else if (high == low) {
            out = v;
        } else {
            out = static_cast<int>(RoundHalfUp(static_cast<long long>(v - low) * 255, high - low));
        }
        table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::clamp(out, 0, 255));
    }
    return table;
}

bool SaturatedRange(const LevelCounts& counts, double percent, int& low, int& high) {
    Count total = 0;
    for (Count c : counts) total += c;
    if (total == 0) return false;
    const double limit = percent * static_cast<double>(total) / 100.0;
    Count below = 0;
    low = 0;
    for (int v = 0; v < 256; ++v) {
        below += counts[static_cast<std::size_t>(v)];
        if (static_cast<double>(below) > limit) {
            low = v;
            break;
        }
    }
    Count above = 0;
    high = 255;
    for (int v = 255; v >= 0; --v) {
        above += counts[static_cast<std::size_t>(v)];
        if (static_cast<double>(above) > limit) {
            high = v;
            break;
        }
    }
    return true;
}

double DefaultLogScale() { return 255.0 / std::log(256.0); }

LevelTable LogLevels(double c) {
    LevelTable table{};
    // 1 + v is exact for a level, so log(1 + v) loses nothing to log1p.
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = Clamped(c * std::log(1.0 + v));
    return table;
}

LevelTable GammaLevels(double gamma, double c) {
    LevelTable table{};
    for (int v = 0; v < 256; ++v)
        table[static_cast<std::size_t>(v)] = Clamped(255.0 * c * std::pow(v / 255.0, gamma));
    return table;
}

LevelTable PiecewiseLevels(int r1, int s1, int r2, int s2) {
    LevelTable table{};
    for (int v = 0; v < 256; ++v) {
        long long out = 0;
        if (v <= r1) {
            out = r1 == 0 ? s1 : RoundHalfUp(static_cast<long long>(s1) * v, r1);
        } else if (v <= r2) {
            out = s1 + RoundHalfUp(static_cast<long long>(s2 - s1) * (v - r1), r2 - r1);
        } else {
            out = s2 + RoundHalfUp(static_cast<long long>(255 - s2) * (v - r2), 255 - r2);
        }
        table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::clamp<long long>(out, 0, 255));
    }
    return table;
}

LevelTable ThresholdLevels(int level) {
    LevelTable table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = v > level ? 255 : 0;
    return table;
}

namespace {

struct MethodName {
    ThresholdMethod method;
    const char* name;
};
constexpr std::array<MethodName, 7> kMethodNames{{
    {ThresholdMethod::Otsu, "otsu"},
    {ThresholdMethod::IsoData, "isodata"},
    {ThresholdMethod::Li, "li"},
    {ThresholdMethod::Mean, "mean"},
    {ThresholdMethod::Minimum, "minimum"},
    {ThresholdMethod::Triangle, "triangle"},
    {ThresholdMethod::Yen, "yen"},
}};

}  // namespace

const char* ThresholdMethodName(ThresholdMethod method) {
    for (const MethodName& m : kMethodNames) {
        if (m.method == method) return m.name;
    }
    return "";
}

std::optional<ThresholdMethod> ThresholdMethodNamed(const std::string& name) {
    for (const MethodName& m : kMethodNames) {
        if (name == m.name) return m.method;
    }
    return std::nullopt;
}

std::optional<int> AutoThreshold(const LevelCounts& counts, ThresholdMethod method, std::string* problem) {
    const Span s = SpanOf(counts);
    if (s.total == 0) {
        if (problem) *problem = "the image has no pixels";
        return std::nullopt;
    }
    // One level: every method but two gives that level, so no pixel lies
    // above it.
    const bool flat = s.low == s.high;
    switch (method) {
    case ThresholdMethod::Otsu:
        return flat ? s.low : Otsu(s);
    case ThresholdMethod::IsoData: {
        if (flat) return s.low;
        const std::optional<int> t = IsoData(s);
        if (!t && problem) *problem = "no level of this image satisfies the ISODATA equation";
        return t;
    }
    case ThresholdMethod::Li:
        return flat ? s.low : LevelBelowOrAt(Li(s));
    case ThresholdMethod::Mean: {
        // v > sum / N exactly when v * N > sum.
        Count sum = 0;
        for (std::size_t i = 0; i < s.counts.size(); ++i) sum += s.counts[i] * static_cast<Count>(s.low + static_cast<int>(i));
        return static_cast<int>(sum / s.total);
    }
    case ThresholdMethod::Minimum:
        if (flat) {
            if (problem) *problem = "the histogram of this image does not smooth to two peaks";
            return std::nullopt;
        }
        return Minimum(s, problem);
    case ThresholdMethod::Triangle:
        return Triangle(s, problem);
    case ThresholdMethod::Yen:
        return flat ? s.low : Yen(s);
    }
    return std::nullopt;
}

LevelTable EqualizeLevels(const LevelCounts& counts) {
    LevelTable table{};
    Count total = 0;
    for (Count c : counts) total += c;
    if (total == 0) return table;
    Count cdf = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        cdf += counts[v];
        // round(255 * cdf / total), half up, in integers.
        table[v] = static_cast<std::uint8_t>((Count{510} * cdf + total) / (2 * total));
    }
    return table;
}

LevelTable EqualizeStretchLevels(const LevelCounts& counts) {
    LevelTable table{};
    Count total = 0;
    for (Count c : counts) total += c;
    std::size_t first = 0;
    while (first < 256 && counts[first] == 0) ++first;
    if (first == 256) return table;
    if (counts[first] == total) {
        // One level: the image keeps it.
        for (std::size_t v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(v);
        return table;
    }
    const float scale = 255.0f / static_cast<float>(total - counts[first]);
    Count sum = 0;
    for (std::size_t v = first + 1; v < 256; ++v) {
        sum += counts[v];
        const float x = static_cast<float>(sum) * scale;
        const long r = std::lrint(x);  // half to even, as the reference rounds
        table[v] = static_cast<std::uint8_t>(std::clamp<long>(r, 0, 255));
    }
    return table;
}

LevelTable MatchLevels(const LevelCounts& image, const LevelCounts& reference) {
    LevelTable table{};
    Count n = 0, m = 0;
    for (Count c : image) n += c;
    for (Count c : reference) m += c;
    if (n == 0 || m == 0) {
        for (std::size_t v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(v);
        return table;
    }
    std::array<Count, 256> ref{};
    Count run = 0;
    for (std::size_t z = 0; z < 256; ++z) ref[z] = run += reference[z];
    Count cdf = 0;
    std::size_t z = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        cdf += image[v];
        // ref[z] / m >= cdf / n, compared as ref[z] * n >= cdf * m: an image
        // holds fewer than 2^30 pixels, so the products stay below 2^60.
        while (z < 255 && ref[z] * n < cdf * m) ++z;
        table[v] = static_cast<std::uint8_t>(z);
    }
    return table;
}

}  // namespace tessoral
