// SPDX-License-Identifier: GPL-3.0-or-later
// The one image the program works on: a device-independent bitmap exactly as a
// BMP file holds it (information header, colour table, pixel rows) with its
// colour count, width and height. The operations are plain functions that
// take the image and their parameters (ops/, transforms/). Plain C++, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessoral {

class ByteSource;

// An owning byte buffer that can be obtained without zero-filling large
// images twice and that reports allocation failure instead of throwing.
// Buffers of kHugeBufferSize and more are their own anonymous mappings,
// aligned to 2 MiB and advised for huge pages.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    // Returns false (and leaves the buffer empty) when memory runs out.
    // The new bytes are zero.
    bool Allocate(std::size_t size);
    // Allocate(size) holding a copy of the `size` bytes at `from`. A large
    // copy is split over threads, each filling its own pages.
    bool AllocateCopy(const std::uint8_t* from, std::size_t size);
    // Changes the size, keeping the bytes that remain; new bytes are zero.
    // Returns false (and leaves the buffer as it was) when memory runs out.
    bool Resize(std::size_t size);
    // Keeps the first `size` bytes (no more than size()) and gives the
    // memory past them back where it can, without moving the bytes kept.
    void Shrink(std::size_t size);
    void Clear();

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    static constexpr std::size_t kHugeBufferSize = std::size_t{8} << 20;

private:
    // Frees a block from calloc, or unmaps `mapped` bytes when not 0.
    struct FreeDeleter {
        FreeDeleter() : mapped(0) {}
        explicit FreeDeleter(std::size_t length) : mapped(length) {}
        void operator()(std::uint8_t* p) const;
        std::size_t mapped;
    };
    std::unique_ptr<std::uint8_t, FreeDeleter> data_;
    std::size_t size_ = 0;
};

// Header sizes the reader accepts. The 108- and 124-byte headers are read
// like 40, their extra fields kept and written back as read.
inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kV4HeaderSize = 108;
inline constexpr std::uint32_t kV5HeaderSize = 124;
// Largest width or height accepted.
inline constexpr std::int32_t kMaxDimension = 32767;

class DibImage {
public:
    DibImage();
    ~DibImage();
    DibImage(const DibImage&) = delete;
    DibImage& operator=(const DibImage&) = delete;
    // Moving hands over the pixels; nothing is copied.
    DibImage(DibImage&&) noexcept;
    DibImage& operator=(DibImage&&) noexcept;

    // ---- Bitmap part, in the order it is written to a file ----
    std::vector<std::uint8_t> Header;       // 12, 40, 108 or 124 bytes as held
    std::vector<std::uint8_t> ColourTable;  // ColourCount entries of 3 or 4 bytes
    ByteBuffer Pixels;                      // bottom row first, rows of RowLength() bytes
    std::int32_t ColourCount = 0;

    // ---- Own fields ----
    std::int16_t Width = 0;
    std::int16_t Height = 0;

    // ---- Reading and writing (BmpReader.cpp, BmpWriter.cpp) ----
    // On failure the image is left exactly as it was and, when `reason` is
    // given, it receives a short explanation ("pixel data ends early").
    // Only a regular file is read: a folder, named pipe or device is refused
    // at once, without waiting for a writer or reading a byte.
    bool LoadFromFile(const std::string& path, std::string* reason = nullptr);
    // The same reading over the bytes of a file held in memory.
    bool LoadFromMemory(const std::uint8_t* data, std::size_t size, std::string* reason = nullptr);
    // The same reading from any byte source (a stream, standard input); only
    // the bytes the headers ask for are read.
    bool LoadFromSource(ByteSource& source, std::string* reason = nullptr);
    // Writes the BMP file with WriteFileSafely (SafeWrite.h): on failure, and
    // when the write is interrupted, the target is left as it was.
    bool WriteToFile(const std::string& path, std::string* reason = nullptr) const;
    // The same bytes written to an open descriptor from its current offset
    // (a pipe, standard output), with no safeguard of its own.
    bool WriteToDescriptor(int fd, std::string* reason = nullptr) const;

    // ---- Header access ----
    bool HasBitmap() const { return !Header.empty(); }
    bool IsCoreHeader() const { return Header.size() == kCoreHeaderSize; }
    std::uint32_t HeaderSize() const;
    std::int32_t HeaderWidth() const;
    std::int32_t HeaderHeight() const;
    std::uint16_t Planes() const;
    std::uint16_t BitsPerPixel() const;
    std::uint32_t Compression() const;   // 0 for a core header
    std::uint32_t ColoursUsed() const;   // 0 for a core header
    std::uint32_t ImageSizeField() const;  // 0 for a core header
    // Bytes of one stored row: ((Width * bits + 31) / 32) * 4.
    std::size_t RowLength() const;
    // Bytes per colour-table entry: 3 after a core header, else 4.
    std::size_t ColourEntrySize() const { return IsCoreHeader() ? 3 : 4; }
    // Colour-table entry i as 0xRRGGBB; i must be below ColourCount.
    std::uint32_t ColourRgb(std::int32_t i) const;
};

// The figures Open derives from a newly read image. A pure function of the
// image, shared by the program and the command-line tool.
struct ImageClass {
    std::int16_t ImageWidth = 0;
    std::int16_t ImageHeight = 0;
    std::uint8_t MaxLevel = 0;
    std::int32_t PixelCount = 0;
    bool GrayImage = false;
    bool Square256 = false;

    bool operator==(const ImageClass&) const = default;
};
ImageClass Classify(const DibImage& image);

// The Image Statistics text: five lines, no trailing newline.
std::string StatisticsText(const DibImage& image);

}  // namespace tessoral
