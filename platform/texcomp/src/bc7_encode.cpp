/*
 * Encodes each 4x4 block in mode 6 using one subset and no partition. The endpoints are the
 * per-channel minimum and maximum of the block. Each texel's 4-bit index comes from projecting the
 * texel onto the line between the endpoints as they decode.
 */
#include "bits.hpp"
#include "surface_blocks.hpp"
#include "tarvo/texcomp.hpp"

#include <algorithm>

namespace tarvo::texcomp {

void compress_bc7_blocks(const BlockSurface& surface, uint8_t* output, const Bc7Settings& settings) {
    for_each_block(surface, output, [&](const uint8_t* texels, uint8_t* out) {
        // Mode 6, box endpoints with p-bit 1, which keeps alpha at 255 for opaque settings.
        int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
        for (int t = 0; t < 16; ++t) {
            for (int c = 0; c < 4; ++c) {
                lo[c] = std::min<int>(lo[c], texels[4 * t + c]);
                hi[c] = std::max<int>(hi[c], texels[4 * t + c]);
            }
        }
        if (settings.channel_count == 3) lo[3] = hi[3] = 255;
        BlockBitWriter bits(out);
        // Writes the mode 6 marker in 7 bits, matching the decoder's count of leading zero bits.
        bits.write(1 << 6, 7);
        int e0[4], e1[4];
        for (int c = 0; c < 4; ++c) {
            // Drops the low bit, because the p-bit of 1 written below sets it again on decode.
            e0[c] = lo[c] >> 1;
            e1[c] = hi[c] >> 1;
        }
        for (int c = 0; c < 4; ++c) {
            bits.write(e0[c], 7);
            bits.write(e1[c], 7);
        }
        bits.write(1, 1);
        bits.write(1, 1);
        for (int t = 0; t < 16; ++t) {
            int index = 0;
            int range = 0, along = 0;
            for (int c = 0; c < 4; ++c) {
                // Uses the endpoints as they decode with p-bit 1. For example, with one channel at
                // 1..255 and a texel at 128, d = 254, along = 32258 and range = 64516, so (483870
                // + 32258) / 64516 gives index 8.
                const int d = (e1[c] << 1 | 1) - (e0[c] << 1 | 1);
                range += d * d;
                along += d * (texels[4 * t + c] - (e0[c] << 1 | 1));
            }
            if (range > 0) index = std::clamp((along * 15 + range / 2) / range, 0, 15);
            // Texel 0 is the anchor and has only 3 index bits, so its index is capped at 7.
            if (t == 0 && index > 7) index = 7;
            bits.write(index, t == 0 ? 3 : 4);
        }
    });
}

}  // namespace tarvo::texcomp
