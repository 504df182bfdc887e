// SPDX-License-Identifier: GPL-3.0-or-later
// The Fourier domain of images of any size, on FFTW's one-dimensional
// transforms in double precision, in place over one grid: each row's real
// transform as soon as the row is loaded, then each block of a few columns
// transformed, multiplied by the filter and transformed back while it is in
// the cache, then each row's inverse as its levels are written. The pool's
// threads take rows and blocks of columns; every transform is the same plan
// whatever the cut, so the bytes are the same at every thread count. Plans
// are made once per length and layout with FFTW_ESTIMATE: the planner never
// times anything, so the same image gives the same bytes on every run.
#include "transforms/Frequency.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <tuple>

#include "parallel/Bands.h"
#include "parallel/Threads.h"

namespace tessoral {

namespace {

// ------------------------------------------------------------------ Plans

// Columns transformed together: a block of P x 8 complex values, copied
// out of the grid, stays in the cache between its forward transform, its
// filter and its inverse.
constexpr std::size_t kColumnBlock = 8;
// Every row, and every block of columns, starts 64 bytes apart from the
// grid's start, which is 64-byte aligned: FFTW then runs each plan on any of
// them with the alignment it was made for.
constexpr std::size_t kAlignComplex = 4;

enum class PlanKind { RowForward, RowInverse, ColumnForward, ColumnInverse };

// The cached plan of a transform of length `n`: of one row in place (real
// to half complex, or back), or of `count` columns `stride` complex values
// apart from one element to the next. Made over `at` (FFTW_ESTIMATE reads
// and writes none of it).
fftw_plan PlanFor(PlanKind kind, std::size_t n, std::size_t count, std::size_t stride, double* at) {
    static std::mutex lock;
    // Kept for the life of the process, never destroyed: a plan may be
    // asked for until the very end.
    static auto& plans = *new std::map<std::tuple<PlanKind, std::size_t, std::size_t, std::size_t>, fftw_plan>;
    const std::lock_guard<std::mutex> hold(lock);
    const auto key = std::make_tuple(kind, n, count, stride);
    const auto found = plans.find(key);
    if (found != plans.end()) return found->second;
    const int length = static_cast<int>(n);
    auto* complex = reinterpret_cast<fftw_complex*>(at);
    fftw_plan plan = nullptr;
    switch (kind) {
    case PlanKind::RowForward: plan = fftw_plan_dft_r2c_1d(length, at, complex, FFTW_ESTIMATE); break;
    case PlanKind::RowInverse: plan = fftw_plan_dft_c2r_1d(length, complex, at, FFTW_ESTIMATE); break;
    case PlanKind::ColumnForward:
    case PlanKind::ColumnInverse:
        plan = fftw_plan_many_dft(1, &length, static_cast<int>(count), complex, nullptr, static_cast<int>(stride), 1,
                                  complex, nullptr, static_cast<int>(stride), 1,
                                  kind == PlanKind::ColumnForward ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
        break;
    }
    if (plan == nullptr) throw std::bad_alloc();
    plans.emplace(key, plan);
    return plan;
}

// ------------------------------------------------------------ The image

// The pixel values of an 8-bit image, rows top first.
struct Levels {
    std::size_t rows = 0, cols = 0, stride = 0;
    const std::uint8_t* bottom = nullptr;  // the image's first stored row, its bottom one
    const std::uint8_t* Row(std::size_t y) const { return bottom + (rows - 1 - y) * stride; }
};

Levels LevelsOf(const DibImage& image) {
    Levels l;
    if (image.BitsPerPixel() != 8 || image.Width <= 0 || image.Height <= 0)
        throw std::invalid_argument("the Fourier domain needs an 8-bit image");
    l.rows = static_cast<std::size_t>(image.Height);
    l.cols = static_cast<std::size_t>(image.Width);
    l.stride = image.RowLength();
    if (image.Pixels.size() < l.stride * l.rows) throw std::invalid_argument("the image holds too few pixels");
    l.bottom = image.Pixels.data();
    return l;
}

// The transform grid: P rows of Q / 2 + 1 complex values (the real row
// before its transform, Q values, in the same place), each row `stride`
// complex values long.
struct Grid {
    std::size_t p = 0, q = 0, half = 0, stride = 0;
    ByteBuffer held;  // a large grid: its own mapping, in huge pages
    void* small = nullptr;
    double* data = nullptr;

    Grid(std::size_t rows, std::size_t cols) : p(rows), q(cols), half(cols / 2 + 1) {
        if (p > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
            q > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::bad_alloc();
        stride = (half + kAlignComplex - 1) / kAlignComplex * kAlignComplex;
        const std::size_t rowBytes = stride * 2 * sizeof(double);
        if (p != 0 && rowBytes > std::numeric_limits<std::size_t>::max() / p) throw std::bad_alloc();
        const std::size_t bytes = rowBytes * p;
        if (bytes >= ByteBuffer::kHugeBufferSize) {
            if (!held.Allocate(bytes)) throw std::bad_alloc();
            data = reinterpret_cast<double*>(held.data());
        } else {
            small = std::aligned_alloc(64, std::max<std::size_t>(bytes, 64));
            if (small == nullptr) throw std::bad_alloc();
            data = static_cast<double*>(small);
        }
    }
    ~Grid() { std::free(small); }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    double* Row(std::size_t r) const { return data + r * stride * 2; }
    fftw_complex* Bins(std::size_t r) const { return reinterpret_cast<fftw_complex*>(Row(r)); }
};

// The rows' transforms: each row of the padded image loaded into the grid
// and transformed at once.
void ForwardRows(const Levels& image, FrequencyPad pad, Grid& g, int threads) {
    const std::size_t m = image.rows, n = image.cols, q = g.q;
    const fftw_plan plan = PlanFor(PlanKind::RowForward, q, 1, 0, g.data);
    threads::RunBands(g.p, threads::BandCount(g.p, threads, 4), threads, [&](int, threads::Span rows) {
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            double* out = g.Row(r);
            if (r >= m && pad != FrequencyPad::Mirror) {
                std::fill(out, out + 2 * g.half, 0.0);  // a row of zeros transforms to zeros
                continue;
            }
            const std::uint8_t* in = image.Row(r < m ? r : 2 * m - 1 - r);
            for (std::size_t c = 0; c < n; ++c) out[c] = in[c];
            for (std::size_t c = n; c < q; ++c) out[c] = pad == FrequencyPad::Mirror ? in[2 * n - 1 - c] : 0.0;
            fftw_execute_dft_r2c(plan, out, g.Bins(r));
        }
    });
}

// The offset from the centre (row or column n / 2 of the centred grid) of
// unshifted index k of n: (k + n / 2) mod n - n / 2.
long OffsetOf(std::size_t k, std::size_t n) {
    return static_cast<long>((k + n / 2) % n) - static_cast<long>(n / 2);
}

double Power(double x, int n) {
    double result = 1;
    double base = x;
    for (unsigned e = static_cast<unsigned>(n); e != 0; e >>= 1) {
        if (e & 1u) result *= base;
        base *= base;
    }
    return result;
}

// A thread's copy of one block of columns: P x 8 complex values, row by
// row, 64-byte aligned, kept for the thread's next block.
double* BlockScratch(std::size_t p) {
    struct Held {
        double* data = nullptr;
        std::size_t size = 0;
        ~Held() { std::free(data); }
    };
    thread_local Held held;
    const std::size_t doubles = p * kColumnBlock * 2;
    if (held.size < doubles) {
        std::free(held.data);
        held.data = static_cast<double*>(std::aligned_alloc(64, (doubles * sizeof(double) + 63) / 64 * 64));
        held.size = held.data != nullptr ? doubles : 0;
    }
    return held.data;
}

// The columns' transforms, block by block, each block copied out of the
// grid into the thread's own contiguous copy and back: forward, then (with
// `h`) the multiplication by h(u, v) / (P Q) and the inverse, u and v the
// centred offsets of each bin. h must be even, h(u, v) = h(-u, -v).
template <class Transfer>
void Columns(Grid& g, int threads, const Transfer* h) {
    const std::size_t blocks = (g.half + kColumnBlock - 1) / kColumnBlock;
    const std::size_t last = g.half - (blocks - 1) * kColumnBlock;
    double* probe = BlockScratch(g.p);
    if (probe == nullptr) throw std::bad_alloc();
    const fftw_plan forward = PlanFor(PlanKind::ColumnForward, g.p, kColumnBlock, kColumnBlock, probe);
    const fftw_plan forwardLast = PlanFor(PlanKind::ColumnForward, g.p, last, kColumnBlock, probe);
    fftw_plan inverse = nullptr, inverseLast = nullptr;
    if (h != nullptr) {
        inverse = PlanFor(PlanKind::ColumnInverse, g.p, kColumnBlock, kColumnBlock, probe);
        inverseLast = PlanFor(PlanKind::ColumnInverse, g.p, last, kColumnBlock, probe);
    }
    const double scale = 1.0 / (static_cast<double>(g.p) * static_cast<double>(g.q));
    std::atomic<bool> failed{false};
    threads::Run(static_cast<int>(blocks), threads, [&](int b) {
        double* block = BlockScratch(g.p);
        if (block == nullptr) {
            failed.store(true);
            return;
        }
        const std::size_t first = static_cast<std::size_t>(b) * kColumnBlock;
        const bool isLast = static_cast<std::size_t>(b) + 1 == blocks;
        const std::size_t count = isLast ? last : kColumnBlock;
        const std::size_t width = 2 * count;
        for (std::size_t k = 0; k < g.p; ++k)
            std::copy_n(g.Row(k) + 2 * first, width, block + k * 2 * kColumnBlock);
        auto* at = reinterpret_cast<fftw_complex*>(block);
        fftw_execute_dft(isLast ? forwardLast : forward, at, at);
        if (h != nullptr) {
            long v[kColumnBlock];
            for (std::size_t l = 0; l < count; ++l) v[l] = OffsetOf(first + l, g.q);
            for (std::size_t k = 0; k < g.p; ++k) {
                const long u = OffsetOf(k, g.p);
                double* bin = block + k * 2 * kColumnBlock;
                for (std::size_t l = 0; l < count; ++l) {
                    const double factor = (*h)(u, v[l]) * scale;
                    bin[2 * l] *= factor;
                    bin[2 * l + 1] *= factor;
                }
            }
            fftw_execute_dft(isLast ? inverseLast : inverse, at, at);
        }
        for (std::size_t k = 0; k < g.p; ++k)
            std::copy_n(block + k * 2 * kColumnBlock, width, g.Row(k) + 2 * first);
    });
    if (failed.load()) throw std::bad_alloc();
}

// A number rounded half up and limited to 0 to 255.
std::uint8_t Limited(double v) {
    const double r = std::floor(v + 0.5);
    if (!(r > 0)) return 0;
    if (r >= 255) return 255;
    return static_cast<std::uint8_t>(r);
}

// The rows' inverse transforms, the first M, and the top-left M x N of the
// real result written over the image's pixels.
void InverseRows(DibImage& image, Grid& g, ResultRange range, int threads) {
    const std::size_t m = static_cast<std::size_t>(image.Height), n = static_cast<std::size_t>(image.Width);
    const std::size_t rowLength = image.RowLength();
    std::uint8_t* bottom = image.Pixels.data();
    const fftw_plan plan = PlanFor(PlanKind::RowInverse, g.q, 1, 0, g.data);
    const auto store = [&](std::size_t r, double offset, double factor) {
        const double* in = g.Row(r);
        std::uint8_t* out = bottom + (m - 1 - r) * rowLength;
        if (factor == 1 && offset == 0) {
            for (std::size_t c = 0; c < n; ++c) out[c] = Limited(in[c]);
        } else {
            for (std::size_t c = 0; c < n; ++c) out[c] = Limited((in[c] - offset) * factor);
        }
    };
    const int bands = threads::BandCount(m, threads, 4);
    if (range == ResultRange::Clip) {
        threads::RunBands(m, bands, threads, [&](int, threads::Span rows) {
            for (std::size_t r = rows.begin; r < rows.end; ++r) {
                fftw_execute_dft_c2r(plan, g.Bins(r), g.Row(r));
                store(r, 0, 1);
            }
        });
        return;
    }
    std::vector<double> lows(static_cast<std::size_t>(bands), HUGE_VAL), highs(static_cast<std::size_t>(bands), -HUGE_VAL);
    threads::RunBands(m, bands, threads, [&](int b, threads::Span rows) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            fftw_execute_dft_c2r(plan, g.Bins(r), g.Row(r));
            const double* in = g.Row(r);
            for (std::size_t c = 0; c < n; ++c) {
                lo = std::min(lo, in[c]);
                hi = std::max(hi, in[c]);
            }
        }
        lows[static_cast<std::size_t>(b)] = lo;
        highs[static_cast<std::size_t>(b)] = hi;
    });
    const double lo = *std::min_element(lows.begin(), lows.end());
    const double hi = *std::max_element(highs.begin(), highs.end());
    // A result flat to within rounding noise has no range to spread.
    const bool flat = !(hi - lo > 1e-6);
    const double factor = flat ? 0 : 255.0 / (hi - lo);
    threads::RunBands(m, bands, threads, [&](int, threads::Span rows) {
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            if (flat) {
                std::fill_n(bottom + (m - 1 - r) * rowLength, n, std::uint8_t{0});
            } else {
                store(r, lo, factor);
            }
        }
    });
}

