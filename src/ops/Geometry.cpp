// SPDX-License-Identifier: GPL-3.0-or-later
// Flips, quarter turns and scaling. The rows are held bottom row first, so
// every rule is written in picture coordinates (row 0 at the top) and turned
// into held rows at one place each. Images of 1 and 4 bits are unpacked to
// a byte per pixel, moved, and packed again. Large images are split into
// bands of output rows, one thread each; every output pixel depends on the
// source alone, so the bytes are the same however the rows are cut.
#include "ops/Geometry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "image/ByteOrder.h"
#include "ops/ResizeKernels.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

// Pixels held bottom row first: held row m is picture row height - 1 - m.
struct View {
    std::uint8_t* data = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t stride = 0;
    std::size_t cn = 1;  // bytes per pixel: 1 or 3
    std::uint8_t* Row(std::size_t m) const { return data + m * stride; }
};

std::size_t RowBytes(std::size_t width, unsigned bits) { return (width * bits + 31) / 32 * 4; }

bool Usable(const DibImage& image) {
    const unsigned bits = image.BitsPerPixel();
    if (!image.HasBitmap() || image.Compression() != 0 || image.Width <= 0 || image.Height <= 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return false;
    return image.Pixels.size() / image.RowLength() >= static_cast<std::size_t>(image.Height);
}

ByteBuffer NewBuffer(std::size_t size) {
    ByteBuffer buffer;
    if (!buffer.Allocate(size)) throw std::bad_alloc();
    return buffer;
}

// From this many bytes of output on, the rows go to several threads.
constexpr std::size_t kThreadedBytes = std::size_t{1} << 18;

// Runs band(span) over the `rows` output rows, split over threads when the
// work (bytes written) pays.
template <class Band>
void ForRows(std::size_t rows, std::size_t work, Band&& band) {
    const int threads = threads::For(work, kThreadedBytes);
    if (threads <= 1 || rows < 2) return band(threads::Span{0, rows});
    const int bands = threads::BandCount(rows, threads, 4);
    threads::RunBands(rows, bands, threads, [&](int, threads::Span span) { band(span); });
}

// ---- Scaling down over the source's own bytes
//
// Where the output takes no more bytes than the source, held output row m
// is written over bytes [m ds, (m + 1) ds) of the source's buffer (ds the
// output's row length), and the buffer's tail is given back at the end: no
// fresh page is touched, so nothing waits for the kernel to hand out and
// zero new pages. A row's bytes are written only once every output row that
// reads source bytes there has been made; until then the row waits in a
// small ring of its band. The rows are cut into bands (threads::Run starts
// them in order) so that every row's readers lie in its own band or before
// it: a band waits only for earlier ones. Each output row is the same
// function of the source either way, so the bytes are those of a fresh
// buffer.

constexpr std::size_t kHeldMost = 64;

struct OverSourcePlan {
    std::size_t ds = 0;       // bytes of an output row
    std::size_t pixels = 0;   // bytes of an output row's pixels (the rest is zero)
    std::vector<std::size_t> firstReader, lastReader;  // readers of each row's bytes; first > last: none
    std::vector<std::size_t> bandStart;                // bands + 1 entries
    std::size_t ring = 0;                              // rows a band may hold back
    int threads = 1;
    int Bands() const { return static_cast<int>(bandStart.size()) - 1; }
    // Bands that run at a time: each takes one of this many slots.
    int Slots() const { return std::max(1, std::min(Bands(), threads)); }
};

// The plan for `rows` output rows of `ds` bytes (`pixels` of them written
// by the rows' maker) over source rows of `ss` bytes, output row m reading
// source rows lo[m] to hi[m]; false where the rows cannot be written over
// the source (more output bytes, readers out of order, or held back too long).
bool PlanOverSource(std::size_t sourceBytes, std::size_t ss, std::size_t rows, std::size_t ds, std::size_t pixels,
                    const std::vector<std::size_t>& lo, const std::vector<std::size_t>& hi, int threads,
                    OverSourcePlan& plan) {
    constexpr std::size_t kMostHeldBack = kHeldMost;
    // Room for the rows a band makes while the earlier band its rows wait
    // for has just started.
    constexpr std::size_t kRingRows = 32;
    if (rows * ds > sourceBytes || rows == 0) return false;
    for (std::size_t m = 1; m < rows; ++m) {
        if (lo[m] < lo[m - 1] || hi[m] < hi[m - 1]) return false;
    }
    plan.ds = ds;
    plan.pixels = pixels;
    plan.firstReader.assign(rows, 0);
    plan.lastReader.assign(rows, 0);
    // Row m' reads bytes [lo ss, (hi + 1) ss); both ends grow with m'.
    std::size_t first = 0, last = 0;
    std::size_t lag = 0;
    for (std::size_t m = 0; m < rows; ++m) {
        while (first < rows && (hi[first] + 1) * ss <= m * ds) ++first;
        while (last < rows && lo[last] * ss < (m + 1) * ds) ++last;
        // Readers: rows first to last - 1.
        plan.firstReader[m] = first;
        plan.lastReader[m] = last == 0 ? 0 : last - 1;
        if (last == 0 || first >= last) plan.firstReader[m] = plan.lastReader[m] + 1;
        if (first < last && last - 1 >= m) lag = std::max(lag, last - 1 - m + 1);
    }
    if (lag + 2 > kMostHeldBack) return false;
    plan.ring = std::max(lag + 2, kRingRows);
    plan.threads = threads;
    // Bands no longer than a ring: a band holds back its rows rather than
    // wait for an earlier band, and waits (if at all) once it has made them
    // all; by then the bands it waits for, started well before, are done.
    const int wanted =
        threads <= 1 || rows < 2
            ? 1
            : static_cast<int>(std::min(rows, std::max<std::size_t>(static_cast<std::size_t>(threads::BandCount(rows, threads, 4)),
                                                                   (rows + kRingRows - 1) / kRingRows)));
    plan.bandStart.assign(1, 0);
    for (int b = 0; b < wanted;) {
        const std::size_t begin = plan.bandStart.back();
        std::size_t end = threads::BandStart(rows, b + 1, wanted);
        ++b;
        // Every row's readers end inside the band: else it takes the next.
        for (std::size_t m = begin; m < end; ++m) {
            while (plan.firstReader[m] <= plan.lastReader[m] && plan.lastReader[m] >= end) {
                end = threads::BandStart(rows, b + 1, wanted);
                ++b;
            }
        }
        plan.bandStart.push_back(end);
    }
    return true;
}

// Runs make(slot, m, out) for every output row m (out: where its `pixels`
// bytes go; slot: which of plan.Slots() the band running it holds) over
// `buffer`, then gives back the bytes past the output.
template <class Make>
void RunOverSource(const OverSourcePlan& plan, ByteBuffer& buffer, Make&& make) {
    const int bands = plan.Bands();
    const std::size_t ds = plan.ds;
    const std::size_t ringRows = std::max<std::size_t>(plan.ring, 1);
    std::uint8_t* base = buffer.data();
    // The rows each band has made: [start, done) read all they read.
    std::vector<std::atomic<std::size_t>> done(static_cast<std::size_t>(bands));
    for (int b = 0; b < bands; ++b) done[static_cast<std::size_t>(b)].store(plan.bandStart[static_cast<std::size_t>(b)]);
    // A ring for each band running at a time, taken while its band runs.
    const auto slots = static_cast<std::size_t>(plan.Slots());
    // Not zeroed here: each band's thread first touches its own ring.
    const std::unique_ptr<std::uint8_t[]> rings(new std::uint8_t[slots * ringRows * ds]);
    std::vector<std::atomic<bool>> taken(slots);
    const auto stream = TESSORAL_FORM_PICK(resize, StreamRow);
    const auto fence = TESSORAL_FORM_PICK(resize, StreamFence);
    const auto copy = [stream](const std::uint8_t* from, std::uint8_t* to, std::size_t n) {
        if (stream != nullptr) {
            stream(from, to, n);
        } else {
            std::memcpy(to, from, n);
        }
    };
    const auto bandOf = [&](std::size_t row) {
        return static_cast<int>(std::upper_bound(plan.bandStart.begin(), plan.bandStart.end(), row) -
                                plan.bandStart.begin()) - 1;
    };
    // Whether the readers of row m's bytes in bands before `band` are done.
    const auto earlierDone = [&](int band, std::size_t m) {
        const std::size_t from = plan.firstReader[m];
        const std::size_t to = std::min(plan.lastReader[m], plan.bandStart[static_cast<std::size_t>(band)] - 1);
        if (from > plan.lastReader[m] || plan.bandStart[static_cast<std::size_t>(band)] == 0 || from > to) return true;
        for (int c = bandOf(from); c < band; ++c) {
            const std::size_t end = std::min(plan.bandStart[static_cast<std::size_t>(c) + 1], to + 1);
            if (done[static_cast<std::size_t>(c)].load(std::memory_order_acquire) < end) return false;
        }
        return true;
    };
    threads::Run(bands, plan.threads, [&](int band) {
        const std::size_t begin = plan.bandStart[static_cast<std::size_t>(band)];
        const std::size_t end = plan.bandStart[static_cast<std::size_t>(band) + 1];
        std::size_t slot = 0;
        while (taken[slot].exchange(true, std::memory_order_acquire)) slot = (slot + 1) % slots;
        std::uint8_t* ring = rings.get() + slot * ringRows * ds;
        // Rows held back, oldest first: the i-th in ring slot first + i
        // (past the ring's end, from its start again).
        std::size_t held[kHeldMost];
        std::size_t first = 0, count = 0;
        const auto slotAt = [&](std::size_t i) { return first + i < ringRows ? first + i : first + i - ringRows; };
        const auto ownDone = [&](std::size_t m, std::size_t next) {
            return plan.firstReader[m] > plan.lastReader[m] || plan.lastReader[m] < next;
        };
        const auto flush = [&](std::size_t next, bool wait) {
            while (count > 0) {
                const std::size_t m = held[first];
                if (!ownDone(m, next)) return;
                if (!earlierDone(band, m)) {
                    if (!wait) return;
                    for (int spin = 0; !earlierDone(band, m); ++spin) {
                        if (spin > 64) std::this_thread::yield();
                    }
                }
                copy(ring + first * ds, base + m * ds, ds);
                first = slotAt(1);
                --count;
            }
        };
        for (std::size_t m = begin; m < end; ++m) {
            // A full ring: its oldest row no longer waits for this band.
            if (count == ringRows) flush(m, true);
            // Made in the ring (in the caches), and written out past them.
            std::uint8_t* out = ring + slotAt(count) * ds;
            make(slot, m, out);
            std::memset(out + plan.pixels, 0, ds - plan.pixels);
            held[slotAt(count)] = m;
            ++count;
            done[static_cast<std::size_t>(band)].store(m + 1, std::memory_order_release);
            flush(m + 1, false);
        }
        flush(end, true);
        if (fence != nullptr) fence();
        taken[slot].store(false, std::memory_order_release);
    });
    buffer.Shrink(ds * (plan.bandStart.back()));
}

// ---- 1- and 4-bit pixels as one byte each

ByteBuffer Unpack(const DibImage& image) {
    const auto width = static_cast<std::size_t>(image.Width);
    const auto height = static_cast<std::size_t>(image.Height);
    const unsigned bits = image.BitsPerPixel();
    const std::size_t rowLength = image.RowLength();
    ByteBuffer out = NewBuffer(width * height);
    for (std::size_t m = 0; m < height; ++m) {
        const std::uint8_t* in = image.Pixels.data() + m * rowLength;
        std::uint8_t* o = out.data() + m * width;
        for (std::size_t x = 0; x < width; ++x) {
            o[x] = bits == 4 ? static_cast<std::uint8_t>(x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F)
                             : static_cast<std::uint8_t>((in[x / 8] >> (7 - x % 8)) & 1);
        }
    }
    return out;
}

ByteBuffer Pack(const std::uint8_t* from, std::size_t width, std::size_t height, unsigned bits) {
    const std::size_t rowLength = RowBytes(width, bits);
    ByteBuffer out = NewBuffer(rowLength * height);
    for (std::size_t m = 0; m < height; ++m) {
        const std::uint8_t* f = from + m * width;
        std::uint8_t* o = out.data() + m * rowLength;
        for (std::size_t x = 0; x < width; ++x) {
            if (bits == 4) {
                o[x / 2] = static_cast<std::uint8_t>(o[x / 2] | (f[x] << (x % 2 == 0 ? 4 : 0)));
            } else {
                o[x / 8] = static_cast<std::uint8_t>(o[x / 8] | (f[x] << (7 - x % 8)));
            }
        }
    }
    return out;
}

// The image's header told its new size, and its new pixels.
void Commit(DibImage& image, std::size_t width, std::size_t height, ByteBuffer pixels) {
    std::uint8_t* h = image.Header.data();
    if (image.IsCoreHeader()) {
        PutU16(h + core::kWidth, static_cast<std::uint16_t>(width));
        PutU16(h + core::kHeight, static_cast<std::uint16_t>(height));
    } else {
        PutU32(h + info::kWidth, static_cast<std::uint32_t>(width));
        PutU32(h + info::kHeight, static_cast<std::uint32_t>(height));
        PutU32(h + info::kImageSize, static_cast<std::uint32_t>(pixels.size()));
    }
    image.Pixels = std::move(pixels);
    image.Width = static_cast<std::int16_t>(width);
    image.Height = static_cast<std::int16_t>(height);
}

// ---- Moving pixels

enum class Move { FlipH, FlipV, Turn90, Turn180, Turn270, Nearest };

template <std::size_t CN>
inline void CopyPixel(std::uint8_t* to, const std::uint8_t* from) {
    if constexpr (CN == 1) {
        *to = *from;
    } else {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

// Output rows `rows` of a quarter turn: clockwise, output pixel (x, y) is
// source pixel (y, H - 1 - x), which in held rows is d[m][x] = s[x][W-1-m];
// anticlockwise (270) it is d[m][x] = s[H-1-x][m]. A tile of 64 x 64
// pixels is read row by row into a block of its own, then written row by
// row from it: every cache line of the source and of the output is touched
// once, however the rows' power-of-two lengths fall in the cache's sets.
template <std::size_t CN>
void TurnRows(const View& s, const View& d, threads::Span rows, bool clockwise) {
    constexpr std::size_t kTile = 64;
    alignas(64) std::uint8_t block[kTile * kTile * CN];
    for (std::size_t mb = rows.begin; mb < rows.end; mb += kTile) {
        const std::size_t me = mb + kTile < rows.end ? mb + kTile : rows.end;
        const std::size_t nm = me - mb;
        for (std::size_t xb = 0; xb < d.width; xb += kTile) {
            const std::size_t xe = xb + kTile < d.width ? xb + kTile : d.width;
            const std::size_t nx = xe - xb;
            // block[i][j]: clockwise, source row xb + i at column W - me + j
            // (output row me - 1 - j); anticlockwise, source row H - xe + i
            // (output column xe - 1 - i) at column mb + j.
            const std::size_t firstRow = clockwise ? xb : s.height - xe;
            const std::size_t firstColumn = clockwise ? s.width - me : mb;
            for (std::size_t i = 0; i < nx; ++i)
                std::memcpy(block + i * kTile * CN, s.Row(firstRow + i) + firstColumn * CN, nm * CN);
            for (std::size_t m = mb; m < me; ++m) {
                std::uint8_t* o = d.Row(m) + xb * CN;
                if (clockwise) {
                    const std::uint8_t* column = block + (me - 1 - m) * CN;
                    for (std::size_t i = 0; i < nx; ++i) CopyPixel<CN>(o + i * CN, column + i * kTile * CN);
                } else {
                    const std::uint8_t* column = block + (m - mb) * CN;
                    for (std::size_t i = 0; i < nx; ++i)
                        CopyPixel<CN>(o + i * CN, column + (nx - 1 - i) * kTile * CN);
                }
            }
        }
    }
}

template <std::size_t CN>
void ReverseRow(std::uint8_t* o, const std::uint8_t* in, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) CopyPixel<CN>(o + x * CN, in + (width - 1 - x) * CN);
}

// Nearest: output column x from source column floor((2x + 1) W / 2w), output
// picture row y from source picture row floor((2y + 1) H / 2h).
std::size_t NearestIndex(std::size_t out, std::size_t source, std::size_t target) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(2 * out + 1) * source) / (2 * target));
}

