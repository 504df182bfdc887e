// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/Histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ops/ByteCounter.h"
#include "ops/Luma.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

// From this many bytes on, the rows are counted on several threads.
constexpr std::size_t kThreadedBytes = std::size_t{2} << 20;
// Bands per thread, so that a thread held up holds up little.
constexpr int kBandsPerThread = 4;

// Counts [begin, end) of the rows on one thread.
LevelCounts CountRows(const std::uint8_t* data, std::size_t width, std::size_t begin, std::size_t end,
                      std::size_t rowLength) {
    // The counter belongs to this call alone, so bands counted at the same time on different
    // threads share no tables.
    ByteCounter counter;
    counter.AddRows(data, width, begin, end, rowLength);
    return counter.Counts();
}

// The lowest and highest byte of rows [begin, end), 32 bytes at a time.
void RangeOfRows(const std::uint8_t* data, std::size_t width, std::size_t begin, std::size_t end,
                 std::size_t rowLength, std::uint8_t& low, std::uint8_t& high) {
    typedef std::uint8_t V __attribute__((vector_size(32)));
    // The lanes start at the neutral values, 255 for the minimum and 0 for the maximum, so lanes
    // that never receive a byte cannot affect the result.
    V lo = V{} + 255;
    V hi = V{};
    std::uint8_t l = 255, h = 0;
    std::size_t run = width;
    std::size_t count = end - begin;
    // Rows without fill lie end to end, so the band is treated as one long row. Otherwise rows
    // shorter than 64 bytes would never reach the vector loop. The start offset still comes from
    // begin, since r is then 0.
    if (rowLength == width) {
        run = width * count;
        count = 1;
    }
    for (std::size_t r = 0; r < count; ++r) {
        const std::uint8_t* p = data + (begin + r) * rowLength;
        std::size_t j = 0;
        for (; j + 64 <= run; j += 64) {
            V a, b;
            // Copying with memcpy allows any alignment of the row. The comparisons below give a
            // mask per lane, and ?: then picks each of the 32 bytes separately.
            std::memcpy(&a, p + j, sizeof a);
            std::memcpy(&b, p + j + 32, sizeof b);
            lo = lo < a ? lo : a;
            hi = hi > a ? hi : a;
            lo = lo < b ? lo : b;
            hi = hi > b ? hi : b;
        }
        // The bytes left after the last full 64 are taken singly. Reading stops at run, so the
        // fill at the end of a padded row never enters the range.
        for (; j < run; ++j) {
            l = std::min(l, p[j]);
            h = std::max(h, p[j]);
        }
    }
    for (int k = 0; k < 32; ++k) {
        l = std::min(l, lo[k]);
        h = std::max(h, hi[k]);
    }
    low = l;
    high = h;
}

// Fetches the dimensions and checks that the buffer really holds that many rows. The outputs may
// already be written when it returns false, so callers must not use them then.
bool HeldRows(const DibImage& image, std::size_t& width, std::size_t& height, std::size_t& rowLength) {
    if (image.Width <= 0 || image.Height <= 0 || !image.HasBitmap()) return false;
    width = static_cast<std::size_t>(image.Width);
    height = static_cast<std::size_t>(image.Height);
    rowLength = image.RowLength();
    // Dividing avoids a product of height and row length that could overflow. With 100 bytes and
    // rows of 12, 8 whole rows are held, so a height of 9 is refused.
    return rowLength > 0 && image.Pixels.size() / rowLength >= height;
}

