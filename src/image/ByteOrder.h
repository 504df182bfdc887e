// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian field access for BMP headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessoral {

inline std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t GetI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(GetU32(p));
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The 14-byte file header: its size and its fields' offsets.
namespace bmpfile {
inline constexpr std::size_t kSize = 14;
inline constexpr int kSignature = 0, kFileSize = 2, kDataOffset = 10;
inline constexpr std::uint16_t kSignatureBM = 0x4D42;  // "BM"
}

// The compression field's codes.
inline constexpr std::uint32_t kCompressionNone = 0, kCompressionRle8 = 1, kCompressionRle4 = 2;

// Offsets in the 40-byte information header (and its longer versions).
namespace info {
inline constexpr int kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14,
                     kCompression = 16, kImageSize = 20, kColoursUsed = 32;
}
// Offsets in the 12-byte core header.
namespace core {
inline constexpr int kSize = 0, kWidth = 4, kHeight = 6, kPlanes = 8, kBitCount = 10;
}

// The colour-space fields of the 124-byte header, and their codes.
namespace v5 {
inline constexpr int kCsType = 56, kProfileData = 112, kProfileSize = 116;
inline constexpr std::uint32_t kSRgb = 0x73524742;             // 'sRGB'
inline constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
inline constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
}

}  // namespace tessoral
