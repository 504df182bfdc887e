// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Neighbourhood.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "ops/NeighbourhoodForms.h"
#include "ops/NeighbourhoodLoops.h"
#include "parallel/Bands.h"
#include "parallel/Threads.h"

namespace tessoral {

namespace hood {

std::size_t MeanScratch(int width, int size) {
    return 4 * (AlignUp(static_cast<std::size_t>(width)) + AlignUp(static_cast<std::size_t>(width + size)));
}
std::size_t GaussianScratch(int width, int size) {
    return 3 * 4 * AlignUp(static_cast<std::size_t>(width + size));
}
std::size_t ExtremeScratch(int width, int size) {
    return static_cast<std::size_t>(2 * size + 3) * AlignUp(static_cast<std::size_t>(width + size));
}
std::size_t MedianScratch(int width, int size) {
    if (size <= 5) return static_cast<std::size_t>(size) * AlignUp(static_cast<std::size_t>(width + size));
    const int strips = MedianStrips(width);
    const std::size_t held =
        std::min<std::size_t>(static_cast<std::size_t>(width),
                              static_cast<std::size_t>((width + strips - 1) / strips + 2 * (size / 2)));
    // The histograms, then the x each fine segment holds and the strip's
    // columns (ints).
    const std::size_t reached = static_cast<std::size_t>((width + strips - 1) / strips + 2 * (size / 2) + 2);
    const std::size_t scalar = 2 * (held * (kLevels + kCoarse) + kLevels + kCoarse) + 4 * (kCoarse + reached) + 64;
#if defined(__SSE2__)
    return std::max(scalar, MedianVectorScratch(width, size));
#else
    return scalar;
#endif
}
std::size_t GradientScratch(int width) {
    return 3 * AlignUp(static_cast<std::size_t>(width + 2)) + 4 * AlignUp(static_cast<std::size_t>(width));
}

}  // namespace hood

namespace {

// From this many pixels on, the work goes to several threads.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 18;

// The rows and columns a window reads under the border rule (the image's
// own pixels, which stay as they are while the operation runs), and the
// rows of the result, a buffer laid out as the image's pixels that takes
// their place at the end.
struct Prepared {
    ByteBuffer result;
    std::size_t rowLength = 0;
    std::vector<const std::uint8_t*> rows;
    std::vector<int> columns;
    std::vector<std::uint8_t*> out;
    hood::Source source;
};

bool Usable(const DibImage& image) {
    if (image.Width <= 0 || image.Height <= 0 || image.BitsPerPixel() != 8) return false;
    const std::size_t rowLength = image.RowLength();
    return rowLength >= static_cast<std::size_t>(image.Width) &&
           image.Pixels.size() / rowLength >= static_cast<std::size_t>(image.Height);
}

// The pixels an operation replaced, kept for the next run on an image of
// the same size as the buffer of its result: a fresh buffer costs the first
// touch of every page, which for a large image takes longer than many a
// filter.
std::mutex spareLock;
ByteBuffer spare;

void TakeBuffer(std::size_t size, ByteBuffer& to) {
    {
        const std::lock_guard<std::mutex> hold(spareLock);
        if (spare.size() == size) to = std::move(spare);
    }
    if (to.size() != size && !to.Allocate(size)) throw std::bad_alloc();
}

// The largest buffer kept: beyond it the memory held between runs costs
// more than its pages' first touch.
constexpr std::size_t kMostSpare = std::size_t{256} << 20;

void KeepSpare(ByteBuffer& buffer) {
    if (buffer.size() > kMostSpare) {
        buffer.Clear();
        return;
    }
    const std::lock_guard<std::mutex> hold(spareLock);
    spare = std::move(buffer);
}

void Prepare(DibImage& image, int pad, Border border, Prepared& p) {
    const int width = image.Width;
    const int height = image.Height;
    p.rowLength = image.RowLength();
    TakeBuffer(image.Pixels.size(), p.result);
    const auto stored = [&](ByteBuffer& b, int y) {  // row y from the top
        return b.data() + static_cast<std::size_t>(height - 1 - y) * p.rowLength;
    };
    p.out.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) p.out[static_cast<std::size_t>(y)] = stored(p.result, y);
    p.rows.resize(static_cast<std::size_t>(height + 2 * pad));
    for (int y = -pad; y < height + pad; ++y)
        p.rows[static_cast<std::size_t>(y + pad)] = stored(image.Pixels, BorderIndex(y, height, border));
    p.columns.resize(static_cast<std::size_t>(width + 2 * pad));
    for (int x = -pad; x < width + pad; ++x) p.columns[static_cast<std::size_t>(x + pad)] = BorderIndex(x, width, border);
    p.source = {p.rows.data(), p.columns.data(), width, height, pad};
}

// Each result row takes the bytes that fill the image's row after its
// pixels and, with the keep rule, the pixels within `top` rows of the top,
// `bottom` of the bottom, `left` columns of the left and `right` of the
// right edge get their unfiltered values; then the result takes the place
// of the image's pixels, which are kept as the spare.
struct Ring {
    int top, bottom, left, right;
};

void Finish(DibImage& image, Prepared& p, bool keep, Ring ring) {
    const int width = p.source.width;
    const int height = p.source.height;
    // Bytes past the last row, where the buffer has them, too.
    const std::size_t rows = p.rowLength * static_cast<std::size_t>(height);
    if (image.Pixels.size() > rows) std::memcpy(p.result.data() + rows, image.Pixels.data() + rows, image.Pixels.size() - rows);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* const from = p.source.Row(y);
        std::uint8_t* const to = p.out[static_cast<std::size_t>(y)];
        std::memcpy(to + width, from + width, p.rowLength - static_cast<std::size_t>(width));
        if (!keep) continue;
        if (y < ring.top || y >= height - ring.bottom) {
            std::memcpy(to, from, static_cast<std::size_t>(width));
            continue;
        }
        for (int x = 0; x < std::min(ring.left, width); ++x) to[x] = from[x];
        for (int x = std::max(width - ring.right, 0); x < width; ++x) to[x] = from[x];
    }
    std::swap(image.Pixels, p.result);
    KeepSpare(p.result);
}