// The counts of the stored values of a 1-, 4- or 8-bit image.
LevelCounts CountValues(const DibImage& image, int bits, std::size_t width, std::size_t height,
                        std::size_t rowLength) {
    const std::uint8_t* px = image.Pixels.data();
    if (bits == 8) return CountBytes(px, width, height, rowLength);
    // Whole bytes through the byte counter, then each byte's pixels added
    // up from its count; the last byte of a row may be partly fill.
    const std::size_t perByte = bits == 1 ? 8 : 2;
    // A 1-bit row 13 pixels wide has 1 whole byte and 5 pixels in the next one. When the width is
    // below perByte, whole is 0 and CountBytes returns all zeros, leaving everything to the last
    // loop.
    const std::size_t whole = width / perByte;
    const std::size_t rest = width % perByte;
    LevelCounts bytes = CountBytes(px, whole, height, rowLength);
    LevelCounts values{};
    for (std::size_t b = 0; b < 256; ++b) {
        if (bytes[b] == 0) continue;
        for (std::size_t k = 0; k < perByte; ++k) {
            // The leftmost pixel sits in the highest bits. At 4 bits, byte 0xA3 seen n times adds
            // n to level 10 and n to level 3; at 1 bit it adds 4n to each of levels 0 and 1.
            const std::size_t v = bits == 1 ? (b >> (7 - k)) & 1 : (b >> (k == 0 ? 4 : 0)) & 0xF;
            values[v] += bytes[b];
        }
    }
    // Only the first rest pixels of the partly used byte are counted, because its remaining bits
    // are fill. When rest is 0 the loop does not run, so no byte past the whole ones is read.
    for (std::size_t r = 0; r < height && rest > 0; ++r) {
        const std::uint8_t last = px[r * rowLength + whole];
        for (std::size_t k = 0; k < rest; ++k) {
            const std::size_t v = bits == 1 ? (last >> (7 - k)) & 1 : (last >> (k == 0 ? 4 : 0)) & 0xF;
            ++values[v];
        }
    }
    return values;
}

// The four colour channels of a 24-bit image: blue, green, red bytes.
void CountColours(const DibImage& image, std::size_t width, std::size_t height, std::size_t rowLength,
                  ImageHistograms& out) {
    // As ByteCounter, two tables per channel; flushed every row band.
    constexpr std::size_t kBand = std::size_t{1} << 28;
    // One block holds all eight tables of 32-bit counters. Alternate pixels go to the A and B
    // tables, so neighbours of the same colour do not increment the same counter one right after
    // the other.
    std::vector<std::uint32_t> t(8 * 256, 0);
    std::uint32_t* lumaA = t.data();
    std::uint32_t* lumaB = lumaA + 256;
    std::uint32_t* redA = lumaB + 256;
    std::uint32_t* redB = redA + 256;
    std::uint32_t* greenA = redB + 256;
    std::uint32_t* greenB = greenA + 256;
    std::uint32_t* blueA = greenB + 256;
    std::uint32_t* blueB = blueA + 256;
    auto flush = [&] {
        for (std::size_t v = 0; v < 256; ++v) {
            // One side is widened before adding, as the sum of two 32-bit counters may not fit in
            // 32 bits.
            out.Luma[v] += static_cast<std::uint64_t>(lumaA[v]) + lumaB[v];
            out.Red[v] += static_cast<std::uint64_t>(redA[v]) + redB[v];
            out.Green[v] += static_cast<std::uint64_t>(greenA[v]) + greenB[v];
            out.Blue[v] += static_cast<std::uint64_t>(blueA[v]) + blueB[v];
        }
        std::fill(t.begin(), t.end(), 0u);
    };
    const std::uint8_t* px = image.Pixels.data();
    std::size_t pending = 0;
    for (std::size_t r = 0; r < height; ++r) {
        const std::uint8_t* p = px + r * rowLength;
        std::size_t c = 0;
        for (; c + 2 <= width; c += 2, p += 6) {
            ++blueA[p[0]];
            ++greenA[p[1]];
            ++redA[p[2]];
            // The bytes are stored blue first, while Luma takes red, green, blue, hence the
            // reversed indices.
            ++lumaA[Luma(p[2], p[1], p[0])];
            ++blueB[p[3]];
            ++greenB[p[4]];
            ++redB[p[5]];
            ++lumaB[Luma(p[5], p[4], p[3])];
        }
        // With an odd width, p already points at the last pixel, which goes to the A tables.
        if (c < width) {
            ++blueA[p[0]];
            ++greenA[p[1]];
            ++redA[p[2]];
            ++lumaA[Luma(p[2], p[1], p[0])];
        }
        pending += width;
        // A pixel adds at most one to a counter, and the test comes after a whole row, so a
        // counter stays below 2^28 plus one row's width, well within 32 bits.
        if (pending >= kBand) {
            flush();
            pending = 0;
        }
    }
    // Adds the rows counted since the last flush, which for images under 2^28 pixels is all of
    // them.
    flush();
}

}  // namespace