// The held source row of held output row m.
std::size_t NearestSourceRow(const View& s, const View& d, std::size_t m) {
    return s.height - 1 - NearestIndex(d.height - 1 - m, s.height, d.height);
}

// The plan of nearest columns for NearestBytes: its groups of eight outputs
// whose sources lie in 16 bytes that can be read whole. No groups where too
// many outputs would be left to copy one by one.
struct NearGroups {
    std::vector<int> base;
    std::vector<std::uint8_t> mask;
    resize::NearPlan plan;
};

void PlanNearest(const std::vector<std::size_t>& column, std::size_t sourceWidth, NearGroups& p) {
    const std::size_t width = column.size();
    std::size_t groups = 0;
    for (; 8 * groups + 8 <= width; ++groups) {
        const std::size_t first = 8 * groups;
        const std::size_t base = column[first];
        if (base + 16 > sourceWidth || column[first + 7] < base || column[first + 7] - base >= 16) break;
        p.base.push_back(static_cast<int>(base));
        for (std::size_t i = first; i < first + 8; ++i) p.mask.push_back(static_cast<std::uint8_t>(column[i] - base));
        for (int i = 0; i < 8; ++i) p.mask.push_back(0x80);
    }
    p.plan = resize::NearPlan{};
    if (8 * groups + 64 < width) return;
    p.plan.groups = groups;
    p.plan.base = p.base.data();
    p.plan.mask = p.mask.data();
    p.plan.column = column.data();
}

