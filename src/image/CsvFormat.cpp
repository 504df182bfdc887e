// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel values as comma-separated text.
#include "image/CsvFormat.h"

#include <array>
#include <cstring>
#include <new>

#include "image/ImageFormats.h"

namespace tessoral {

namespace {

// Turns comma-separated text into an 8-bit gray raster, and an image back into such text.
// DecodeCsv makes one pass over the bytes and gathers the values of all rows in a single vector;
// the raster is started only after the whole text has been accepted, because its height is not
// known before, so text refused while parsing leaves `out` untouched. EncodeCsv works row by row,
// taking palette indices through a table of levels and 24-bit pixels through Luma.
bool IsBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(std::uint8_t c) { return c == '\n' || c == '\r'; }

// The size is tested first, so input shorter than the mark is not read past its end.
std::size_t SkipMark(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
}

// A value as the message shows it: the field's text, cut short when long.
std::string Quoted(const std::uint8_t* first, const std::uint8_t* last) {
    std::string text(reinterpret_cast<const char*>(first), static_cast<std::size_t>(last - first));
    if (text.size() > 20) text.replace(20, std::string::npos, "...");
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return "'" + text + "'";
}

// The luma of a colour, round((299 R + 587 G + 114 B) / 1000), as Convert
// to Gray gives it.
std::uint8_t Luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // The weights add up to 1000, so a gray keeps its level and the result fits a byte; the 500
    // rounds to nearest: pure red gives (76245 + 500) / 1000 = 76.
    return static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

}  // namespace

bool LooksLikeCsv(const std::uint8_t* data, std::size_t size) {
    std::size_t at = SkipMark(data, size);
    while (at < size && IsBlank(data[at])) ++at;
    return at < size && data[at] >= '0' && data[at] <= '9';
}

bool DecodeCsv(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    std::vector<std::uint8_t> values;
    std::size_t width = 0, rows = 0;
    const std::uint8_t* p = data + SkipMark(data, size);
    const std::uint8_t* end = data + size;
    try {
        while (p < end) {
            // One line: fields up to its end.
            const std::uint8_t* lineStart = p;
            const std::uint8_t* lineEnd = p;
            while (lineEnd < end && !IsLineEnd(*lineEnd)) ++lineEnd;
            const std::uint8_t* next = lineEnd;
            // "\r\n", a lone '\r' and a lone '\n' each end one line; "\n\r" ends two, the second
            // of them empty.
            if (next < end && *next == '\r') ++next;
            if (next < end && *next == '\n' && (next == lineEnd || next[-1] == '\r')) ++next;
            bool blank = true;
            for (const std::uint8_t* q = lineStart; q < lineEnd; ++q) blank = blank && IsBlank(*q);
            if (blank) {
                // Blank lines may end the file, nothing else.
                const std::uint8_t* q = next;
                while (q < end && (IsBlank(*q) || IsLineEnd(*q))) ++q;
                if (q == end) break;
                // Each line accepted so far added one row, so rows + 1 is the number of this line
                // in the file.
                return FailWith(reason, "line " + std::to_string(rows + 1) + " is empty");
            }
            if (rows == static_cast<std::size_t>(kMaxDimension))
                return FailWith(reason, "the file has more than " + std::to_string(kMaxDimension) + " lines");
            std::size_t column = 0;
            const std::uint8_t* field = lineStart;
            for (;;) {
                const std::uint8_t* fieldEnd = field;
                while (fieldEnd < lineEnd && *fieldEnd != ',') ++fieldEnd;
                const std::uint8_t* a = field;
                const std::uint8_t* b = fieldEnd;
                while (a < b && IsBlank(*a)) ++a;
                while (b > a && IsBlank(b[-1])) --b;
                ++column;
                const std::string where = "line " + std::to_string(rows + 1) + ", value " + std::to_string(column);
                // A comma at the end of a line lands here too: after "1,2," the loop goes round
                // once more with an empty field, and value 3 is missing.
                if (a == b) return FailWith(reason, where + " is missing");
                // Digits alone; leading zeros allowed ("007" is 7).
                bool number = true;
                for (const std::uint8_t* q = a; q < b; ++q) number = number && *q >= '0' && *q <= '9';
                // Stops before the last digit, so "000" still leaves one "0" to read.
                const std::uint8_t* significant = a;
                while (significant + 1 < b && *significant == '0') ++significant;
                unsigned v = 0;
                // At most three significant digits go on, which keeps v to 999 and clear of
                // overflow: "0255" passes as 255, "1000" fails on its length and "256" on its
                // value.
                number = number && b - significant <= 3;
                for (const std::uint8_t* q = significant; number && q < b; ++q) v = v * 10 + (*q - '0');
                if (!number || v > 255)
                    return FailWith(reason, where + ": " + Quoted(a, b) + " is not a whole number from 0 to 255");
                // Both length checks come before the value is stored, so an overlong line is
                // refused at its first surplus value instead of filling memory.
                if (rows == 0 && column > static_cast<std::size_t>(kMaxDimension))
                    return FailWith(reason, "line 1 has more than " + std::to_string(kMaxDimension) + " values");
                if (rows > 0 && column > width)
                    return FailWith(reason, "line " + std::to_string(rows + 1) + " has more values than line 1 (" +
                                                std::to_string(width) + ")");
                values.push_back(static_cast<std::uint8_t>(v));
                if (fieldEnd == lineEnd) break;
                field = fieldEnd + 1;
            }
            if (rows == 0) width = column;
            // Only a line that is too short gets this far; one that is too long was refused inside
            // the loop.
            if (column != width)
                return FailWith(reason, "line " + std::to_string(rows + 1) + " has " + std::to_string(column) +
                                            " values where line 1 has " + std::to_string(width));
            ++rows;
            p = next;
        }
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    if (rows == 0) return FailWith(reason, "the file holds no values");
    if (!out.Start(static_cast<std::int64_t>(width), static_cast<std::int64_t>(rows), SampleKind::Gray, 8, size,
                   reason))
        return false;
    // The values lie without padding between rows, so row y starts at y * width.
    for (std::size_t y = 0; y < rows; ++y) out.PutRow(static_cast<std::int64_t>(y), values.data() + y * width);
    return true;
}

bool EncodeCsv(const DibImage& image, std::vector<std::uint8_t>& out, std::string* reason) {
    (void)reason;
    const auto width = static_cast<std::size_t>(image.Width);
    const unsigned bits = image.BitsPerPixel();
    const bool levels = HasIdentityGrayRamp(image);
    // The level of every index of a palette image.
    std::array<std::uint8_t, 256> level{};
    if (bits <= 8) {
        // ColourRgb does not check its index, hence the stop at ColourCount; indices past it keep
        // level 0.
        for (std::int32_t i = 0; i < 256 && i < image.ColourCount; ++i) {
            const std::uint32_t c = image.ColourRgb(i);
            level[static_cast<std::size_t>(i)] = levels ? static_cast<std::uint8_t>(i)
                                                        : Luma(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
        }
    }
    std::vector<std::uint8_t> samples(width * (bits == 24 ? 3 : 1));
    out.clear();
    // A value takes at most three digits and one comma or line end, so four bytes each hold the
    // whole text without regrowing.
    out.reserve(width * static_cast<std::size_t>(image.Height) * 4);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        GetRow(image, y, samples.data());
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned v = bits == 24 ? Luma(samples[3 * x], samples[3 * x + 1], samples[3 * x + 2])
                                          : level[samples[x]];
            if (x > 0) out.push_back(',');
            // Digits are written without leading zeros: 7 gives "7", while 105 keeps its inner
            // zero because the tens are tested on v as a whole.
            if (v >= 100) out.push_back(static_cast<std::uint8_t>('0' + v / 100));
            if (v >= 10) out.push_back(static_cast<std::uint8_t>('0' + v / 10 % 10));
            out.push_back(static_cast<std::uint8_t>('0' + v % 10));
        }
        out.push_back('\n');
    }
    return true;
}

}  // namespace tessoral