// The reference points into this object and lasts only as long as it does.
const LevelCounts& ImageHistograms::Of(HistogramChannel channel) const {
    switch (channel) {
    case HistogramChannel::Value: return Value;
    case HistogramChannel::Red: return Red;
    case HistogramChannel::Green: return Green;
    case HistogramChannel::Blue: return Blue;
    case HistogramChannel::Luma: break;
    }
    return Luma;
}

LevelCounts CountBytes(const std::uint8_t* data, std::size_t width, std::size_t rows, std::size_t rowLength) {
    if (width == 0 || rows == 0) return LevelCounts{};
    // Large images are split into bands of rows on the threads of the pool,
    // each band counted into its own tables; the bands' counts are added at
    // the end, so the totals do not depend on how the rows were split.
    const int threads = threads::For(width * rows, kThreadedBytes);
    if (threads <= 1 || rows < 2) return CountRows(data, width, 0, rows, rowLength);
    const int bands = threads::BandCount(rows, threads, kBandsPerThread);
    // The vector has its full size before the threads start, and each band writes only its own
    // element, so no lock is needed.
    std::vector<LevelCounts> counts(static_cast<std::size_t>(bands));
    threads::RunBands(rows, bands, threads, [&](int b, threads::Span band) {
        counts[static_cast<std::size_t>(b)] = CountRows(data, width, band.begin, band.end, rowLength);
    });
    LevelCounts total{};
    for (const LevelCounts& band : counts) {
        for (std::size_t v = 0; v < 256; ++v) total[v] += band[v];
    }
    return total;
}

// When there are no bytes it returns false and leaves low and high untouched.
bool ByteRange(const std::uint8_t* data, std::size_t width, std::size_t rows, std::size_t rowLength, int& low,
               int& high) {
    if (width == 0 || rows == 0) return false;
    const int threads = threads::For(width * rows, kThreadedBytes);
    const int bands = threads <= 1 ? 1 : threads::BandCount(rows, threads, kBandsPerThread);
    std::uint8_t lows[threads::kMaxThreads * kBandsPerThread];
    std::uint8_t highs[threads::kMaxThreads * kBandsPerThread];
    threads::RunBands(rows, bands, threads, [&](int b, threads::Span band) {
        RangeOfRows(data, width, band.begin, band.end, rowLength, lows[b], highs[b]);
    });
    // Only the first bands entries were written; the rest of the arrays is uninitialised and must
    // stay out of the search.
    low = *std::min_element(lows, lows + bands);
    high = *std::max_element(highs, highs + bands);
    return true;
}

