// SPDX-License-Identifier: GPL-3.0-or-later
// Picking the reader by signature and the writer by extension.
#include "image/ImageFormats.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "image/ByteSink.h"
#include "image/ByteSource.h"
#include "image/CsvFormat.h"
#include "image/Raster.h"
#include "image/SafeWrite.h"
#include "image/StreamCodecs.h"

namespace tessoral {

const char* const kReadOnlyFormatText =
    "JPEG and PBM files are read only: save the image as BMP, PNG, TIFF, PGM or PPM.";

// Adjacent string literals join, so the first two lines form one entry: its text, a bar, its
// patterns. The extensions shown in brackets are only text; the patterns after the bar are what
// select files, so a change to one needs the same change to the other. Semicolons part the
// patterns of one entry, and the empty field at the end closes the list.
const char* const kOpenFilter =
    "Image Files (*.bmp *.png *.tif *.tiff *.jpg *.jpeg *.gif *.pbm *.pgm *.ppm *.pnm)|"
    "*.bmp;*.png;*.tif;*.tiff;*.jpg;*.jpeg;*.gif;*.pbm;*.pgm;*.ppm;*.pnm|"
    "Bitmap Files (*.bmp)|*.bmp|"
    "PNG Files (*.png)|*.png|"
    "TIFF Files (*.tif *.tiff)|*.tif;*.tiff|"
    "JPEG Files (*.jpg *.jpeg)|*.jpg;*.jpeg|"
    "GIF Files (*.gif)|*.gif|"
    "Netpbm Files (*.pbm *.pgm *.ppm *.pnm)|*.pbm;*.pgm;*.ppm;*.pnm|"
    "Pixel Values as Text (*.csv)|*.csv|"
    "All Files (*)|*||";

namespace {

// The most a file other than BMP may hold: more than the largest image the
// readers accept can need in any of these formats.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{4} << 30;


// Compares with a fixed set of ASCII characters, so the answer does not change with the locale as
// that of std::isspace can.
bool IsSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a byte above 127 can become where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives the text after the last dot of the last path component, in lower case and without the dot.
// "/a/scan.tar.PNG" gives "png". "/a.b/scan" gives an empty string because its last dot lies
// before the last slash, and so do "/a/.png" and "scan.".
std::string ExtensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    if (dot == (slash == std::string::npos ? 0 : slash + 1)) return {};  // ".name" is a name, not an extension
    return Lower(path.substr(dot + 1));
}

// Only picks the decoder; the result stays in `raster` until the caller commits it. The callers
// send Bmp to DibImage's own reader beforehand, so that case just leaves the switch and fails
// below.
bool Decode(FileFormat format, const std::uint8_t* data, std::size_t size, Raster& raster, std::string* reason) {
    switch (format) {
    case FileFormat::Png:
        return DecodePng(data, size, raster, reason);
    case FileFormat::Tiff:
        return DecodeTiff(data, size, raster, reason);
    case FileFormat::Jpeg:
        return DecodeJpeg(data, size, raster, reason);
    case FileFormat::Gif:
        return DecodeGif(data, size, raster, reason);
    case FileFormat::Netpbm:
        return DecodeNetpbm(data, size, raster, reason);
    case FileFormat::Csv:
        return DecodeCsv(data, size, raster, reason);
    case FileFormat::Bmp:
        break;
    }
    return FailWith(reason, "the format is not known");
}

// Reads the rest of `source` into `out`: a source of known size at once
// (refused before allocating when larger than the limit), a stream piece by
// piece as its bytes arrive, up to the limit.
bool ReadRest(ByteSource& source, std::uint64_t limit, ByteBuffer& out, std::string* reason) {
    // An empty optional means that the source cannot tell its length, which selects the growing
    // buffer further down.
    const std::optional<std::uint64_t> remaining = source.Remaining();
    if (remaining) {
        if (*remaining > limit) return FailWith(reason, "the file is too large");
        switch (ReadInto(source, *remaining, out)) {
        case FillResult::Done:
            return true;
        case FillResult::NoMemory:
            return FailWith(reason, "there is not enough memory for the image");
        case FillResult::Short:
            break;
        }
        // Reached only after a short fill. The source's error text tells a failed read from a file
        // that simply held fewer bytes than announced.
        return FailWith(reason, source.Error().empty() ? "the file ends early" : "cannot read the file: " + source.Error());
    }
    // `used` counts the bytes received, while out.size() is the room obtained so far; the two
    // agree again only after the final Resize.
    std::size_t used = 0;
    for (;;) {
        // Keeps at least 64 KiB free before each read, so Read is never asked for 0 bytes, whose
        // result of 0 would look like the end of the stream. The buffer starts at 1 MiB and
        // doubles: once more than 983,040 bytes are used, it grows to 2 MiB.
        if (out.size() - used < (std::size_t{1} << 16) &&
            !out.Resize(std::max<std::size_t>(out.size() * 2, std::size_t{1} << 20)))
            return FailWith(reason, "there is not enough memory for the image");
        const std::size_t got = source.Read(out.data() + used, out.size() - used);
        used += got;
        // Checked after the read because a stream's length is known only as it arrives; input of
        // exactly `limit` bytes still passes.
        if (used > limit) return FailWith(reason, "the file is too large");
        // A short read alone does not end the stream, since a pipe may deliver its data in pieces;
        // only a read of 0 bytes without an error does. The error is looked at first, so that a
        // broken read is not taken for a complete file.
        if (got == 0 || used < out.size()) {
            if (!source.Error().empty()) return FailWith(reason, "cannot read the file: " + source.Error());
            if (got == 0) break;
        }
    }
    // Cuts off the unused room, because the decoders take data.size() as the length of the file. A
    // stream of 300,000 bytes leaves a 1 MiB buffer that shrinks to 300,000 here.
    if (!out.Resize(used)) return FailWith(reason, "there is not enough memory for the image");
    return true;
}

}  // namespace