using NearestForm = decltype(&resize::Baseline::NearestBytes);

template <std::size_t CN>
void NearestRow(const View& s, const View& d, std::size_t m, std::uint8_t* o, const std::vector<std::size_t>& columns,
                const resize::NearPlan* groups = nullptr, NearestForm form = nullptr) {
    // Locals: a byte stored through `o` could be the view's fields as far
    // as the compiler knows.
    const std::size_t width = d.width;
    const std::size_t* column = columns.data();
    const std::uint8_t* in = s.Row(NearestSourceRow(s, d, m));
    if (CN == 1 && form != nullptr && groups != nullptr && groups->groups > 0 && form(in, *groups, width, o)) return;
    std::size_t x = 0;
    if constexpr (CN == 1) {
        for (; x + 4 <= width; x += 4) {
            const std::uint8_t a = in[column[x]], b = in[column[x + 1]];
            const std::uint8_t c = in[column[x + 2]], e = in[column[x + 3]];
            o[x] = a;
            o[x + 1] = b;
            o[x + 2] = c;
            o[x + 3] = e;
        }
    }
    for (; x < width; ++x) CopyPixel<CN>(o + x * CN, in + column[x]);
}

template <std::size_t CN>
void MoveRows(Move move, const View& s, const View& d, threads::Span rows, const std::vector<std::size_t>& columns) {
    switch (move) {
    case Move::Turn90:
    case Move::Turn270:
        return TurnRows<CN>(s, d, rows, move == Move::Turn90);
    case Move::FlipV:
        for (std::size_t m = rows.begin; m < rows.end; ++m) std::memcpy(d.Row(m), s.Row(s.height - 1 - m), s.width * CN);
        return;
    case Move::FlipH:
        for (std::size_t m = rows.begin; m < rows.end; ++m) ReverseRow<CN>(d.Row(m), s.Row(m), s.width);
        return;
    case Move::Turn180:
        for (std::size_t m = rows.begin; m < rows.end; ++m) ReverseRow<CN>(d.Row(m), s.Row(s.height - 1 - m), s.width);
        return;
    case Move::Nearest:
        for (std::size_t m = rows.begin; m < rows.end; ++m) NearestRow<CN>(s, d, m, d.Row(m), columns);
        return;
    }
}

