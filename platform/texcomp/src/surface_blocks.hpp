// Walks a surface block by block, in row-major block order, handing the blocks' texels on in
// batches, so that an encoder can work on several blocks at once.
#pragma once

#include <cstddef>
#include <cstring>

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp {

// A multiple of every encoder's lane count.
inline constexpr int kBatchBlocks = 16;

// Calls encode(texels, count, output) for runs of up to kBatchBlocks consecutive blocks, texels
// being 64 bytes of RGBA per block and output where the run's first block goes. Texels past the
// right or bottom edge repeat the last column or row.
template <class Encode>
void for_each_batch(const BlockSurface& surface, uint8_t* output, Encode&& encode) {
  if (surface.width <= 0 || surface.height <= 0) return;
  const int blocks_x = (surface.width + 3) / 4;
  const int blocks_y = (surface.height + 3) / 4;
  uint8_t texels[64 * kBatchBlocks];
  int count = 0;
  for (int by = 0; by < blocks_y; ++by) {
    for (int bx = 0; bx < blocks_x; ++bx) {
      uint8_t* block = texels + 64 * count;
      for (int y = 0; y < 4; ++y) {
        const int sy = by * 4 + y < surface.height ? by * 4 + y : surface.height - 1;
        const uint8_t* row = surface.texels + static_cast<std::ptrdiff_t>(sy) * surface.stride;
        if (bx * 4 + 4 <= surface.width) {
          std::memcpy(block + 16 * y, row + 16 * bx, 16);
        } else {
          for (int x = 0; x < 4; ++x) {
            const int sx = bx * 4 + x < surface.width ? bx * 4 + x : surface.width - 1;
            std::memcpy(block + 16 * y + 4 * x, row + 4 * sx, 4);
          }
        }
      }
      if (++count == kBatchBlocks) {
        encode(texels, count, output);
        output += kBlockBytes * count;
        count = 0;
      }
    }
  }
  if (count > 0) encode(texels, count, output);
}

}  // namespace tarvo::texcomp