// The bins of the centred P x Q grid that the notches reject (1), rows top
// first: each notch's disc stamped over the rows and columns it reaches,
// with the distance of NotchTransferAt, so that the two agree at every bin.
std::vector<std::uint8_t> NotchMask(const NotchSet& notches, std::size_t p, std::size_t q) {
    std::vector<std::uint8_t> mask(p * q, 0);
    const long cu = static_cast<long>(p / 2), cv = static_cast<long>(q / 2);
    const long reach = static_cast<long>(std::floor(notches.radius)) + 1;
    for (const auto& [pu, pv] : notches.points) {
        for (int sign : {1, -1}) {
            const long nu = sign * static_cast<long>(pu), nv = sign * static_cast<long>(pv);
            const long top = std::max(nu - reach + cu, 0L), bottom = std::min(nu + reach + cu, static_cast<long>(p) - 1);
            const long left = std::max(nv - reach + cv, 0L), right = std::min(nv + reach + cv, static_cast<long>(q) - 1);
            for (long i = top; i <= bottom; ++i) {
                const double a = static_cast<double>(i - cu - nu);
                for (long j = left; j <= right; ++j) {
                    const double b = static_cast<double>(j - cv - nv);
                    if (std::sqrt(a * a + b * b) <= notches.radius)
                        mask[static_cast<std::size_t>(i) * q + static_cast<std::size_t>(j)] = 1;
                }
            }
        }
    }
    return mask;
}