bool MovePixels(DibImage& image, Move move, std::size_t width = 0, std::size_t height = 0) {
    if (!Usable(image)) return false;
    const unsigned bits = image.BitsPerPixel();
    View s;
    s.width = static_cast<std::size_t>(image.Width);
    s.height = static_cast<std::size_t>(image.Height);
    s.cn = bits == 24 ? 3 : 1;
    ByteBuffer unpacked;
    if (bits < 8) {
        unpacked = Unpack(image);
        s.data = unpacked.data();
        s.stride = s.width;
    } else {
        s.data = image.Pixels.data();
        s.stride = image.RowLength();
    }
    View d = s;
    switch (move) {
    case Move::Turn90:
    case Move::Turn270:
        d.width = s.height;
        d.height = s.width;
        break;
    case Move::Nearest:
        d.width = width;
        d.height = height;
        break;
    default:
        break;
    }
    d.stride = bits < 8 ? d.width : RowBytes(d.width, bits);
    std::vector<std::size_t> columns;
    if (move == Move::Nearest) {
        columns.resize(d.width);
        for (std::size_t x = 0; x < d.width; ++x) columns[x] = NearestIndex(x, s.width, d.width) * s.cn;
    }
    if (move == Move::Nearest && bits >= 8) {
        // Scaled down: over the source's own bytes where they hold the output.
        std::vector<std::size_t> rows(d.height);
        for (std::size_t m = 0; m < d.height; ++m) rows[m] = NearestSourceRow(s, d, m);
        OverSourcePlan plan;
        const int threads = threads::For(d.width * d.height * d.cn, kThreadedBytes);
        if (PlanOverSource(image.Pixels.size(), s.stride, d.height, d.stride, d.width * d.cn, rows, rows, threads, plan)) {
            d.data = image.Pixels.data();
            const NearestForm form = TESSORAL_FORM_PICK(resize, NearestBytes);
            NearGroups groups;
            if (s.cn == 1 && form != nullptr) PlanNearest(columns, s.width, groups);
            RunOverSource(plan, image.Pixels, [&](std::size_t, std::size_t m, std::uint8_t* o) {
                if (s.cn == 3) {
                    NearestRow<3>(s, d, m, o, columns);
                } else {
                    NearestRow<1>(s, d, m, o, columns, &groups.plan, form);
                }
            });
            Commit(image, d.width, d.height, std::move(image.Pixels));
            return true;
        }
    }
    ByteBuffer out = NewBuffer(d.stride * d.height);
    d.data = out.data();
    ForRows(d.height, d.width * d.height * d.cn, [&](threads::Span rows) {
        if (s.cn == 3) {
            MoveRows<3>(move, s, d, rows, columns);
        } else {
            MoveRows<1>(move, s, d, rows, columns);
        }
    });
    if (bits < 8) out = Pack(out.data(), d.width, d.height, bits);
    Commit(image, d.width, d.height, std::move(out));
    return true;
}