// Runs task(band) over bands of the image's rows, each band with
// `scratchBytes` of its own, on the threads the image's size pays for,
// then finishes as above.
template <class Task>
void Banded(DibImage& image, int pad, Border border, std::size_t scratchBytes, int perThread, Ring ring, Task&& task) {
    if (!Usable(image)) return;
    Prepared p;
    Prepare(image, pad, border, p);
    const int height = image.Height;
    const std::size_t pixels = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(height);
    const int threads = threads::For(pixels, kThreadedPixels);
    const int bands = threads::BandCount(static_cast<std::size_t>(height), threads, perThread);
    const std::size_t each = (scratchBytes + 63) / 64 * 64;
    std::vector<std::uint64_t> scratch((each * static_cast<std::size_t>(bands)) / 8 + 8);
    auto* const base = reinterpret_cast<std::uint8_t*>(scratch.data());
    threads::RunBands(static_cast<std::size_t>(height), bands, threads, [&](int b, threads::Span span) {
        if (span.Size() == 0) return;
        hood::Band band;
        band.source = p.source;
        band.out = p.out.data();
        band.y0 = static_cast<int>(span.begin);
        band.y1 = static_cast<int>(span.end);
        band.scratch = base + each * static_cast<std::size_t>(b);
        task(band);
    });
    Finish(image, p, border == Border::Keep, ring);
}

Ring Square(int size) { return {size / 2, size / 2, size / 2, size / 2}; }

// ---------------------------------------------------- Kernels of weights

// One row of sums of weight x value for a kernel of `rows` x `columns`
// weights whose anchor (the weight over the pixel) is at (ay, ax): acc[x]
// for every column x of row y, in the kernel's row order, in double
// precision. `padded` holds width + columns - 1 bytes.
void KernelSums(const hood::Source& src, int y, const double* weights, int rows, int columns, int ay, int ax,
                double* acc, std::uint8_t* padded) {
    const int width = src.width;
    for (int x = 0; x < width; ++x) acc[x] = 0;
    for (int i = 0; i < rows; ++i) {
        const std::uint8_t* const row = src.Row(y + i - ay);
        for (int x = 0; x < width + columns - 1; ++x) padded[x] = row[src.Column(x - ax)];
        for (int j = 0; j < columns; ++j) {
            const double w = weights[i * columns + j];
            const std::uint8_t* const p = padded + j;
            for (int x = 0; x < width; ++x) acc[x] += w * static_cast<double>(p[x]);
        }
    }
}