// Forward, multiply by h, inverse, store: the frequency filtering of the image.
template <class Transfer>
void FilterWith(DibImage& image, FrequencyPad pad, ResultRange range, const Transfer& h) {
    const Levels levels = LevelsOf(image);
    const auto shape = TransformGrid(levels.rows, levels.cols, pad);
    const std::size_t p = shape.first, q = shape.second;
    Grid grid(p, q);
    const int threads = FrequencyThreads(p * q);
    ForwardRows(levels, pad, grid, threads);
    Columns(grid, threads, &h);
    InverseRows(image, grid, range, threads);
}

// The level of ln(1 + magnitude) on the scale 255 / peak.
std::uint8_t LogLevel(double magnitude, double scale) { return Limited(std::log1p(magnitude) * scale); }

}  // namespace

// ------------------------------------------------------------- The words

FrequencyPad PadNamed(const std::string& word) {
    if (word == "zero") return FrequencyPad::Zero;
    if (word == "mirror") return FrequencyPad::Mirror;
    return FrequencyPad::None;
}

FilterShape ShapeNamed(const std::string& word) {
    if (word == "butterworth") return FilterShape::Butterworth;
    if (word == "gaussian") return FilterShape::Gaussian;
    return FilterShape::Ideal;
}

FilterPass PassNamed(const std::string& word) {
    if (word == "high") return FilterPass::High;
    if (word == "band") return FilterPass::Band;
    if (word == "stop") return FilterPass::Stop;
    return FilterPass::Low;
}

