// SPDX-License-Identifier: GPL-3.0-or-later
#include "ops/LevelMap.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ops/ByteCounter.h"
#include "ops/LevelMapForms.h"
#include "parallel/Bands.h"

namespace tessoral {
namespace {

// From this many pixels on, bands of rows go to several threads.
constexpr std::size_t kThreadedPixels = std::size_t{1} << 20;
// The same for a step, a comparison per vector that runs at the caches'
// speed, as the point operations do.
constexpr std::size_t kThreadedSteps = std::size_t{1} << 21;
constexpr int kBandsPerThread = 4;

// Whether the table holds one value up to some level and another after
// it (or one value throughout), and where.
bool StepOf(const LevelTable& table, levelmap::Step& step) {
    std::size_t v = 1;
    while (v < 256 && table[v] == table[0]) ++v;
    step = {static_cast<std::uint8_t>(v - 1), table[0], v < 256 ? table[v] : table[0]};
    for (; v < 256; ++v)
        if (table[v] != step.above) return false;
    return true;
}

// The pixel rows of an image: false for an image without pixels.
bool HeldRows(const DibImage& image, std::size_t& width, std::size_t& height, std::size_t& rowLength) {
    if (image.Width <= 0 || image.Height <= 0) return false;
    width = static_cast<std::size_t>(image.Width);
    height = static_cast<std::size_t>(image.Height);
    rowLength = image.RowLength();
    return rowLength >= width && image.Pixels.size() / rowLength >= height;
}

// One table applied to bands of rows, in the vector form in use (or the
// plain loop for the scalar form); a table of two values (a threshold) is
// a comparison per pixel.
class RowMapper {
public:
    RowMapper(std::uint8_t* pixels, std::size_t width, std::size_t rowLength, const LevelTable& table)
        : pixels_(pixels), width_(width), rowLength_(rowLength), levels_(table) {
        isStep_ = stepVector_ != nullptr && StepOf(levels_, step_);
    }

    bool IsStep() const { return isStep_; }

    void Map(threads::Span rows) const {
        const levelmap::Plane plane{pixels_ + rows.begin * rowLength_, width_, rows.Size(), rowLength_};
        if (isStep_) return stepVector_(plane, step_);
        if (vector_ != nullptr) return vector_(plane, levels_.data());
        for (std::size_t r = rows.begin; r < rows.end; ++r) {
            std::uint8_t* row = pixels_ + r * rowLength_;
            for (std::size_t j = 0; j < width_; ++j) row[j] = levels_[row[j]];
        }
    }

private:
    std::uint8_t* pixels_;
    std::size_t width_;
    std::size_t rowLength_;
    // A copy of the table: no pixel store can alias it.
    LevelTable levels_;
    decltype(TESSORAL_FORM_PICK(levelmap, MapTable)) vector_ = TESSORAL_FORM_PICK(levelmap, MapTable);
    decltype(TESSORAL_FORM_PICK(levelmap, MapStep)) stepVector_ = TESSORAL_FORM_PICK(levelmap, MapStep);
    levelmap::Step step_{};
    bool isStep_ = false;
};

// Counting and mapping in one go: bytes per piece of rows that a thread
// takes to count, small enough that the last few of a thread stay in its
// second-level cache.
constexpr std::size_t kPieceBytes = std::size_t{128} << 10;

// What the threads of CountAndMapLevels share. Each task takes pieces of
// rows to count until none is left, noting which it took; the task whose
// counts complete the image's computes the table, and every task then maps
// its own pieces, the last counted first, and after them any piece no task
// has mapped yet (a thread held up elsewhere holds up little). A task
// waits only for pieces that running tasks have taken, so it never waits
// for a task that has not started.
struct CountedMap {
    std::uint8_t* pixels = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t rowLength = 0;
    std::size_t rowsPerPiece = 1;
    int pieces = 0;
    const std::function<LevelTable(const LevelCounts&)>* levels = nullptr;

    std::vector<int> owner;  // the task that counted each piece
    std::unique_ptr<std::atomic<bool>[]> mapped;  // each piece taken to map
    std::mutex lock;
    LevelCounts total{};  // under `lock`
    std::exception_ptr failure;
    std::optional<RowMapper> mapper;
    // 0 while counting, 1 once the table is set, 2 when `levels` threw.
    std::atomic<int> state{0};
    alignas(64) std::atomic<int> next{0};
    alignas(64) std::atomic<int> counted{0};