std::uint8_t Limited(double v) {
    const double r = std::floor(v + 0.5);
    return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

std::uint8_t LimitedInt(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

std::optional<Border> BorderNamed(const std::string& name) {
    if (name == "replicate") return Border::Replicate;
    if (name == "reflect") return Border::Reflect;
    if (name == "keep") return Border::Keep;
    return std::nullopt;
}

int BorderIndex(long i, int n, Border border) {
    if (i >= 0 && i < n) return static_cast<int>(i);
    if (border == Border::Reflect) {
        if (n == 1) return 0;
        const long period = 2L * (n - 1);
        long k = i % period;
        if (k < 0) k += period;
        return static_cast<int>(k < n ? k : period - k);
    }
    return i < 0 ? 0 : n - 1;
}

void MeanFilter(DibImage& image, int size, Border border) {
    if (size <= 1) return;
    Banded(image, size / 2, border, hood::MeanScratch(image.Width, size), 4, Square(size),
           [size, form = TESSORAL_FORM_PICK(hood, MeanBand)](const hood::Band& band) {
               if (form) {
                   form(band, size);
               } else {
                   hood::MeanLoop(band, size);
               }
           });
}

std::vector<double> GaussianWeights(double sigma, int size) {
    std::vector<double> w(static_cast<std::size_t>(size));
    const int r = size / 2;
    double sum = 0;
    for (int i = -r; i <= r; ++i) {
        const double v = std::exp(-static_cast<double>(i) * i / (2 * sigma * sigma));
        w[static_cast<std::size_t>(i + r)] = v;
        sum += v;
    }
    for (double& v : w) v /= sum;
    return w;
}

int GaussianSize(double sigma) { return 2 * static_cast<int>(std::ceil(3 * sigma)) + 1; }

// Why the bound stays small: with the sides rounded to the nearest unit of
// 2^-bits and the centre taking the rest, the weights' errors sum to 0, so
// each of the two sums in e is at most the sum of the sides' |errors|, at
// most (size - 1) / 2 units. At 16 bits that is at most 49 x 2^-16 for size
// 99: e at most 0.191 and the bound 0.386; the tests find at most 0.16 over
// the sigmas and sizes. Below 16 bits the centre weighs more than one half,
// and all but the few nearest sides round to 0 from values far below a
// unit.
FixedGaussian GaussianFixedWeights(double sigma, int size) {
    const std::vector<double> g = GaussianWeights(sigma, size);
    const int r = size / 2;
    FixedGaussian k;
    std::vector<long> w(static_cast<std::size_t>(size));
    for (k.bits = 16;; --k.bits) {
        const double unit = std::ldexp(1.0, k.bits);
        long sides = 0;
        for (int i = 1; i <= r; ++i) {
            const long v = std::lround(g[static_cast<std::size_t>(r + i)] * unit);
            w[static_cast<std::size_t>(r + i)] = w[static_cast<std::size_t>(r - i)] = v;
            sides += 2 * v;
        }
        w[static_cast<std::size_t>(r)] = (1L << k.bits) - sides;
        if (w[static_cast<std::size_t>(r)] <= 32767 || k.bits == 14) break;
    }
    double above = 0, below = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double e = std::ldexp(static_cast<double>(w[i]), -k.bits) - g[i];
        (e > 0 ? above : below) += std::fabs(e);
        k.weights.push_back(static_cast<std::int16_t>(w[i]));
    }
    k.bound = 2 * 255 * std::max(above, below) + std::ldexp(1.0, -8);
    return k;
}

namespace {

// The Gaussian in single precision with each row of real-valued results
// handed to `finish`.
void Gaussian(DibImage& image, double sigma, int size, Border border, Ring ring, hood::GaussianFinish finish,
              void* context) {
    const std::vector<double> weights = GaussianWeights(sigma, size);
    std::vector<float> single(weights.begin(), weights.end());
    Banded(image, size / 2, border, hood::GaussianScratch(image.Width, size), 4, ring,
           [&, form = TESSORAL_FORM_PICK(hood, GaussianBand)](const hood::Band& band) {
               if (form) {
                   form(band, single.data(), size, finish, context);
               } else {
                   hood::GaussianLoop(band, single.data(), size, finish, context);
               }
           });
}

}  // namespace

void GaussianFilter(DibImage& image, double sigma, int size, Border border) {
    if (size <= 1) return;
    const FixedGaussian k = GaussianFixedWeights(sigma, size);
    Banded(image, size / 2, border, hood::GaussianScratch(image.Width, size), 4, Square(size),
           [&, form = TESSORAL_FORM_PICK(hood, GaussianFixedBand)](const hood::Band& band) {
               if (form) {
                   form(band, k.weights.data(), size, k.bits);
               } else {
                   hood::GaussianFixedLoop(band, k.weights.data(), size, k.bits);
               }
           });
}

void MedianFilter(DibImage& image, int size, Border border) {
    if (size <= 1) return;
    Banded(image, size / 2, border, hood::MedianScratch(image.Width, size), size <= 5 ? 4 : 1, Square(size),
           [size, form = TESSORAL_FORM_PICK(hood, MedianBand)](const hood::Band& band) {
               if (form) {
                   form(band, size);
               } else if (size == 3) {
                   hood::MedianNetworkLoop<3>(band);
               } else if (size == 5) {
                   hood::MedianNetworkLoop<5>(band);
               } else {
                   hood::MedianLoop(band, size);
               }
           });
}

namespace {

void Extreme(DibImage& image, int size, Border border, bool maximum) {
    if (size <= 1) return;
    Banded(image, size / 2, border, hood::ExtremeScratch(image.Width, size), size > 3 ? 1 : 4, Square(size),
           [size, maximum, form = TESSORAL_FORM_PICK(hood, ExtremeBand)](const hood::Band& band) {
               if (form) {
                   form(band, size, maximum);
               } else if (maximum) {
                   hood::ExtremeLoop<true>(band, size);
               } else {
                   hood::ExtremeLoop<false>(band, size);
               }
           });
}

}  // namespace

void MinFilter(DibImage& image, int size, Border border) { Extreme(image, size, border, false); }
void MaxFilter(DibImage& image, int size, Border border) { Extreme(image, size, border, true); }

void LaplacianFilter(DibImage& image, int neighbours, bool response, Border border) {
    const double four[9] = {0, 1, 0, 1, -4, 1, 0, 1, 0};
    const double eight[9] = {1, 1, 1, 1, -8, 1, 1, 1, 1};
    const double* const weights = neighbours == 8 ? eight : four;
    const int width = image.Width;
    const std::size_t doubles = static_cast<std::size_t>(std::max(width, 1));
    Banded(image, 1, border, doubles * 8 + doubles + 8, 4, Square(3), [&](const hood::Band& band) {
        auto* const acc = static_cast<double*>(band.scratch);
        auto* const padded = reinterpret_cast<std::uint8_t*>(acc + doubles);
        for (int y = band.y0; y < band.y1; ++y) {
            KernelSums(band.source, y, weights, 3, 3, 1, 1, acc, padded);
            const std::uint8_t* const v = band.source.Row(y);
            std::uint8_t* const out = band.out[y];
            for (int x = 0; x < width; ++x) {
                const int l = static_cast<int>(acc[x]);
                out[x] = LimitedInt(response ? l + 128 : v[x] - l);
            }
        }
    });
}

void UnsharpMask(DibImage& image, double sigma, double amount, double threshold, Border border) {
    if (!Usable(image)) return;
    struct Context {
        int width;
        double amount, threshold;
    } context{image.Width, amount, threshold};
    Gaussian(image, sigma, GaussianSize(sigma), border, Square(GaussianSize(sigma)),
             [](void* c, const float* values, const std::uint8_t* v, std::uint8_t* out) {
                 const auto& ctx = *static_cast<const Context*>(c);
                 for (int x = 0; x < ctx.width; ++x) {
                     const double d = static_cast<double>(v[x]) - static_cast<double>(values[x]);
                     out[x] = std::fabs(d) >= ctx.threshold ? Limited(v[x] + ctx.amount * d) : v[x];
                 }
             },
             &context);
}

void GradientFilter(DibImage& image, GradientKernel kernel, GradientPart part, Border border) {
    if (kernel != GradientKernel::Roberts) {
        using hood::Gradient;
        const bool sobel = kernel == GradientKernel::Sobel;
        const Gradient g = part == GradientPart::Magnitude ? (sobel ? Gradient::SobelMagnitude : Gradient::PrewittMagnitude)
                           : part == GradientPart::X      ? (sobel ? Gradient::SobelX : Gradient::PrewittX)
                                                          : (sobel ? Gradient::SobelY : Gradient::PrewittY);
        Banded(image, 1, border, hood::GradientScratch(image.Width), 4, Square(3),
               [g, form = TESSORAL_FORM_PICK(hood, GradientBand)](const hood::Band& band) {
                   if (form) {
                       form(band, g);
                   } else {
                       hood::GradientLoop(band, g);
                   }
               });
        return;
    }
    // Roberts: the pixel, the one to its right, the one below and the one
    // below to the right.
    const int width = image.Width;
    Banded(image, 1, border, 2 * static_cast<std::size_t>(std::max(width, 1)) + 64, 4, Ring{0, 1, 0, 1},
           [&](const hood::Band& band) {
               auto* const here = static_cast<std::uint8_t*>(band.scratch);
               std::uint8_t* const next = here + width + 1;
               const hood::Source& src = band.source;
               for (int y = band.y0; y < band.y1; ++y) {
                   const std::uint8_t* const a = src.Row(y);
                   const std::uint8_t* const b = src.Row(y + 1);
                   for (int x = 0; x <= width; ++x) {
                       here[x] = a[src.Column(x)];
                       next[x] = b[src.Column(x)];
                   }
                   std::uint8_t* const out = band.out[y];
                   for (int x = 0; x < width; ++x) {
                       const int gx = here[x] - next[x + 1];
                       const int gy = here[x + 1] - next[x];
                       int v;
                       if (part == GradientPart::Magnitude) {
                           v = hood::RootLevel(gx * gx + gy * gy);
                       } else {
                           v = std::abs(part == GradientPart::X ? gx : gy);
                       }
                       out[x] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
                   }
               }
           });
}

std::optional<UserKernel> ReadKernel(const std::string& text, std::string* problem) {
    const auto fail = [problem](const std::string& why) -> std::optional<UserKernel> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    UserKernel kernel;
    std::vector<std::vector<double>> rows(1);
    std::string word;
    const auto take = [&]() -> bool {
        if (word.empty()) return true;
        const char* first = word.data();
        char* end = nullptr;
        const double v = std::strtod(first, &end);
        if (end != first + word.size() || !std::isfinite(v)) return false;
        rows.back().push_back(v);
        word.clear();
        return true;
    };
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t' || c == ';' || c == '\n') {
            if (!take()) return fail("'" + word + "' is not a number");
            if (c == ';' || c == '\n') rows.emplace_back();
        } else {
            const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
            if (!allowed) return fail(std::string("'") + c + "' is not part of a number");
            word += c;
        }
    }
    if (!take()) return fail("'" + word + "' is not a number");
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    if (rows.empty()) return fail("the kernel has no weights");
    const std::size_t columns = rows.front().size();
    for (const auto& row : rows) {
        if (row.size() != columns) return fail("every row of the kernel needs as many weights as the first");
    }
    if (rows.size() % 2 == 0 || columns % 2 == 0) return fail("the kernel needs an odd number of rows and columns");
    if (rows.size() > kMostKernelSide || columns > kMostKernelSide)
        return fail("the kernel has at most 15 rows and 15 columns");
    kernel.rows = static_cast<int>(rows.size());
    kernel.columns = static_cast<int>(columns);
    for (const auto& row : rows) kernel.weights.insert(kernel.weights.end(), row.begin(), row.end());
    return kernel;
}