ResultRange RangeNamed(const std::string& word) {
    return word == "rescale" ? ResultRange::Rescale : ResultRange::Clip;
}

// ------------------------------------------------------ Transfer functions

double TransferAt(const FrequencyFilter& f, double d) {
    const double d0 = f.cutoff;
    if (f.pass == FilterPass::Low || f.pass == FilterPass::High) {
        double low = 0;
        switch (f.shape) {
        case FilterShape::Ideal: low = d <= d0 ? 1.0 : 0.0; break;
        case FilterShape::Butterworth: {
            const double r = d / d0;
            low = 1.0 / (1.0 + Power(r * r, f.order));
            break;
        }
        case FilterShape::Gaussian: low = std::exp(-(d * d) / (2 * d0 * d0)); break;
        }
        return f.pass == FilterPass::Low ? low : 1.0 - low;
    }
    const double w = f.width;
    double stop = 1;
    switch (f.shape) {
    case FilterShape::Ideal: stop = (d >= d0 - w / 2 && d <= d0 + w / 2) ? 0.0 : 1.0; break;
    case FilterShape::Butterworth: {
        // At D = D0 the ratio is infinite and the filter stops fully.
        const double r = d * w / (d * d - d0 * d0);
        stop = 1.0 / (1.0 + Power(r * r, f.order));
        break;
    }
    case FilterShape::Gaussian: {
        // At D = 0 the ratio is infinite: exp(-inf) = 0, the filter passes.
        const double r = (d * d - d0 * d0) / (d * w);
        stop = 1.0 - std::exp(-(r * r));
        break;
    }
    }
    return f.pass == FilterPass::Stop ? stop : 1.0 - stop;
}