// ---- Bilinear and bicubic

constexpr int kCoefScale = 1 << resize::kWeightBits;

// For every output index along one axis, its source indices (clamped to the
// image: the edge pixels repeat) and their weights in steps of 1/2048.
struct Taps {
    int k = 2;
    std::vector<int> at;
    std::vector<int> weight;
};

// OpenCV's choice of sample points and weights: the output index d samples
// (d + 1/2) / (n / N) - 1/2 in float; bilinear along x moves a point left
// of the first pixel or right of the last onto it.
Taps MakeTaps(int source, int target, bool cubic, bool pinEdges) {
    Taps t;
    t.k = cubic ? 4 : 2;
    t.at.resize(static_cast<std::size_t>(target) * t.k);
    t.weight.resize(t.at.size());
    const double scale = 1.0 / (static_cast<double>(target) / source);
    for (int d = 0; d < target; ++d) {
        float f = static_cast<float>((d + 0.5) * scale - 0.5);
        int s = static_cast<int>(std::floor(f));
        f -= static_cast<float>(s);
        std::array<float, 4> c{};
        if (cubic) {
            const float A = -0.75f;
            const float x = f;
            c[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
            c[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
            c[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
            c[3] = 1.f - c[0] - c[1] - c[2];
            s -= 1;
        } else {
            if (pinEdges && s < 0) {
                f = 0;
                s = 0;
            }
            if (pinEdges && s >= source - 1) {
                f = 0;
                s = source - 1;
            }
            c[0] = 1.f - f;
            c[1] = f;
        }
        for (int j = 0; j < t.k; ++j) {
            const int at = s + j;
            const std::size_t i = static_cast<std::size_t>(d) * t.k + j;
            t.at[i] = at < 0 ? 0 : (at >= source ? source - 1 : at);
            t.weight[i] = static_cast<int>(std::lrint(c[j] * static_cast<float>(kCoefScale)));
        }
    }
    return t;
}

// The loops of the vector form in use, or the plain ones.
struct ResizeForm {
    decltype(&resize::Baseline::BlendBytes) blendBytes = TESSORAL_FORM_PICK(resize, BlendBytes);
    decltype(&resize::Baseline::LevelSums) levelSums = TESSORAL_FORM_PICK(resize, LevelSums);
    decltype(&resize::Baseline::SumBytes) sumBytes = TESSORAL_FORM_PICK(resize, SumBytes);
    decltype(&resize::Baseline::LevelAlong) levelAlong = TESSORAL_FORM_PICK(resize, LevelAlong);
    decltype(&resize::Baseline::LevelPairs) levelPairs = TESSORAL_FORM_PICK(resize, LevelPairs);
    decltype(&resize::Baseline::LevelAlongFour) levelAlongFour = TESSORAL_FORM_PICK(resize, LevelAlongFour);

    // Whether the form made the output row in one step.
    bool LevelPairs(const std::uint8_t* r0, const std::uint8_t* r1, const int* wy, const resize::PairPlan& plan,
                    std::size_t width, std::uint8_t* out) const {
        return levelPairs != nullptr && levelPairs(r0, r1, wy[0], wy[1], plan, width, out);
    }

    void BlendBytes(const std::uint8_t* const* rows, const int* w, int k, std::size_t n, int* out) const {
        if (blendBytes != nullptr) return blendBytes(rows, w, k, n, out);
        resize::BlendBytesPlain(rows, w, k, n, out);
    }
    void LevelSums(const int* const* rows, const int* w, int k, std::size_t n, std::uint8_t* out) const {
        if (levelSums != nullptr) return levelSums(rows, w, k, n, out);
        resize::LevelSumsPlain(rows, w, k, n, out);
    }
    void SumBytes(const std::uint8_t* in, const int* at, const int* weight, int k, int cn, std::size_t width,
                  int* out) const {
        if (sumBytes != nullptr) return sumBytes(in, at, weight, k, cn, width, out);
        resize::SumBytesPlain(in, at, weight, k, cn, width, out);
    }
    // Whether the form made the output row from the sums at once.
    bool LevelAlongFour(const int* in, const resize::FourPlan& plan, std::size_t width, std::uint8_t* out) const {
        return levelAlongFour != nullptr && levelAlongFour(in, plan, width, out);
    }
    void LevelAlong(const int* in, const int* at, const int* weight, int k, int cn, std::size_t width,
                    std::uint8_t* out) const {
        if (levelAlong != nullptr) return levelAlong(in, at, weight, k, cn, width, out);
        resize::LevelAlongPlain(in, at, weight, k, cn, width, out);
    }
};

// The plan of bilinear taps along x for LevelPairs: its groups of four
// outputs whose taps lie in 16 bytes that can be read whole. Empty (no
// groups) where too many outputs would be left to sum one by one.
struct Pairs {
    std::vector<int> base;
    std::vector<std::uint8_t> mask;
    std::vector<std::int16_t> pair;
    resize::PairPlan plan;
};

void PlanPairs(const Taps& xs, std::size_t sourceWidth, std::size_t width, Pairs& p) {
    p.plan = resize::PairPlan{};
    if (xs.k != 2) return;
    std::size_t groups = 0;
    for (; 4 * groups + 4 <= width; ++groups) {
        const std::size_t first = 8 * groups;
        const int base = xs.at[first];
        if (static_cast<std::size_t>(base) + 16 > sourceWidth) break;
        bool fits = true;
        for (std::size_t i = first; i < first + 8; ++i) {
            const int weight = xs.weight[i];
            fits = fits && xs.at[i] >= base && xs.at[i] - base < 16 && weight >= INT16_MIN && weight <= INT16_MAX;
        }
        if (!fits) break;
        p.base.push_back(base);
        for (std::size_t i = first; i < first + 8; ++i) {
            p.mask.push_back(static_cast<std::uint8_t>(xs.at[i] - base));
            p.mask.push_back(0x80);  // a zero high byte
            p.pair.push_back(static_cast<std::int16_t>(xs.weight[i]));
        }
    }
    if (4 * groups + 64 < width) return;
    p.plan.groups = groups;
    p.plan.base = p.base.data();
    p.plan.mask = p.mask.data();
    p.plan.pair = p.pair.data();
    p.plan.at = xs.at.data();
    p.plan.weight = xs.weight.data();
}

// Per band: k rows of sums, each tagged with the source row it was made
// from (-1: none yet).
struct RowCache {
    std::vector<int> sums;
    std::vector<int> row;
    std::size_t next = 0;  // the row after the last made with it
};

// Output rows `rows`. Where the output has no more rows than the source,
// each output row is the blend of its k source rows, then the taps along
// it; else each source row is summed along x once (kept while output rows
// need it) and k of them blended. The sums are exact: the bytes are the
// same either way.
// Four taps along x tap by tap, and the groups of eight outputs whose taps
// lie in 16 sums, for LevelAlongFour (resize::FourPlan). Not made where too
// many outputs would be left to sum one by one.
struct TapsByTap {
    std::array<std::vector<int>, 4> at, weight;
    std::array<const int*, 4> atRows{}, weightRows{};
    std::vector<int> base;
    std::vector<std::int32_t> rel;
    resize::FourPlan plan;
    bool made = false;
};

void SplitTaps(const Taps& xs, std::size_t sourceWidth, std::size_t width, TapsByTap& t) {
    if (xs.k != 4) return;
    for (std::size_t j = 0; j < 4; ++j) {
        t.at[j].resize(width);
        t.weight[j].resize(width);
        for (std::size_t x = 0; x < width; ++x) {
            t.at[j][x] = xs.at[x * 4 + j];
            t.weight[j][x] = xs.weight[x * 4 + j];
        }
        t.atRows[j] = t.at[j].data();
        t.weightRows[j] = t.weight[j].data();
    }
    std::size_t groups = 0;
    for (; 8 * groups + 8 <= width; ++groups) {
        const std::size_t first = 8 * groups;
        int base = t.at[0][first];
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t i = first; i < first + 8; ++i) base = std::min(base, t.at[j][i]);
        bool fits = static_cast<std::size_t>(base) + 16 <= sourceWidth;
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t i = first; i < first + 8; ++i) fits = fits && t.at[j][i] - base < 16;
        if (!fits) break;
        t.base.push_back(base);
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t i = first; i < first + 8; ++i) t.rel.push_back(t.at[j][i] - base);
    }
    if (8 * groups + 64 < width) return;
    t.plan.groups = groups;
    t.plan.base = t.base.data();
    t.plan.rel = t.rel.data();
    t.plan.at = t.atRows.data();
    t.plan.weight = t.weightRows.data();
    t.made = true;
}

