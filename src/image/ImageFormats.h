// SPDX-License-Identifier: GPL-3.0-or-later
// The image formats beside BMP. Reading picks the format from the file's
// signature (PNG, TIFF, JPEG, GIF, netpbm, comma-separated levels starting
// with a digit; everything else goes to the BMP reader, except that a file
// named .csv is read as levels); writing picks it from the name's
// extension. Every reader lands
// in DibImage as the program holds images: 8-bit gray with the identity gray
// ramp, palette images at 1, 4 or 8 bits with their colours, colour at 24
// bits; 16-bit samples are scaled to 8 bits with rounding, alpha is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/DibImage.h"

namespace tessoral {

enum class FileFormat { Bmp, Png, Tiff, Jpeg, Netpbm, Csv, Gif };

// How a TIFF file is written: its Compression and Predictor tags (libtiff's
// COMPRESSION_* and PREDICTOR_* values). Compression 0 asks for what a new
// file gets: deflate with the horizontal predictor.
struct TiffOptions {
    std::uint16_t compression = 0;
    std::uint16_t predictor = 0;
};

// What a reader tells beside the image it read. DibImage holds the bitmap
// alone; the document keeps these next to it.
struct FileDetails {
    FileFormat format = FileFormat::Bmp;
    // A TIFF file's compression and predictor, which a save of the image
    // keeps (compression 0 for a file of another format).
    TiffOptions tiff;
    // A conversion the reader made that changes what the levels mean, for
    // the window title ("levels scaled from -3.5 to 12"); empty for none.
    std::string note;
};

// The format a file's first bytes announce; Bmp for anything else.
FileFormat FormatOfSignature(const std::uint8_t* data, std::size_t size);

// Reads the image file at `path` into `image`. On failure the image is left
// exactly as it was and `reason` (when given) says why.
// `details`, when given, receives what the reader tells beside the image.
bool LoadImageFile(DibImage& image, const std::string& path, std::string* reason = nullptr,
                   FileDetails* details = nullptr);
bool LoadImageMemory(DibImage& image, const std::uint8_t* data, std::size_t size, std::string* reason = nullptr,
                     FileDetails* details = nullptr);
// The same from any byte source (standard input, a pipe): a BMP file is read
// as far as its headers ask, a file of another format to its end.
bool LoadImageSource(DibImage& image, ByteSource& source, std::string* reason = nullptr,
                     FileDetails* details = nullptr);

// What a file name's extension (in any case) asks for when writing.
enum class WriteFormat {
    Bmp,       // .bmp, .dib
    Png,       // .png
    Tiff,      // .tif, .tiff
    Netpbm,    // .pgm, .ppm, .pnm: PGM for identity-ramp images, PPM otherwise
    Csv,       // .csv: the gray levels as text, one image row per line
    ReadOnly,  // .jpg, .jpeg, .jpe, .jfif, .pbm, .gif: read, never written
    Unknown,   // no extension, or one of no format above
};
WriteFormat WriteFormatOfName(const std::string& path);
// `path` itself when its extension names a format, else `path` + ".bmp".
std::string WithKnownExtension(const std::string& path);
// The reason a read-only format is not written, for messages.
extern const char* const kReadOnlyFormatText;

// Writes `image` in the format of the name's extension (BMP exactly as
// WriteToFile when it has none). On failure the file on disk is left as it
// was and `reason` says why. A TIFF file is written with `tiff`.
bool WriteImageFile(const DibImage& image, const std::string& path, std::string* reason = nullptr,
                    const TiffOptions& tiff = {});
// The bytes of `image` in `format` (Png, Tiff or Netpbm).
bool EncodeImage(const DibImage& image, WriteFormat format, std::vector<std::uint8_t>& out,
                 std::string* reason = nullptr);

// An 8-bit image with exactly 256 colours whose entry i is (i, i, i): its
// indices are its gray levels.
bool HasIdentityGrayRamp(const DibImage& image);
// An 8-bit, 256-colour image (the operations are offered) whose colour table
// is not the identity gray ramp: the operations then work on indices that
// are not the levels shown.
bool IndicesAreNotLevels(const DibImage& image);

// The open dialog's filters, "Text|pattern|...||": every readable format
// first, then BMP alone and each other format.
extern const char* const kOpenFilter;

}  // namespace tessoral
