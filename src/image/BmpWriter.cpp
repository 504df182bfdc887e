// SPDX-License-Identifier: GPL-3.0-or-later
// Writing BMP files: the file header, then the block as held (information
// header, colour table, pixel rows), through WriteFileSafely, so that a
// failed save leaves the target as it was.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "image/ByteOrder.h"
#include "image/DibImage.h"
#include "image/SafeWrite.h"

namespace tessoral {
namespace {

// Saving starts with a check that there is a bitmap and that its total size fits the format, then
// puts out a fresh file header followed by the image's three blocks exactly as held. Both public
// methods share the check and the byte writer. They differ in the target: a path goes through
// WriteFileSafely, while a descriptor is written directly, so a failure there can leave part of
// the file behind.
bool Fail(std::string* reason, const std::string& text) {
    if (reason != nullptr) *reason = text;
    return false;
}

std::uint64_t FileSize(const DibImage& image) {
    return 14 + image.Header.size() + image.ColourTable.size() + image.Pixels.size();
}

bool CheckWritable(const DibImage& image, std::string* reason) {
    if (!image.HasBitmap()) return Fail(reason, "there is no image to write");
    // The size and offset fields hold 32 bits; this limit keeps both casts in WriteBytes from
    // losing bits.
    if (FileSize(image) > UINT32_MAX) return Fail(reason, "the image is too large for a BMP file");
    return true;
}

bool WriteBytes(const DibImage& image, int fd) {
    const std::uint64_t fileSize = FileSize(image);
    std::uint8_t fileHeader[14] = {'B', 'M'};
    PutU32(fileHeader + 2, static_cast<std::uint32_t>(fileSize));
    // Pixels follow the colour table directly: a 40-byte header with 256 four-byte colours gives
    // 14 + 40 + 1024 = 1078.
    PutU32(fileHeader + 10, static_cast<std::uint32_t>(14 + image.Header.size() + image.ColourTable.size()));
    return WriteAll(fd, fileHeader, sizeof fileHeader) && WriteAll(fd, image.Header.data(), image.Header.size()) &&
           WriteAll(fd, image.ColourTable.data(), image.ColourTable.size()) &&
           WriteAll(fd, image.Pixels.data(), image.Pixels.size());
}

}  // namespace

bool DibImage::WriteToFile(const std::string& path, std::string* reason) const {
    if (!CheckWritable(*this, reason)) return false;
    SafeWriteOptions options;
    options.sizeHint = FileSize(*this);
    return WriteFileSafely(path, [this](int fd) { return WriteBytes(*this, fd); }, reason, options);
}

bool DibImage::WriteToDescriptor(int fd, std::string* reason) const {
    if (!CheckWritable(*this, reason)) return false;
    if (!WriteBytes(*this, fd)) return Fail(reason, std::string("cannot write the file: ") + std::strerror(errno));
    return true;
}

}  // namespace tessoral