void InterpolateRow(const View& s, const View& d, const Taps& xs, const Taps& ys, RowCache& cache,
                    const resize::PairPlan& pairs, const TapsByTap& along, std::size_t m, std::uint8_t* o,
                    const ResizeForm& form) {
    const int k = ys.k;
    const int cn = static_cast<int>(d.cn);
    std::array<const std::uint8_t*, 4> sourceRows{};
    std::array<const int*, 4> sums{};
    const bool blendFirst = d.height <= s.height;
    const std::size_t y = d.height - 1 - m;
    const int* from = ys.at.data() + y * k;
    const int* weight = ys.weight.data() + y * k;
    if (pairs.groups > 0 && k == 2 && cn == 1 &&
        form.LevelPairs(s.Row(s.height - 1 - static_cast<std::size_t>(from[0])),
                        s.Row(s.height - 1 - static_cast<std::size_t>(from[1])), weight, pairs, d.width, o))
        return;
    if (blendFirst) {
        for (int j = 0; j < k; ++j)
            sourceRows[static_cast<std::size_t>(j)] = s.Row(s.height - 1 - static_cast<std::size_t>(from[j]));
        form.BlendBytes(sourceRows.data(), weight, k, s.width * d.cn, cache.sums.data());
        if (along.made && cn == 1 &&
            form.LevelAlongFour(cache.sums.data(), along.plan, d.width, o))
            return;
        form.LevelAlong(cache.sums.data(), xs.at.data(), xs.weight.data(), xs.k, cn, d.width, o);
        return;
    }
    const std::size_t length = d.width * d.cn;
    for (int j = 0; j < k; ++j) {
        int slot = -1;
        for (int i = 0; i < k; ++i) {
            if (cache.row[static_cast<std::size_t>(i)] == from[j]) slot = i;
        }
        if (slot < 0) {
            for (int i = 0; i < k && slot < 0; ++i) {
                bool needed = false;
                for (int q = 0; q < k; ++q) needed = needed || cache.row[static_cast<std::size_t>(i)] == from[q];
                if (!needed) slot = i;
            }
            cache.row[static_cast<std::size_t>(slot)] = from[j];
            form.SumBytes(s.Row(s.height - 1 - static_cast<std::size_t>(from[j])), xs.at.data(), xs.weight.data(),
                          xs.k, cn, d.width, cache.sums.data() + static_cast<std::size_t>(slot) * length);
        }
        sums[static_cast<std::size_t>(j)] = cache.sums.data() + static_cast<std::size_t>(slot) * length;
    }
    form.LevelSums(sums.data(), weight, k, length, o);
}

