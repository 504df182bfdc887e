#include "image/DibImage.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/ByteOrder.h"

namespace tessoral {

void ByteBuffer::FreeDeleter::operator()(std::uint8_t* p) const { std::free(p); }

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
    // calloc hands out fresh zero pages for large blocks without touching them.
    auto* p = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (p == nullptr) return false;
    data_.reset(p);
    size_ = size;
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

void ByteBuffer::Clear() {
    data_.reset();
    size_ = 0;
}

DibImage::DibImage() = default;
DibImage::~DibImage() = default;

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
