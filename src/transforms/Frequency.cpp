// SPDX-License-Identifier: GPL-3.0-or-later
// The Fourier domain of images of any size, on FFTW's real-to-complex and
// complex-to-real transforms in double precision, in place. Plans are made
// once per grid and thread count, with FFTW_ESTIMATE: the planner never
// times anything, so the same image gives the same bytes on every run.
#include "transforms/Frequency.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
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

std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

// The cached plan of a P x Q transform in place, forward (r2c) or inverse
// (c2r), for `threads` threads. Made over `buffer` (FFTW_ESTIMATE reads and
// writes none of it) and run on any buffer from fftw_malloc, which all have
// the same alignment.
fftw_plan PlanFor(std::size_t p, std::size_t q, int threads, bool forward, double* buffer) {
    const std::lock_guard<std::mutex> hold(PlannerLock());
    static bool started = false;
    if (!started) {
        fftw_make_planner_thread_safe();
        if (fftw_init_threads() == 0) throw std::bad_alloc();
        started = true;
    }
    static std::map<std::tuple<std::size_t, std::size_t, int, bool>, fftw_plan> plans;
    const auto key = std::make_tuple(p, q, threads, forward);
    const auto found = plans.find(key);
    if (found != plans.end()) return found->second;
    fftw_plan_with_nthreads(threads);
    const int rows = static_cast<int>(p), cols = static_cast<int>(q);
    auto* half = reinterpret_cast<fftw_complex*>(buffer);
    fftw_plan plan = forward ? fftw_plan_dft_r2c_2d(rows, cols, buffer, half, FFTW_ESTIMATE)
                             : fftw_plan_dft_c2r_2d(rows, cols, half, buffer, FFTW_ESTIMATE);
    if (plan == nullptr) throw std::bad_alloc();
    plans.emplace(key, plan);
    return plan;
}

// A buffer from fftw_malloc, freed on leaving.
struct FftwBuffer {
    double* data = nullptr;
    explicit FftwBuffer(std::size_t doubles) {
        if (doubles > std::numeric_limits<std::size_t>::max() / sizeof(double)) throw std::bad_alloc();
        data = static_cast<double*>(fftw_malloc(doubles * sizeof(double)));
        if (data == nullptr) throw std::bad_alloc();
    }
    ~FftwBuffer() { fftw_free(data); }
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;
};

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

// The grid's doubles in place: P rows of 2 (Q / 2 + 1).
std::size_t RealStride(std::size_t q) { return 2 * (q / 2 + 1); }

std::size_t GridDoubles(std::size_t p, std::size_t q) {
    const std::size_t stride = RealStride(q);
    if (p != 0 && stride > std::numeric_limits<std::size_t>::max() / p) throw std::bad_alloc();
    return p * stride;
}

