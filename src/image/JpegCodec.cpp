// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG through libjpeg-turbo, read only, decoded straight into the held
// rows. Gray files land as 8-bit gray, everything else as 24-bit colour:
// libjpeg converts YCbCr and RGB, and gives CMYK for CMYK and YCCK files,
// which are shown as Pillow shows them (inverted ink, as Adobe stores it). A progressive file may have at most
// kMaxScans scans, so that a decode takes time in proportion to its pixels.
// libjpeg reports errors by a long jump back to the function that armed it,
// so the C++ objects live in the state, made before the jump point.
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <new>

#include "image/Raster.h"

namespace tessoral {
namespace {

// More scans than any encoder writes (a progressive colour file has about
// ten); every scan costs a pass over the image's blocks.
constexpr int kMaxScans = 100;

struct JpegRead {
    jpeg_decompress_struct info{};
    jpeg_progress_mgr progress{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;

    ~JpegRead() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

void OnError(j_common_ptr common) {
    auto* state = static_cast<JpegRead*>(common->client_data);
    (*common->err->format_message)(common, state->message);
    std::longjmp(state->jump, 1);
}

void OnProgress(j_common_ptr common) {
    auto* state = static_cast<JpegRead*>(common->client_data);
    if (state->info.input_scan_number <= kMaxScans) return;
    std::snprintf(state->message, sizeof state->message, "the file has more than %d scans", kMaxScans);
    std::longjmp(state->jump, 1);
}

// The colour shown for CMYK ink: (255 - k) * (255 - c) / 255, rounded as
// Pillow rounds it.
std::uint8_t Unink(unsigned c, unsigned k) {
    const unsigned nk = 255 - k;
    const unsigned t = c * nk + 128;
    return static_cast<std::uint8_t>(nk - (((t >> 8) + t) >> 8));
}

// Warnings pass, except a file that ends early: libjpeg would fill the
// rest of the image with gray, and a short file is refused as for BMP.
void OnMessage(j_common_ptr common, int level) {
    if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) OnError(common);
}

bool ReadHeader(JpegRead& s, const std::uint8_t* data, std::size_t size) {
    if (setjmp(s.jump)) return false;
    jpeg_create_decompress(&s.info);
    s.created = true;
    // Set after creation, which clears the structure.
    s.progress.progress_monitor = OnProgress;
    s.info.progress = &s.progress;
    // The most libjpeg may allocate for its own working storage.
    s.info.mem->max_memory_to_use = 512L << 20;
    jpeg_mem_src(&s.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&s.info, TRUE);
    const bool ink = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
    s.info.out_color_space = s.info.num_components == 1 ? JCS_GRAYSCALE : ink ? JCS_CMYK : JCS_EXT_BGR;
    return true;
}

bool Start(JpegRead& s) {
    if (setjmp(s.jump)) return false;
    jpeg_start_decompress(&s.info);
    return true;
}

bool ReadRow(JpegRead& s, JSAMPROW row) {
    if (setjmp(s.jump)) return false;
    return jpeg_read_scanlines(&s.info, &row, 1) == 1;
}

}  // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Raster& out, std::string* reason) {
    JpegRead s;
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = OnError;
    s.errors.emit_message = OnMessage;
    s.info.client_data = &s;

    if (!ReadHeader(s, data, size)) return FailWith(reason, std::string("JPEG: ") + s.message);
    const std::int64_t width = s.info.image_width, height = s.info.image_height;
    if (width <= 0 || height <= 0) return FailWith(reason, "the width or height is 0");
    if (width > kMaxDimension || height > kMaxDimension)
        return FailWith(reason, "the width or height is larger than " + std::to_string(kMaxDimension));
    // Huffman coding spends at least one bit on every 8 x 8 block of every
    // component; a file with fewer bits than blocks claims more than it holds.
    std::uint64_t blocks = 0, storedBlocks = 0;
    for (int c = 0; c < s.info.num_components; ++c) {
        const jpeg_component_info& comp = s.info.comp_info[c];
        const std::uint64_t w = (static_cast<std::uint64_t>(width) * comp.h_samp_factor + 8 * s.info.max_h_samp_factor - 1) /
                                (8 * s.info.max_h_samp_factor);
        const std::uint64_t h = (static_cast<std::uint64_t>(height) * comp.v_samp_factor + 8 * s.info.max_v_samp_factor - 1) /
                                (8 * s.info.max_v_samp_factor);
        blocks += w * h;
        const std::uint64_t hs = static_cast<std::uint64_t>(std::max(comp.h_samp_factor, 1));
        const std::uint64_t vs = static_cast<std::uint64_t>(std::max(comp.v_samp_factor, 1));
        storedBlocks += (w + hs - 1) / hs * hs * ((h + vs - 1) / vs * vs);
    }
    if (blocks > static_cast<std::uint64_t>(size) * 8)
        return FailWith(reason, "the file is far too small for the " + std::to_string(width) + " x " +
                                    std::to_string(height) + " image it claims");
    const bool gray = s.info.out_color_space == JCS_GRAYSCALE;
    const bool ink = s.info.out_color_space == JCS_CMYK;
    // libjpeg's own rows of samples, the ink row, and for a file of several
    // scans the coefficients of the whole image (64 of 2 bytes a block).
    const std::uint64_t components = static_cast<std::uint64_t>(std::max(s.info.num_components, 1));
    std::uint64_t working = 2 * 16 * static_cast<std::uint64_t>(width) * components + (ink ? 4 * static_cast<std::uint64_t>(width) : 0);
    if (s.info.progressive_mode || s.info.comps_in_scan < s.info.num_components) working += storedBlocks * 128;
    if (!FitsClaimLimit(width, height, gray ? 8 : 24, working, size, reason)) return false;
    if (!out.Start(width, height, gray ? SampleKind::Gray : SampleKind::Rgb, 8, size, reason)) return false;
    if (!Start(s)) return FailWith(reason, std::string("JPEG: ") + s.message);
    if (s.info.output_components != (gray ? 1 : ink ? 4 : 3) || s.info.output_width != width ||
        s.info.output_height != height)
        return FailWith(reason, "JPEG: the decoded image does not have the size of its header");
    std::vector<std::uint8_t> inks;
    try {
        if (ink) inks.resize(static_cast<std::size_t>(width) * 4);
    } catch (const std::bad_alloc&) {
        return FailWith(reason, "there is not enough memory for the image");
    }
    // CMYK in a JPEG file is stored inverted, the way Adobe's writers store
    // it; Pillow and ImageMagick read every CMYK file so, marker or not.
    const unsigned invert = ink ? 255 : 0;
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = out.Row(y);
        if (!ReadRow(s, ink ? inks.data() : row))
            return FailWith(reason, std::string("JPEG: ") + (s.message[0] != '\0' ? s.message : "the image data ends early"));
        if (!ink) continue;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint8_t* p = inks.data() + x * 4;
            const unsigned k = p[3] ^ invert;
            row[x * 3] = Unink(p[2] ^ invert, k);
            row[x * 3 + 1] = Unink(p[1] ^ invert, k);
            row[x * 3 + 2] = Unink(p[0] ^ invert, k);
        }
    }
    return true;
}

}  // namespace tessoral