// Counts from the start of the input, whatever has been read already: at position 100 with 900
// bytes left the result is 1000. A source of unknown length gets the fixed figure
// kStreamInputBytes instead.
std::uint64_t InputBytesOf(const ByteSource& source) {
    const std::optional<std::uint64_t> remaining = source.Remaining();
    return remaining ? source.Position() + *remaining : kStreamInputBytes;
}

// Each test checks `size` before it touches the bytes, so short or empty input falls through to
// Bmp. That result therefore also means that nothing matched; a caller that needs a real BMP
// signature has to look for "BM" itself, as LoadImageFile does.
FileFormat FormatOfSignature(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return FileFormat::Png;
    // "II" marks little-endian and "MM" big-endian files, so the version number's two bytes swap
    // places. 42 is classic TIFF and 43 is BigTIFF.
    if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
                      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43))))
        return FileFormat::Tiff;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return FileFormat::Jpeg;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return FileFormat::Gif;
    // The third byte must be white space or the start of a comment, so text that merely begins
    // with "P5" is not claimed. P7 lies outside the range.
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' && (IsSpace(data[2]) || data[2] == '#'))
        return FileFormat::Netpbm;
    if (LooksLikeCsv(data, size)) return FileFormat::Csv;
    return FileFormat::Bmp;
}

// Hands the decoded image and what its reader told to the caller.
void Finish(Raster& raster, DibImage& image, FileFormat format, FileDetails* details) {
    // The format is stamped here for each reader that ends in Finish. The details are moved out
    // last, which leaves `raster` spent, so callers return straight afterwards.
    raster.details.format = format;
    raster.CommitTo(image);
    if (details != nullptr) *details = std::move(raster.details);
}

bool LoadImageMemory(DibImage& image, const std::uint8_t* data, std::size_t size, std::string* reason,
                     FileDetails* details) {
    const FileFormat format = FormatOfSignature(data, size);
    if (format == FileFormat::Bmp) {
        if (!image.LoadFromMemory(data, size, reason)) return false;
        // Resets what the caller's structure may still hold from an earlier file, such as TIFF
        // options or a note.
        if (details != nullptr) *details = FileDetails{};
        return true;
    }
    Raster raster;
    // The image is touched only in Finish, so a decoder that fails halfway leaves the old picture
    // in place.
    if (!Decode(format, data, size, raster, reason)) return false;
    Finish(raster, image, format, details);
    return true;
}