bool ComputeHistograms(const DibImage& image, ImageHistograms& out) {
    // Cleared first, so a refused image leaves blank histograms, not those of an earlier call.
    out = ImageHistograms{};
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t rowLength = 0;
    if (!HeldRows(image, width, height, rowLength)) return false;
    const int bits = image.BitsPerPixel();
    if (bits == 24) {
        CountColours(image, width, height, rowLength, out);
        return true;
    }
    if (bits != 1 && bits != 4 && bits != 8) return false;
    out.HasValues = true;
    out.Value = CountValues(image, bits, width, height, rowLength);
    // The colours follow from the values through the colour table.
    const int held = static_cast<int>(image.ColourTable.size() / image.ColourEntrySize());
    // The smaller of the declared and the held entries keeps ColourRgb from being asked for an
    // entry the table lacks. With 256 declared and 16 held, values 16 to 255 count as black.
    const int entries = std::min<std::int32_t>(image.ColourCount, held);
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t n = out.Value[static_cast<std::size_t>(v)];
        if (n == 0) continue;
        const std::uint32_t rgb = v < entries ? image.ColourRgb(v) : 0;  // beyond the table: black
        const auto r = static_cast<std::uint8_t>(rgb >> 16);
        const auto g = static_cast<std::uint8_t>(rgb >> 8);
        const auto b = static_cast<std::uint8_t>(rgb);
        // Several values may share a colour, so counts are added, not assigned. Each colour
        // channel ends with the same total as Value.
        out.Red[r] += n;
        out.Green[g] += n;
        out.Blue[b] += n;
        out.Luma[Luma(r, g, b)] += n;
    }
    out.DefaultChannel = bits == 8 && image.ColourCount % 256 == 0 && image.ColourCount > 0
                             ? HistogramChannel::Value
                             : HistogramChannel::Luma;
    return true;
}

HistogramFigures Figures(const LevelCounts& counts) {
    HistogramFigures f;
    std::uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t n = counts[static_cast<std::size_t>(v)];
        if (n == 0) continue;
        // This must come before PixelCount grows, as a zero count is what marks the first occupied
        // level.
        if (f.PixelCount == 0) f.Minimum = v;
        f.Maximum = v;
        f.PixelCount += n;
        sum += n * static_cast<std::uint64_t>(v);
        ++f.DistinctLevels;
    }
    // With no pixels the mean would divide by zero and PixelCount - 1 below would wrap round.
    if (f.PixelCount == 0) return f;
    const double count = static_cast<double>(f.PixelCount);
    f.Mean = static_cast<double>(sum) / count;
    double squares = 0;
    for (int v = f.Minimum; v <= f.Maximum; ++v) {
        const double d = v - f.Mean;
        squares += static_cast<double>(counts[static_cast<std::size_t>(v)]) * d * d;
    }
    // Divides by N, not N - 1: the pixels are the whole population, not a sample.
    f.StandardDeviation = std::sqrt(squares / count);
    // The levels of the pixels at sorted positions (N - 1) / 2 and N / 2.
    const std::uint64_t lowAt = (f.PixelCount - 1) / 2;
    const std::uint64_t highAt = f.PixelCount / 2;
    int low = -1;
    int high = -1;
    std::uint64_t seen = 0;
    for (int v = f.Minimum; v <= f.Maximum && high < 0; ++v) {
        // For two pixels at 10 and two at 20, the positions are 1 and 2. At 10, seen is 2 and sets
        // low; at 20, seen is 4 and sets high, giving a median of 15.
        seen += counts[static_cast<std::size_t>(v)];
        if (low < 0 && seen > lowAt) low = v;
        if (seen > highAt) high = v;
    }
    f.Median = (low + high) / 2.0;
    return f;
}

std::string MedianText(double median) {
    char text[32];
    // A median from Figures is a whole number or ends in one half, so one decimal shows it
    // exactly: 15 or 10.5.
    if (median == std::floor(median)) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(median));
    } else {
        std::snprintf(text, sizeof text, "%.1f", median);
    }
    return text;
}

std::string FiguresText(const HistogramFigures& f) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "pixels %llu\nminimum %d\nmaximum %d\nmean %.3f\ndeviation %.3f\nmedian %s\ndistinct %d\n",
                  static_cast<unsigned long long>(f.PixelCount), f.Minimum, f.Maximum, f.Mean, f.StandardDeviation,
                  MedianText(f.Median).c_str(), f.DistinctLevels);
    return text;
}

}  // namespace tessoral