// A 40-byte header for `bits` per pixel, the resolution of `like`'s.
std::vector<std::uint8_t> InfoHeader(const DibImage& like, std::size_t width, std::size_t height, unsigned bits,
                                     std::uint32_t colours) {
    std::vector<std::uint8_t> header(kInfoHeaderSize, 0);
    std::uint8_t* h = header.data();
    PutU32(h + info::kSize, kInfoHeaderSize);
    PutU32(h + info::kWidth, static_cast<std::uint32_t>(width));
    PutU32(h + info::kHeight, static_cast<std::uint32_t>(height));
    PutU16(h + info::kPlanes, 1);
    PutU16(h + info::kBitCount, static_cast<std::uint16_t>(bits));
    PutU32(h + info::kImageSize, static_cast<std::uint32_t>(RowBytes(width, bits) * height));
    if (!like.IsCoreHeader()) std::memcpy(h + 24, like.Header.data() + 24, 8);  // resolution
    PutU32(h + info::kColoursUsed, colours);
    return header;
}

bool IdentityRamp(const DibImage& image) {
    if (image.BitsPerPixel() != 8 || image.ColourCount != 256) return false;
    for (std::int32_t i = 0; i < 256; ++i) {
        if (image.ColourRgb(i) != static_cast<std::uint32_t>(i) * 0x010101u) return false;
    }
    return true;
}