bool LoadImageSource(DibImage& image, ByteSource& source, std::string* reason, FileDetails* details) {
    std::uint8_t head[8] = {};
    // The bytes are peeked, not read, because the chosen reader starts again at the signature.
    // Eight bytes cover the longest fixed signature, that of PNG, and `got` keeps the zero padding
    // of a shorter input out of the test.
    const std::size_t got = source.Peek(head, sizeof head);
    const FileFormat format = FormatOfSignature(head, got);
    // A BMP file (or one of no other format) goes to the BMP reader, and a
    // PNG or netpbm file to its reader over the source: each reads only
    // what its headers ask for, straight into the image's pixels.
    if (format == FileFormat::Bmp) {
        if (!image.LoadFromSource(source, reason)) return false;
        if (details != nullptr) *details = FileDetails{};
        return true;
    }
    // A TIFF file that can be read at random is read strip by strip.
    if (format == FileFormat::Tiff && source.Remaining() && source.Position() == 0) {
        // At position 0 the remaining bytes are the whole file. The limit is applied here because
        // DecodeTiffSource is not given one.
        if (*source.Remaining() > kMaxFileBytes) return FailWith(reason, "the file is too large");
        Raster raster;
        if (!DecodeTiffSource(source, raster, reason)) return false;
        Finish(raster, image, format, details);
        return true;
    }
    Raster raster;
    if (format == FileFormat::Png || format == FileFormat::Netpbm) {
        const bool read = format == FileFormat::Png ? ReadPng(source, raster, reason) : ReadNetpbm(source, raster, reason);
        if (!read) return false;
        Finish(raster, image, format, details);
        return true;
    }
    // A stream of a JPEG or TIFF file is read as far as the file's structure
    // reaches; a file of known size is read whole.
    ByteBuffer data;
    const bool stream = !source.Remaining();
    // All three ways fill `data` under the same limit for Decode below. ReadRest serves GIF and
    // CSV from any source, and JPEG of known size; it also takes a TIFF of known size that does
    // not start at position 0, so that the buffer begins at the TIFF signature.
    const bool read = stream && format == FileFormat::Jpeg   ? ReadJpegStream(source, kMaxFileBytes, data, reason)
                      : stream && format == FileFormat::Tiff ? ReadTiffStream(source, kMaxFileBytes, data, reason)
                                                             : ReadRest(source, kMaxFileBytes, data, reason);
    if (!read) return false;
    if (!Decode(format, data.data(), data.size(), raster, reason)) return false;
    Finish(raster, image, format, details);
    return true;
}

bool LoadImageFile(DibImage& image, const std::string& path, std::string* reason, FileDetails* details) {
    std::string refusal;
    const std::unique_ptr<ByteSource> file = OpenRegularFile(path, refusal);
    if (!file) return FailWith(reason, refusal);
    if (ExtensionOf(path) == "csv") {
        // A file named .csv that no signature claims is read as levels, so
        // that its refusal says what is wrong with the text.
        std::uint8_t head[8] = {};
        const std::size_t got = file->Peek(head, sizeof head);
        // Content outranks the name: a PNG file called "x.csv" still goes to LoadImageSource, and
        // so does one that starts with "BM". Only the fallback answer without those two letters is
        // taken as text.
        if (FormatOfSignature(head, got) == FileFormat::Bmp && !(got >= 2 && head[0] == 'B' && head[1] == 'M')) {
            ByteBuffer data;
            if (!ReadRest(*file, kMaxFileBytes, data, reason)) return false;
            Raster raster;
            if (!DecodeCsv(data.data(), data.size(), raster, reason)) return false;
            raster.CommitTo(image);
            if (details != nullptr) *details = FileDetails{FileFormat::Csv, {}, {}};
            return true;
        }
    }
    return LoadImageSource(image, *file, reason, details);
}

// Works on the name alone and never looks at the file.
WriteFormat WriteFormatOfName(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    if (ext == "bmp" || ext == "dib") return WriteFormat::Bmp;
    if (ext == "png") return WriteFormat::Png;
    if (ext == "tif" || ext == "tiff") return WriteFormat::Tiff;
    if (ext == "pgm" || ext == "ppm" || ext == "pnm") return WriteFormat::Netpbm;
    if (ext == "csv") return WriteFormat::Csv;
    // These names get a value of their own so that writing to them is refused; as Unknown they
    // would be written as BMP under a misleading name.
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif" || ext == "pbm" || ext == "gif")
        return WriteFormat::ReadOnly;
    return WriteFormat::Unknown;
}

// "scan" becomes "scan.bmp" and "scan.v2" becomes "scan.v2.bmp". "scan.jpg" stays as it is, since
// ReadOnly is not Unknown, and the later write then refuses it.
std::string WithKnownExtension(const std::string& path) {
    return WriteFormatOfName(path) == WriteFormat::Unknown ? path + ".bmp" : path;
}

namespace {

bool CheckEncodable(const DibImage& image, std::string* reason) {
    if (!image.HasBitmap()) return FailWith(reason, "there is no image to write");
    const unsigned bits = image.BitsPerPixel();
    // The order matters: Width and Height are known to be positive before Height is cast to
    // size_t, where a negative value would turn into a huge one. The size test ensures that the
    // encoders find every row they will read.
    if ((bits != 1 && bits != 4 && bits != 8 && bits != 24) || image.Compression() != 0 || image.Width <= 0 ||
        image.Height <= 0 || image.Pixels.size() < image.RowLength() * static_cast<std::size_t>(image.Height))
        return FailWith(reason, "the image cannot be written in this format");
    return true;
}

}  // namespace