double NotchTransferAt(const NotchSet& notches, long u, long v) {
    for (const auto& [pu, pv] : notches.points) {
        const double a = static_cast<double>(u - pu), b = static_cast<double>(v - pv);
        const double c = static_cast<double>(u + pu), e = static_cast<double>(v + pv);
        if (std::sqrt(a * a + b * b) <= notches.radius || std::sqrt(c * c + e * e) <= notches.radius) return 0.0;
    }
    return 1.0;
}

bool ReadNotchPoints(const std::string& text, std::vector<std::pair<int, int>>& points) {
    points.clear();
    if (text.empty()) return true;
    const auto number = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 7) return false;
        const std::size_t from = s[0] == '-' || s[0] == '+' ? 1 : 0;
        if (from == s.size()) return false;
        for (std::size_t k = from; k < s.size(); ++k) {
            if (s[k] < '0' || s[k] > '9') return false;
        }
        out = std::atoi(s.c_str());
        return std::abs(out) <= 65535;
    };
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string pair = text.substr(at, end - at);
        const std::size_t comma = pair.find(',');
        int u = 0, v = 0;
        if (comma == std::string::npos || !number(pair.substr(0, comma), u) || !number(pair.substr(comma + 1), v)) {
            points.clear();
            return false;
        }
        points.emplace_back(u, v);
        if (end == text.size()) return true;
        at = end + 1;
    }
}

// -------------------------------------------------------------- The grid

std::pair<std::size_t, std::size_t> TransformGrid(std::size_t height, std::size_t width, FrequencyPad pad) {
    if (pad == FrequencyPad::None) return {height, width};
    return {2 * height, 2 * width};
}

int FrequencyThreads(std::size_t pixels) { return threads::For(pixels, std::size_t{1} << 15); }

// -------------------------------------------------------------- Spectrum

Spectrum ComputeSpectrum(const DibImage& image, FrequencyPad pad) {
    const Levels levels = LevelsOf(image);
    const auto shape = TransformGrid(levels.rows, levels.cols, pad);
    const std::size_t p = shape.first, q = shape.second;
    if (p != 0 && q > std::numeric_limits<std::size_t>::max() / p) throw std::bad_alloc();
    Grid grid(p, q);
    Spectrum s;
    s.rows = p;
    s.cols = q;
    s.magnitude.resize(p * q);
    const int threads = FrequencyThreads(p * q);
    ForwardRows(levels, pad, grid, threads);
    using None = double (*)(long, long);
    Columns<None>(grid, threads, nullptr);
    float* out = s.magnitude.data();
    // Centred row i holds unshifted row k = (i - P/2) mod P; a column past
    // the half held is the conjugate of bin (-k, -l).
    threads::RunBands(p, threads::BandCount(p, threads, 4), threads, [&](int, threads::Span rows) {
        for (std::size_t i = rows.begin; i < rows.end; ++i) {
            const std::size_t k = (i + p - p / 2) % p;
            const std::size_t mirrored = (p - k) % p;
            float* row = out + i * q;
            for (std::size_t j = 0; j < q; ++j) {
                const std::size_t l = (j + q - q / 2) % q;
                const double* bin = l < grid.half ? grid.Row(k) + 2 * l : grid.Row(mirrored) + 2 * (q - l);
                row[j] = static_cast<float>(std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]));
            }
        }
    });
    return s;
}

