// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/DibImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/ByteOrder.h"
#include "parallel/Bands.h"

namespace tessoral {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `size` zero bytes at a 2 MiB boundary in a mapping of their own, advised
// for huge pages (the kernel may still use small ones); the mapping's
// length in `mapped`. Null when the memory cannot be had.
std::uint8_t* MapHuge(std::size_t size, std::size_t& mapped) {
    if (size > SIZE_MAX - 2 * kHugePage) return nullptr;
    const std::size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
    // Map one huge page more than needed, then trim to the aligned part.
    const std::size_t span = length + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t head = aligned - start;
    if (head > 0) munmap(raw, head);
    const std::size_t tail = span - head - length;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    auto* p = reinterpret_cast<std::uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, length, MADV_HUGEPAGE);  // advice only: without it the pages are small
#endif
    mapped = length;
    return p;
}

}  // namespace

void ByteBuffer::FreeDeleter::operator()(std::uint8_t* p) const {
    if (mapped != 0) {
        munmap(p, mapped);
    } else {
        std::free(p);
    }
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::move(other.data_)), size_(other.size_) {
    other.size_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.size_ = 0;
    return *this;
}

bool ByteBuffer::Allocate(std::size_t size) {
    Clear();
    if (size == 0) return true;
    if (size >= kHugeBufferSize) {
        std::size_t mapped = 0;
        std::uint8_t* p = MapHuge(size, mapped);
        if (p == nullptr) return false;
        data_ = std::unique_ptr<std::uint8_t, FreeDeleter>(p, FreeDeleter{mapped});
        size_ = size;
        return true;
    }
    // calloc hands out fresh zero pages for large blocks without touching them.
    auto* p = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (p == nullptr) return false;
    data_ = std::unique_ptr<std::uint8_t, FreeDeleter>(p, FreeDeleter{});
    size_ = size;
    return true;
}

bool ByteBuffer::AllocateCopy(const std::uint8_t* from, std::size_t size) {
    if (!Allocate(size)) return false;
    // Fresh pages cost their first touch (and in a virtual machine often the
    // host's as well): the parts run side by side, each in pages of its own.
    std::uint8_t* to = data();
    const int parts = static_cast<int>(std::min<std::size_t>(threads::For(size, kHugeBufferSize), size));
    threads::RunParts(to, size, parts, [&](int, threads::Span bytes) {
        std::memcpy(to + bytes.begin, from + bytes.begin, bytes.Size());
    });
    return true;
}

bool ByteBuffer::Resize(std::size_t size) {
    if (size == size_) return true;
    if (size == 0) {
        Clear();
        return true;
    }
    // realloc moves a large block by remapping its pages, not by copying.
    auto* p = static_cast<std::uint8_t*>(std::realloc(data_.get(), size));
    if (p == nullptr) return false;
    (void)data_.release();
    data_.reset(p);
    if (size > size_) std::memset(p + size_, 0, size - size_);
    size_ = size;
    return true;
}

void ByteBuffer::Shrink(std::size_t size) {
    if (size >= size_) return;
    if (size == 0) {
        Clear();
        return;
    }
    std::size_t& mapped = data_.get_deleter().mapped;
    if (mapped != 0) {
        // Whole huge pages past the ones the bytes kept lie in.
        const std::size_t keep = (size + kHugePage - 1) / kHugePage * kHugePage;
        if (keep < mapped) {
            munmap(data_.get() + keep, mapped - keep);
            mapped = keep;
        }
    }
    // A block from calloc keeps its length: realloc could move the bytes.
    size_ = size;
}

void ByteBuffer::Clear() {
    data_.reset();
    size_ = 0;
}

DibImage::DibImage() = default;
DibImage::~DibImage() = default;
DibImage::DibImage(DibImage&&) noexcept = default;
DibImage& DibImage::operator=(DibImage&&) noexcept = default;

std::uint32_t DibImage::HeaderSize() const {
    return Header.empty() ? 0 : GetU32(Header.data());
}

std::int32_t DibImage::HeaderWidth() const {
    if (Header.empty()) return 0;
    return IsCoreHeader() ? GetU16(Header.data() + core::kWidth) : GetI32(Header.data() + info::kWidth);
}

std::int32_t DibImage::HeaderHeight() const {
    if (Header.empty()) return 0;
    return IsCoreHeader() ? GetU16(Header.data() + core::kHeight) : GetI32(Header.data() + info::kHeight);
}

std::uint16_t DibImage::Planes() const {
    if (Header.empty()) return 0;
    return GetU16(Header.data() + (IsCoreHeader() ? core::kPlanes : info::kPlanes));
}

std::uint16_t DibImage::BitsPerPixel() const {
    if (Header.empty()) return 0;
    return GetU16(Header.data() + (IsCoreHeader() ? core::kBitCount : info::kBitCount));
}

std::uint32_t DibImage::Compression() const {
    return (Header.empty() || IsCoreHeader()) ? 0 : GetU32(Header.data() + info::kCompression);
}

std::uint32_t DibImage::ColoursUsed() const {
    return (Header.empty() || IsCoreHeader()) ? 0 : GetU32(Header.data() + info::kColoursUsed);
}

std::uint32_t DibImage::ImageSizeField() const {
    return (Header.empty() || IsCoreHeader()) ? 0 : GetU32(Header.data() + info::kImageSize);
}

std::size_t DibImage::RowLength() const {
    const std::size_t bits = static_cast<std::size_t>(Width < 0 ? 0 : Width) * BitsPerPixel();
    return (bits + 31) / 32 * 4;
}

std::uint32_t DibImage::ColourRgb(std::int32_t i) const {
    const std::uint8_t* e = ColourTable.data() + static_cast<std::size_t>(i) * ColourEntrySize();
    return (static_cast<std::uint32_t>(e[2]) << 16) | (static_cast<std::uint32_t>(e[1]) << 8) | e[0];
}

}  // namespace tessoral