std::string KernelText(const UserKernel& kernel) {
    std::string text;
    for (int i = 0; i < kernel.rows; ++i) {
        if (i > 0) text += ';';
        for (int j = 0; j < kernel.columns; ++j) {
            if (j > 0) text += ',';
            char buffer[32];
            const double v = kernel.weights[static_cast<std::size_t>(i * kernel.columns + j)];
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
            // The shortest form that reads back to the same weight.
            for (int digits = 1; digits <= 17; ++digits) {
                char shorter[32];
                std::snprintf(shorter, sizeof shorter, "%.*g", digits, v);
                if (std::strtod(shorter, nullptr) == v) {
                    std::memcpy(buffer, shorter, sizeof buffer);
                    break;
                }
            }
            text += buffer;
        }
    }
    return text;
}

double KernelSum(const UserKernel& kernel) {
    double sum = 0;
    for (double w : kernel.weights) sum += w;
    return sum;
}

void ConvolveKernel(DibImage& image, const UserKernel& kernel, double divisor, double offset, Border border) {
    if (kernel.rows <= 0 || kernel.columns <= 0 || divisor == 0) return;
    const int width = image.Width;
    const int ay = kernel.rows / 2;
    const int ax = kernel.columns / 2;
    const std::size_t doubles = static_cast<std::size_t>(std::max(width, 1));
    Banded(image, std::max(ay, ax), border, doubles * 8 + doubles + static_cast<std::size_t>(kernel.columns) + 8, 4,
           Ring{ay, ay, ax, ax}, [&](const hood::Band& band) {
               auto* const acc = static_cast<double*>(band.scratch);
               auto* const padded = reinterpret_cast<std::uint8_t*>(acc + doubles);
               for (int y = band.y0; y < band.y1; ++y) {
                   KernelSums(band.source, y, kernel.weights.data(), kernel.rows, kernel.columns, ay, ax, acc, padded);
                   std::uint8_t* const out = band.out[y];
                   for (int x = 0; x < width; ++x) out[x] = Limited(acc[x] / divisor + offset);
               }
           });
}

}  // namespace tessoral