std::vector<std::uint8_t> FilteredSpectrumLevels(const Spectrum& s, const FrequencyFilter* filter,
                                                 const NotchSet* notches) {
    float peak = 0;
    for (float m : s.magnitude) peak = std::max(peak, m);
    std::vector<std::uint8_t> levels(s.magnitude.size(), 0);
    const double top = std::log1p(static_cast<double>(peak));
    if (!(top > 0)) return levels;
    const double scale = 255.0 / top;
    const long cu = static_cast<long>(s.rows / 2), cv = static_cast<long>(s.cols / 2);
    const int threads = FrequencyThreads(s.magnitude.size());
    const std::vector<std::uint8_t> rejected =
        notches != nullptr ? NotchMask(*notches, s.rows, s.cols) : std::vector<std::uint8_t>();
    threads::RunBands(s.rows, threads::BandCount(s.rows, threads, 4), threads, [&](int, threads::Span rows) {
        for (std::size_t i = rows.begin; i < rows.end; ++i) {
            const long u = static_cast<long>(i) - cu;
            for (std::size_t j = 0; j < s.cols; ++j) {
                double m = s.magnitude[i * s.cols + j];
                const long v = static_cast<long>(j) - cv;
                if (filter != nullptr) {
                    const double d2 = static_cast<double>(u * u + v * v);
                    m *= std::fabs(TransferAt(*filter, std::sqrt(d2)));
                }
                if (notches != nullptr) {
                    // H's even half, as the filter applies it (RejectNotches).
                    const long pu = s.rows % 2 == 0 && u == -cu ? u : -u;
                    const long pv = s.cols % 2 == 0 && v == -cv ? v : -v;
                    const std::size_t mate = static_cast<std::size_t>(pu + cu) * s.cols + static_cast<std::size_t>(pv + cv);
                    m *= ((rejected[i * s.cols + j] != 0 ? 0.0 : 1.0) + (rejected[mate] != 0 ? 0.0 : 1.0)) / 2;
                }
                levels[i * s.cols + j] = LogLevel(m, scale);
            }
        }
    });
    return levels;
}

std::vector<std::uint8_t> SpectrumLevels(const Spectrum& spectrum) {
    return FilteredSpectrumLevels(spectrum, nullptr, nullptr);
}

