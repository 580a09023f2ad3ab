/*
 * Compresses each block of a BlockSurface into 16 BC3 bytes. for_each_block passes in each block's
 * 16 RGBA texels and its output position. The alpha half goes into the first eight bytes and the
 * colour half into the next eight. Each half takes its endpoints from the per-channel minimum and
 * maximum, then gives every texel the nearest palette entry.
 */
#include "surface_blocks.hpp"
#include "tarvo/texcomp.hpp"

#include <algorithm>

namespace tarvo::texcomp {
namespace {

int to_565(const int* rgb) {
    // Rounds each channel to the nearest 5- or 6-bit code; red 200 gives (6200 + 127) / 255 = 24.
    return ((rgb[0] * 31 + 127) / 255) << 11 | ((rgb[1] * 63 + 127) / 255) << 5 | ((rgb[2] * 31 + 127) / 255);
}

void expand_565(int packed, int* rgb) {
    const int r = (packed >> 11) & 31, g = (packed >> 5) & 63, b = packed & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

void encode_alpha(const uint8_t* texels, uint8_t* out) {
    int lo = 255, hi = 0;
    for (int t = 0; t < 16; ++t) {
        lo = std::min<int>(lo, texels[4 * t + 3]);
        hi = std::max<int>(hi, texels[4 * t + 3]);
    }
    // The maximum is written first, so whenever hi > lo the decoder builds the same eight-entry
    // palette as the one below.
    out[0] = static_cast<uint8_t>(hi);
    out[1] = static_cast<uint8_t>(lo);
    int palette[8] = {hi, lo};
    for (int i = 1; i < 7; ++i) palette[i + 1] = ((7 - i) * hi + i * lo + 3) / 7;
    uint64_t bits = 0;
    for (int t = 0; t < 16; ++t) {
        int best = 0, best_error = 1 << 30;
        // With hi equal to lo, every texel has that alpha and the decoder takes its other palette
        // branch. Only entry 0, which is a0 itself, is therefore considered.
        for (int i = 0; i < (hi > lo ? 8 : 1); ++i) {
            const int d = std::abs(palette[i] - texels[4 * t + 3]);
            if (d < best_error) best_error = d, best = i;
        }
        bits |= static_cast<uint64_t>(best) << (3 * t);
    }
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void encode_colour(const uint8_t* texels, uint8_t* out) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int t = 0; t < 16; ++t) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min<int>(lo[c], texels[4 * t + c]);
            hi[c] = std::max<int>(hi[c], texels[4 * t + c]);
        }
    }
    int c0 = to_565(hi), c1 = to_565(lo);
    if (c0 < c1) std::swap(c0, c1);
    int palette[4][3];
    expand_565(c0, palette[0]);
    expand_565(c1, palette[1]);
    for (int c = 0; c < 3; ++c) {
        palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
        palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
    }
    uint32_t bits = 0;
    // When both endpoints quantise to the same code, the search is skipped and every index stays
    // 0.
    for (int t = 0; t < 16 && c0 != c1; ++t) {
        int best = 0, best_error = 1 << 30;
        for (int i = 0; i < 4; ++i) {
            int error = 0;
            for (int c = 0; c < 3; ++c) error += (palette[i][c] - texels[4 * t + c]) * (palette[i][c] - texels[4 * t + c]);
            // Strict comparison keeps the lowest index among equal squared errors.
            if (error < best_error) best_error = error, best = i;
        }
        bits |= static_cast<uint32_t>(best) << (2 * t);
    }
    // Endpoints are stored little-endian, as the decoder reads them.
    out[0] = static_cast<uint8_t>(c0);
    out[1] = static_cast<uint8_t>(c0 >> 8);
    out[2] = static_cast<uint8_t>(c1);
    out[3] = static_cast<uint8_t>(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

void compress_bc3_blocks(const BlockSurface& surface, uint8_t* output) {
    for_each_block(surface, output, [](const uint8_t* texels, uint8_t* out) {
        encode_alpha(texels, out);
        // Alpha comes first and colour follows at byte 8, 16 bytes per block.
        encode_colour(texels, out + 8);
    });
}

}  // namespace tarvo::texcomp
