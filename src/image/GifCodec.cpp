// SPDX-License-Identifier: GPL-3.0-or-later
// GIF through giflib, read only: the first frame on the logical screen, as
// a palette image of 1, 4 or 8 bits with the frame's colours (its own table,
// else the file's). The screen outside the frame shows the frame's
// transparent colour when it has one, else colour 0, as Pillow shows a first
// frame; the frames after the first are not decoded.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "image/Raster.h"

namespace tessoral {
namespace {

struct GifInput {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
};

int OnRead(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    if (n <= 0) return 0;
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, take);
    in->pos += take;
    return static_cast<int>(take);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::string Problem(int error) {
    const char* text = GifErrorString(error);
    return std::string("GIF: ") + (text != nullptr ? text : "the file cannot be read");
}

}  // namespace

bool DecodeGif(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    GifInput input{data, size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, OnRead, &error));
    if (!gif) return FailWith(reason, Problem(error));
    const std::int64_t width = gif->SWidth, height = gif->SHeight;
    if (width <= 0 || height <= 0) return FailWith(reason, "the width or height is 0");
    if (width > kMaxDimension || height > kMaxDimension)
        return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));
    // Up to the first image, passing over the extensions before it; a
    // graphic control block may name the frame's transparent colour.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return FailWith(reason, Problem(gif->Error));
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type == TERMINATE_RECORD_TYPE) return FailWith(reason, "GIF: the file holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return FailWith(reason, Problem(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                transparent = (block[1] & 1) != 0 ? block[4] : -1;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return FailWith(reason, Problem(gif->Error));
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return FailWith(reason, Problem(gif->Error));
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr || map->ColorCount <= 0 || map->Colors == nullptr)
        return FailWith(reason, "GIF: the image has no colour table");
    const std::int64_t frameWidth = frame.Width, frameHeight = frame.Height;
    if (frameWidth <= 0 || frameHeight <= 0) return FailWith(reason, "GIF: the frame is empty");
    const int count = std::min(map->ColorCount, 256);
    const unsigned bits = count <= 2 ? 1 : count <= 16 ? 4 : 8;
    // The frame's own pixels are decoded even where they fall outside the
    // screen: they count against the file's size as held pixels do.
    const std::uint64_t working = static_cast<std::uint64_t>(frameWidth) * frameHeight + 2 * static_cast<std::uint64_t>(std::max(frameWidth, width));
    if (!FitsClaimLimit(width, height, bits, working, size, reason)) return false;
    if (!out.Start(width, height, SampleKind::Index, bits, size, reason)) return false;
    std::vector<std::array<std::uint8_t, 3>> colours(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) colours[static_cast<std::size_t>(i)] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    out.SetPalette(colours);
    const int background = transparent >= 0 && transparent < count ? transparent : 0;

    std::vector<GifPixelType> line, row;
    try {
        line.resize(static_cast<std::size_t>(frameWidth));
        row.assign(static_cast<std::size_t>(width), static_cast<GifPixelType>(background));
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    // Rows the frame does not cover show the background.
    for (std::int64_t y = 0; y < height; ++y)
        if (y < frame.Top || y >= frame.Top + frameHeight) out.PutRow(y, row.data());
    auto place = [&](std::int64_t frameRow) {
        const std::int64_t y = frame.Top + frameRow;
        if (y < 0 || y >= height) return;
        std::fill(row.begin(), row.end(), static_cast<GifPixelType>(background));
        for (std::int64_t x = 0; x < frameWidth; ++x) {
            const std::int64_t at = frame.Left + x;
            if (at < 0 || at >= width) continue;
            const GifPixelType v = line[static_cast<std::size_t>(x)];
            row[static_cast<std::size_t>(at)] = v < count ? v : static_cast<GifPixelType>(background);
        }
        out.PutRow(y, row.data());
    };
    auto readLine = [&]() { return DGifGetLine(gif.get(), line.data(), static_cast<int>(frameWidth)) != GIF_ERROR; };
    if (frame.Interlace) {
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (std::int64_t r = kStart[pass]; r < frameHeight; r += kStep[pass]) {
                if (!readLine()) return FailWith(reason, Problem(gif->Error));
                place(r);
            }
    } else {
        for (std::int64_t r = 0; r < frameHeight; ++r) {
            if (!readLine()) return FailWith(reason, Problem(gif->Error));
            place(r);
        }
    }
    return true;
}

}  // namespace tessoral