void SpectrumToImage(DibImage& image, FrequencyPad pad) {
    const Levels levels = LevelsOf(image);
    const auto shape = TransformGrid(levels.rows, levels.cols, pad);
    const std::size_t p = shape.first, q = shape.second;
    if (p > static_cast<std::size_t>(kMaxDimension) || q > static_cast<std::size_t>(kMaxDimension))
        throw std::length_error("the padded spectrum would be larger than 32767 pixels on a side");
    const Spectrum s = ComputeSpectrum(image, pad);
    const std::vector<std::uint8_t> shown = SpectrumLevels(s);

    const std::size_t rowLength = (q + 3) / 4 * 4;
    ByteBuffer pixels;
    if (!pixels.Allocate(rowLength * p)) throw std::bad_alloc();
    std::vector<std::uint8_t> header(kInfoHeaderSize, 0), table(std::size_t{256} * 4, 0);
    for (std::size_t i = 0; i < 256; ++i) table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = static_cast<std::uint8_t>(i);
    for (std::size_t r = 0; r < p; ++r)
        std::copy_n(shown.data() + r * q, q, pixels.data() + (p - 1 - r) * rowLength);
    const auto put16 = [&header](std::size_t at, std::uint16_t v) {
        header[at] = static_cast<std::uint8_t>(v);
        header[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const auto put32 = [&header](std::size_t at, std::uint32_t v) {
        for (int b = 0; b < 4; ++b) header[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
    };
    put32(0, kInfoHeaderSize);
    put32(4, static_cast<std::uint32_t>(q));
    put32(8, static_cast<std::uint32_t>(p));
    put16(12, 1);
    put16(14, 8);
    put32(20, static_cast<std::uint32_t>(pixels.size()));
    // The resolution of the image, as it was.
    if (image.Header.size() >= kInfoHeaderSize) std::copy_n(image.Header.data() + 24, 8, header.data() + 24);
    put32(32, 256);
    image.Header = std::move(header);
    image.ColourTable = std::move(table);
    image.Pixels = std::move(pixels);
    image.ColourCount = 256;
    image.Width = static_cast<std::int16_t>(q);
    image.Height = static_cast<std::int16_t>(p);
}

// ------------------------------------------------------------- Filtering

void FilterInFrequency(DibImage& image, const FrequencyFilter& filter, FrequencyPad pad, ResultRange range) {
    const FrequencyFilter f = filter;
    if ((f.pass == FilterPass::Low || f.pass == FilterPass::High) && f.shape == FilterShape::Gaussian) {
        // exp(-(u^2 + v^2) / (2 D0^2)) is exp(-u^2 / (2 D0^2)) exp(-v^2 / (2 D0^2)):
        // one exponential per row and per column, not per bin (within an
        // ulp or two of the other order).
        const Levels levels = LevelsOf(image);
        const auto shape = TransformGrid(levels.rows, levels.cols, pad);
        const std::size_t p = shape.first, q = shape.second;
        const double k = -1.0 / (2 * f.cutoff * f.cutoff);
        const auto factors = [k](std::size_t n) {
            std::vector<double> out(n);
            for (std::size_t i = 0; i < n; ++i) {
                const double d = static_cast<double>(static_cast<long>(i) - static_cast<long>(n / 2));
                out[i] = std::exp(d * d * k);
            }
            return out;
        };
        const std::vector<double> rows = factors(p), cols = factors(q);
        const long cu = static_cast<long>(p / 2), cv = static_cast<long>(q / 2);
        const bool high = f.pass == FilterPass::High;
        FilterWith(image, pad, range, [&rows, &cols, cu, cv, high](long u, long v) {
            const double low = rows[static_cast<std::size_t>(u + cu)] * cols[static_cast<std::size_t>(v + cv)];
            return high ? 1.0 - low : low;
        });
        return;
    }
    FilterWith(image, pad, range, [&f](long u, long v) {
        return TransferAt(f, std::sqrt(static_cast<double>(u * u + v * v)));
    });
}

void RejectNotches(DibImage& image, const NotchSet& notches, FrequencyPad pad, ResultRange range) {
    const Levels levels = LevelsOf(image);
    const auto shape = TransformGrid(levels.rows, levels.cols, pad);
    const std::size_t p = shape.first, q = shape.second;
    if (p != 0 && q > std::numeric_limits<std::size_t>::max() / p) throw std::bad_alloc();
    const std::vector<std::uint8_t> rejected = NotchMask(notches, p, q);
    const long cu = static_cast<long>(p / 2), cv = static_cast<long>(q / 2);
    // The mask is even but at the first row and column of an even grid,
    // whose bins are their own partners there (offset -P/2 is also +P/2):
    // a notch that reaches them may cover a bin and not its partner. The
    // real part of the inverse is then that of H's even half,
    // (H(u, v) + H(-u, -v)) / 2, the partner taken on the periodic grid.
    const auto partner = [](long offset, long centre, std::size_t n) {
        return n % 2 == 0 && offset == -centre ? offset : -offset;
    };
    FilterWith(image, pad, range, [&rejected, &partner, cu, cv, p, q](long u, long v) {
        const auto at = [&](long a, long b) {
            return rejected[static_cast<std::size_t>(a + cu) * q + static_cast<std::size_t>(b + cv)] != 0 ? 0.0 : 1.0;
        };
        return (at(u, v) + at(partner(u, cu, p), partner(v, cv, q))) / 2;
    });
}

}  // namespace tessoral