    threads::Span Piece(int p) const {
        const std::size_t begin = static_cast<std::size_t>(p) * rowsPerPiece;
        return {begin, std::min(begin + rowsPerPiece, height)};
    }

    void Run(int task) {
        ByteCounter counter;
        int mine = 0;
        int last = -1;
        for (;;) {
            const int p = next.fetch_add(1, std::memory_order_relaxed);
            if (p >= pieces) break;
            const threads::Span rows = Piece(p);
            counter.AddRows(pixels, width, rows.begin, rows.end, rowLength);
            owner[static_cast<std::size_t>(p)] = task;
            ++mine;
            last = p;
        }
        if (mine > 0) {
            const LevelCounts& counts = counter.Counts();
            std::lock_guard<std::mutex> hold(lock);
            for (std::size_t v = 0; v < 256; ++v) total[v] += counts[v];
        }
        if (mine > 0 && counted.fetch_add(mine, std::memory_order_acq_rel) + mine == pieces) {
            // The last counts: the table, for every task.
            try {
                mapper.emplace(pixels, width, rowLength, (*levels)(total));
                state.store(1, std::memory_order_release);
            } catch (...) {
                failure = std::current_exception();
                state.store(2, std::memory_order_release);
            }
            state.notify_all();
        } else {
            // Every piece has been taken by a running task by now: the table
            // comes without any task that has not started.
            state.wait(0, std::memory_order_acquire);
        }
        if (state.load(std::memory_order_acquire) != 1) return;
        for (int p = last; p >= 0; --p) {
            if (owner[static_cast<std::size_t>(p)] == task) MapOnce(p);
        }
        for (int p = 0; p < pieces; ++p) MapOnce(p);
    }

    void MapOnce(int p) {
        std::atomic<bool>& taken = mapped[static_cast<std::size_t>(p)];
        if (taken.load(std::memory_order_relaxed) || taken.exchange(true, std::memory_order_relaxed)) return;
        mapper->Map(Piece(p));
    }
};

}  // namespace

void MapLevels(DibImage& image, const LevelTable& table) {
    std::size_t width = 0, height = 0, rowLength = 0;
    if (!HeldRows(image, width, height, rowLength)) return;
    const RowMapper mapper(image.Pixels.data(), width, rowLength, table);
    const int threads = threads::For(width * height, mapper.IsStep() ? kThreadedSteps : kThreadedPixels);
    if (threads <= 1 || height < 2) return mapper.Map({0, height});
    threads::RunBands(height, threads::BandCount(height, threads, kBandsPerThread), threads,
                      [&](int, threads::Span rows) { mapper.Map(rows); });
}

void CountAndMapLevels(DibImage& image, const std::function<LevelTable(const LevelCounts&)>& levels) {
    std::size_t width = 0, height = 0, rowLength = 0;
    if (!HeldRows(image, width, height, rowLength)) {
        levels(LevelCounts{});
        return;
    }
    const int threads = threads::For(width * height, kThreadedPixels);
    if (threads <= 1 || height < 2) {
        const LevelTable table = levels(CountBytes(image.Pixels.data(), width, height, rowLength));
        return RowMapper(image.Pixels.data(), width, rowLength, table).Map({0, height});
    }
    CountedMap job;
    job.pixels = image.Pixels.data();
    job.width = width;
    job.height = height;
    job.rowLength = rowLength;
    job.rowsPerPiece = std::max<std::size_t>(1, kPieceBytes / width);
    // At least a few pieces for each thread, however long the rows.
    const std::size_t fewest = static_cast<std::size_t>(threads) * kBandsPerThread;
    if (height / job.rowsPerPiece < fewest) job.rowsPerPiece = std::max<std::size_t>(1, height / fewest);
    job.pieces = static_cast<int>((height + job.rowsPerPiece - 1) / job.rowsPerPiece);
    job.levels = &levels;
    job.owner.assign(static_cast<std::size_t>(job.pieces), -1);
    job.mapped = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(job.pieces));
    threads::Run(threads, threads, [&job](int task) { job.Run(task); });
    if (job.failure) std::rethrow_exception(job.failure);
}

LevelTable QuantizeLevels(int bits) {
    LevelTable table{};
    if (bits < 1) bits = 1;
    if (bits > 7) bits = 7;
    const int top = (1 << bits) - 1;
    for (int v = 0; v < 256; ++v) {
        const int q = v >> (8 - bits);
        // q * 255 / top rounded half up, in integers.
        table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((2 * q * 255 + top) / (2 * top));
    }
    return table;
}

}  // namespace tessoral