bool Interpolate(DibImage& image, std::size_t width, std::size_t height, bool cubic) {
    if (!Usable(image)) return false;
    const unsigned bits = image.BitsPerPixel();
    View s;
    s.width = static_cast<std::size_t>(image.Width);
    s.height = static_cast<std::size_t>(image.Height);
    ByteBuffer expanded;
    bool becomesGray = false, becomesColour = false;
    if (bits == 24 || IdentityRamp(image)) {
        s.cn = bits == 24 ? 3 : 1;
        s.data = image.Pixels.data();
        s.stride = image.RowLength();
    } else {
        // A palette image as the colours it shows: levels when every colour
        // of its table is a gray, else blue, green, red as 24-bit rows hold.
        const std::size_t entries = std::size_t{1} << bits;
        std::vector<std::uint32_t> colour(entries, 0);
        bool allGray = true;
        for (std::size_t i = 0; i < entries; ++i) {
            if (static_cast<std::int32_t>(i) < image.ColourCount) colour[i] = image.ColourRgb(static_cast<std::int32_t>(i));
            const std::uint32_t c = colour[i];
            allGray = allGray && (c >> 16) == ((c >> 8) & 0xFF) && (c >> 16) == (c & 0xFF);
        }
        const ByteBuffer indices = bits < 8 ? Unpack(image) : ByteBuffer{};
        s.cn = allGray ? 1 : 3;
        s.stride = s.width * s.cn;
        expanded = NewBuffer(s.stride * s.height);
        s.data = expanded.data();
        const std::size_t rowLength = image.RowLength();
        for (std::size_t m = 0; m < s.height; ++m) {
            const std::uint8_t* in = bits < 8 ? indices.data() + m * s.width : image.Pixels.data() + m * rowLength;
            std::uint8_t* o = s.Row(m);
            for (std::size_t x = 0; x < s.width; ++x) {
                const std::uint32_t c = colour[in[x]];
                if (allGray) {
                    o[x] = static_cast<std::uint8_t>(c);
                } else {
                    o[3 * x] = static_cast<std::uint8_t>(c);
                    o[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
                    o[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
                }
            }
        }
        becomesGray = allGray;
        becomesColour = !allGray;
    }
    View d;
    d.width = width;
    d.height = height;
    d.cn = s.cn;
    d.stride = RowBytes(width, s.cn == 3 ? 24 : 8);
    const Taps xs = MakeTaps(static_cast<int>(s.width), static_cast<int>(width), cubic, true);
    const Taps ys = MakeTaps(static_cast<int>(s.height), static_cast<int>(height), cubic, false);

    const int threads = threads::For(d.width * d.height * d.cn, kThreadedBytes);
    // Scaled down: over the source's own bytes where they hold the output.
    OverSourcePlan plan;
    bool overSource = false;
    if (s.data == image.Pixels.data()) {
        std::vector<std::size_t> lo(d.height), hi(d.height);
        for (std::size_t m = 0; m < d.height; ++m) {
            const int* from = ys.at.data() + (d.height - 1 - m) * static_cast<std::size_t>(ys.k);
            lo[m] = s.height;
            hi[m] = 0;
            for (int j = 0; j < ys.k; ++j) {
                const std::size_t q = s.height - 1 - static_cast<std::size_t>(from[j]);
                lo[m] = std::min(lo[m], q);
                hi[m] = std::max(hi[m], q);
            }
        }
        overSource = PlanOverSource(image.Pixels.size(), s.stride, d.height, d.stride, d.width * d.cn, lo, hi,
                                    threads, plan);
    }
    ByteBuffer out;
    if (!overSource) out = NewBuffer(d.stride * d.height);
    d.data = overSource ? image.Pixels.data() : out.data();

    // Each band running at a time (each slot over the source) has its own
    // cache of resampled rows, made before the bands run: a task allocates
    // nothing.
    const int bands = overSource ? plan.Slots() : threads <= 1 || d.height < 2 ? 1 : threads::BandCount(d.height, threads, 4);
    std::vector<RowCache> caches(static_cast<std::size_t>(bands));
    const std::size_t sums = d.height <= s.height ? s.width * s.cn : static_cast<std::size_t>(ys.k) * d.width * d.cn;
    for (RowCache& cache : caches) {
        cache.sums.resize(sums);
        cache.row.assign(static_cast<std::size_t>(ys.k), -1);
    }
    const ResizeForm form;
    Pairs pairs;
    if (s.cn == 1 && form.levelPairs != nullptr) PlanPairs(xs, s.width, d.width, pairs);
    TapsByTap along;
    if (s.cn == 1 && form.levelAlongFour != nullptr) SplitTaps(xs, s.width, d.width, along);
    if (overSource) {
        RunOverSource(plan, image.Pixels, [&](std::size_t slot, std::size_t m, std::uint8_t* o) {
            RowCache& cache = caches[slot];
            // The rows summed for another band's rows are not this one's.
            if (cache.next != m) cache.row.assign(static_cast<std::size_t>(ys.k), -1);
            cache.next = m + 1;
            InterpolateRow(s, d, xs, ys, cache, pairs.plan, along, m, o, form);
        });
        out = std::move(image.Pixels);
    } else {
        threads::RunBands(d.height, bands, threads, [&](int band, threads::Span rows) {
            for (std::size_t m = rows.begin; m < rows.end; ++m)
                InterpolateRow(s, d, xs, ys, caches[static_cast<std::size_t>(band)], pairs.plan, along, m, d.Row(m),
                               form);
        });
    }

    if (becomesGray || becomesColour) {
        std::vector<std::uint8_t> table;
        if (becomesGray) {
            table.resize(256 * 4);
            for (std::size_t i = 0; i < 256; ++i) table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = static_cast<std::uint8_t>(i);
        }
        std::vector<std::uint8_t> header = InfoHeader(image, width, height, becomesGray ? 8 : 24, becomesGray ? 256 : 0);
        image.Header = std::move(header);
        image.ColourTable = std::move(table);
        image.ColourCount = becomesGray ? 256 : 0;
    }
    Commit(image, width, height, std::move(out));
    return true;
}

}  // namespace

bool Flip(DibImage& image, FlipAxis axis) {
    return MovePixels(image, axis == FlipAxis::Horizontal ? Move::FlipH : Move::FlipV);
}

bool Rotate(DibImage& image, int degrees) {
    switch (degrees) {
    case 90:
        return MovePixels(image, Move::Turn90);
    case 180:
        return MovePixels(image, Move::Turn180);
    case 270:
        return MovePixels(image, Move::Turn270);
    default:
        return false;
    }
}

bool Scale(DibImage& image, int width, int height, ScaleMethod method) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return false;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (method == ScaleMethod::Nearest) return MovePixels(image, Move::Nearest, w, h);
    return Interpolate(image, w, h, method == ScaleMethod::Bicubic);
}

}  // namespace tessoral