bool EncodeImage(const DibImage& image, WriteFormat format, std::vector<std::uint8_t>& out, std::string* reason) {
    if (!CheckEncodable(image, reason)) return false;
    try {
        switch (format) {
        case WriteFormat::Png:
            return EncodePng(image, out, reason);
        case WriteFormat::Tiff:
            return EncodeTiff(image, out, reason);
        case WriteFormat::Netpbm:
            return EncodeNetpbm(image, out, reason);
        case WriteFormat::Csv:
            return EncodeCsv(image, out, reason);
        case WriteFormat::ReadOnly:
            return FailWith(reason, kReadOnlyFormatText);
        // BMP has its own path through DibImage::WriteToFile, so both values end in the failure
        // below.
        case WriteFormat::Bmp:
        case WriteFormat::Unknown:
            break;
        }
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory to write the image");
    }
    return FailWith(reason, "the format is not written this way");
}

// BMP and unknown names go to WriteToFile, TIFF, PNG and netpbm are encoded into the open file,
// and the rest is encoded in memory first. `tiff` matters only for the TIFF branch.
bool WriteImageFile(const DibImage& image, const std::string& path, std::string* reason, const TiffOptions& tiff) {
    const WriteFormat format = WriteFormatOfName(path);
    if (format == WriteFormat::Bmp || format == WriteFormat::Unknown) return image.WriteToFile(path, reason);
    if (format == WriteFormat::Tiff) {
        // Written strip by strip straight into the file.
        if (!CheckEncodable(image, reason)) return false;
        std::string why;
        const bool written = WriteFileSafely(
            path,
            [&](int fd) {
                // Running out of memory becomes an ordinary failed write, with errno set to match.
                try {
                    return WriteTiff(image, fd, tiff, &why);
                } catch (const std::bad_alloc&) {
                    why = "there is not enough memory to write the image";
                    errno = ENOMEM;
                    return false;
                }
            },
            reason);
        // The encoder's own text, when there is one, replaces the reason WriteFileSafely gave, as
        // it is closer to the cause.
        if (!written && !why.empty() && reason != nullptr) *reason = why;
        return written;
    }
    if (format == WriteFormat::Png || format == WriteFormat::Netpbm) {
        if (!CheckEncodable(image, reason)) return false;
        // Encoded from the image's rows straight into the file being
        // written. A failure of the encoder itself (not of the file) is
        // reported as the encoder gives it.
        std::string failure;
        bool encoderFailed = false;
        SafeWriteOptions options;
        // Only netpbm gets a size in advance; the length of a PNG file is not known until its rows
        // are compressed.
        if (format == WriteFormat::Netpbm) options.sizeHint = NetpbmFileSize(image);
        const bool written = WriteFileSafely(
            path,
            [&](int fd) {
                DescriptorSink sink(fd);
                // Cleared at each start so that no text from an earlier run of the callback can
                // remain.
                failure.clear();
                const bool ok = format == WriteFormat::Png ? WritePng(image, sink, &failure)
                                                           : WriteNetpbm(image, sink, &failure);
                // Saved at once, before the string operations that follow could change errno.
                const int error = errno;
                // The encoder's message tells the two kinds of failure apart, so this prefix must
                // stay the same as the text used for failed writes. An encoder failure sets EIO,
                // since errno need not describe it; a failed write keeps its own errno.
                encoderFailed = !ok && failure.rfind("cannot write the file", 0) != 0;
                errno = encoderFailed ? EIO : error;
                return ok;
            },
            reason, options);
        if (!written && encoderFailed) return FailWith(reason, failure);
        return written;
    }
    // CSV and the read-only formats arrive here. Encoding comes before WriteFileSafely, so a
    // refused format or image never gets as far as the target.
    std::vector<std::uint8_t> bytes;
    if (!EncodeImage(image, format, bytes, reason)) return false;
    SafeWriteOptions options;
    options.sizeHint = bytes.size();
    return WriteFileSafely(
        path, [&bytes](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); }, reason, options);
}

bool HasIdentityGrayRamp(const DibImage& image) {
    // The count is checked first because ColourRgb needs an index below ColourCount.
    if (!image.HasBitmap() || image.BitsPerPixel() != 8 || image.ColourCount != 256) return false;
    for (std::int32_t i = 0; i < 256; ++i) {
        // Multiplying by 0x010101 repeats the level in all three channels: 128 gives 0x808080.
        if (image.ColourRgb(i) != static_cast<std::uint32_t>(i) * 0x010101u) return false;
    }
    return true;
}

bool IndicesAreNotLevels(const DibImage& image) {
    return Classify(image).GrayImage && !HasIdentityGrayRamp(image);
}

}  // namespace tessoral
