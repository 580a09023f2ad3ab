// Walks a surface block by block, in row-major block order, handing each block's 16 texels on.
#pragma once

#include <cstddef>
#include <cstring>

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp {

// Calls encode(texels, output) for each block, texels being 64 bytes of RGBA. Texels past the
// right or bottom edge repeat the last column or row.
template <class Encode>
void for_each_block(const BlockSurface& surface, uint8_t* output, Encode&& encode) {
  if (surface.width <= 0 || surface.height <= 0) return;
  const int blocks_x = (surface.width + 3) / 4;
  const int blocks_y = (surface.height + 3) / 4;
  alignas(64) uint8_t texels[64];
  for (int by = 0; by < blocks_y; ++by) {
    for (int bx = 0; bx < blocks_x; ++bx) {
      for (int y = 0; y < 4; ++y) {
        const int sy = by * 4 + y < surface.height ? by * 4 + y : surface.height - 1;
        const uint8_t* row = surface.texels + static_cast<std::ptrdiff_t>(sy) * surface.stride;
        if (bx * 4 + 4 <= surface.width) {
          std::memcpy(texels + 16 * y, row + 16 * bx, 16);
        } else {
          for (int x = 0; x < 4; ++x) {
            const int sx = bx * 4 + x < surface.width ? bx * 4 + x : surface.width - 1;
            std::memcpy(texels + 16 * y + 4 * x, row + 4 * sx, 4);
          }
        }
      }
      encode(texels, output);
      output += kBlockBytes;
    }
  }
}

}  // namespace tarvo::texcomp