// Writes the padded image into the first Q doubles of each row of `grid`.
void LoadGrid(const Levels& image, FrequencyPad pad, std::size_t p, std::size_t q, double* grid, int threads) {
    const std::size_t stride = RealStride(q);
    const std::size_t m = image.rows, n = image.cols;
    threads::RunBands(p, threads::BandCount(p, threads, 4), threads, [&](int, threads::Span rows) {
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            double* out = grid + r * stride;
            if (r >= m && pad != FrequencyPad::Mirror) {
                std::fill(out, out + q, 0.0);
                continue;
            }
            const std::uint8_t* in = image.Row(r < m ? r : 2 * m - 1 - r);
            for (std::size_t c = 0; c < n; ++c) out[c] = in[c];
            for (std::size_t c = n; c < q; ++c) out[c] = pad == FrequencyPad::Mirror ? in[2 * n - 1 - c] : 0.0;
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

// Multiplies the half spectrum by h(u, v) / (P Q), where u and v are the
// centred offsets of each bin; h must be even, h(u, v) = h(-u, -v).
template <class Transfer>
void MultiplyHalf(double* grid, std::size_t p, std::size_t q, int threads, const Transfer& h) {
    const std::size_t halfCols = q / 2 + 1;
    const double scale = 1.0 / (static_cast<double>(p) * static_cast<double>(q));
    threads::RunBands(p, threads::BandCount(p, threads, 4), threads, [&](int, threads::Span rows) {
        for (std::size_t k = rows.begin; k < rows.end; ++k) {
            const long u = OffsetOf(k, p);
            double* bin = grid + k * 2 * halfCols;
            for (std::size_t l = 0; l < halfCols; ++l) {
                const double factor = h(u, OffsetOf(l, q)) * scale;
                bin[2 * l] *= factor;
                bin[2 * l + 1] *= factor;
            }
        }
    });
}

// A number rounded half up and limited to 0 to 255.
std::uint8_t Limited(double v) {
    const double r = std::floor(v + 0.5);
    if (!(r > 0)) return 0;
    if (r >= 255) return 255;
    return static_cast<std::uint8_t>(r);
}

// Writes the top-left M x N of the real grid over the image's pixels.
void StoreResult(DibImage& image, const double* grid, std::size_t q, ResultRange range, int threads) {
    const std::size_t stride = RealStride(q);
    const std::size_t m = static_cast<std::size_t>(image.Height), n = static_cast<std::size_t>(image.Width);
    const std::size_t rowLength = image.RowLength();
    std::uint8_t* bottom = image.Pixels.data();
    double offset = 0, factor = 1;
    bool flat = false;
    if (range == ResultRange::Rescale) {
        const int bands = threads::BandCount(m, threads, 1);
        std::vector<double> lows(static_cast<std::size_t>(bands), HUGE_VAL), highs(static_cast<std::size_t>(bands), -HUGE_VAL);
        threads::RunBands(m, bands, threads, [&](int b, threads::Span rows) {
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (std::size_t r = rows.begin; r < rows.end; ++r) {
                const double* in = grid + r * stride;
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
        flat = !(hi - lo > 1e-6);
        offset = lo;
        factor = flat ? 0 : 255.0 / (hi - lo);
    }
    threads::RunBands(m, threads::BandCount(m, threads, 4), threads, [&](int, threads::Span rows) {
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            const double* in = grid + r * stride;
            std::uint8_t* out = bottom + (m - 1 - r) * rowLength;
            if (range == ResultRange::Clip) {
                for (std::size_t c = 0; c < n; ++c) out[c] = Limited(in[c]);
            } else if (flat) {
                std::fill(out, out + n, std::uint8_t{0});
            } else {
                for (std::size_t c = 0; c < n; ++c) out[c] = Limited((in[c] - offset) * factor);
            }
        }
    });
}

// Forward, multiply by h, inverse, store: the frequency filtering of the image.
template <class Transfer>
void FilterWith(DibImage& image, FrequencyPad pad, ResultRange range, const Transfer& h) {
    const Levels levels = LevelsOf(image);
    const auto [p, q] = TransformGrid(levels.rows, levels.cols, pad);
    if (p > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        q > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::bad_alloc();
    FftwBuffer grid(GridDoubles(p, q));
    const int threads = FrequencyThreads(p * q);
    const fftw_plan forward = PlanFor(p, q, threads, true, grid.data);
    const fftw_plan inverse = PlanFor(p, q, threads, false, grid.data);
    LoadGrid(levels, pad, p, q, grid.data, threads);
    auto* half = reinterpret_cast<fftw_complex*>(grid.data);
    fftw_execute_dft_r2c(forward, grid.data, half);
    MultiplyHalf(grid.data, p, q, threads, h);
    fftw_execute_dft_c2r(inverse, half, grid.data);
    StoreResult(image, grid.data, q, range, threads);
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

// -------------------------------------------------------------- The grid

std::pair<std::size_t, std::size_t> TransformGrid(std::size_t height, std::size_t width, FrequencyPad pad) {
    if (pad == FrequencyPad::None) return {height, width};
    return {2 * height, 2 * width};
}

int FrequencyThreads(std::size_t pixels) { return threads::For(pixels, std::size_t{1} << 15); }

// -------------------------------------------------------------- Spectrum

Spectrum ComputeSpectrum(const DibImage& image, FrequencyPad pad) {
    const Levels levels = LevelsOf(image);
    const auto [p, q] = TransformGrid(levels.rows, levels.cols, pad);
    if (p > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        q > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        (p != 0 && q > std::numeric_limits<std::size_t>::max() / p))
        throw std::bad_alloc();
    Spectrum s;
    s.rows = p;
    s.cols = q;
    s.magnitude.resize(p * q);
    FftwBuffer grid(GridDoubles(p, q));
    const int threads = FrequencyThreads(p * q);
    const fftw_plan forward = PlanFor(p, q, threads, true, grid.data);
    LoadGrid(levels, pad, p, q, grid.data, threads);
    fftw_execute_dft_r2c(forward, grid.data, reinterpret_cast<fftw_complex*>(grid.data));
    const std::size_t halfCols = q / 2 + 1;
    const double* bins = grid.data;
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
                const double* bin = l < halfCols ? bins + (k * halfCols + l) * 2 : bins + (mirrored * halfCols + (q - l)) * 2;
                row[j] = static_cast<float>(std::hypot(bin[0], bin[1]));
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
                if (notches != nullptr) m *= NotchTransferAt(*notches, u, v);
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
    const auto [p, q] = TransformGrid(levels.rows, levels.cols, pad);
    if (p > static_cast<std::size_t>(kMaxDimension) || q > static_cast<std::size_t>(kMaxDimension))
        throw std::length_error("the padded spectrum would be larger than 32767 pixels on a side");
    const Spectrum s = ComputeSpectrum(image, pad);
    const std::vector<std::uint8_t> shown = SpectrumLevels(s);

    const std::size_t rowLength = (q + 3) / 4 * 4;
    ByteBuffer pixels;
    if (!pixels.Allocate(rowLength * p)) throw std::bad_alloc();
    std::vector<std::uint8_t> header(kInfoHeaderSize, 0), table(256 * 4, 0);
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
    if (f.pass == FilterPass::Low && f.shape == FilterShape::Gaussian) {
        const double k = -1.0 / (2 * f.cutoff * f.cutoff);
        FilterWith(image, pad, range, [k](long u, long v) {
            const double d = std::sqrt(static_cast<double>(u * u + v * v));
            return std::exp(d * d * k);
        });
        return;
    }
    FilterWith(image, pad, range, [&f](long u, long v) {
        return TransferAt(f, std::sqrt(static_cast<double>(u * u + v * v)));
    });
}

void RejectNotches(DibImage& image, const NotchSet& notches, FrequencyPad pad, ResultRange range) {
    FilterWith(image, pad, range, [&notches](long u, long v) { return NotchTransferAt(notches, u, v); });
}

}  // namespace tessoral
