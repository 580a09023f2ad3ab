/*
 * Cuts up to 32 whole 128x128 tiles from each large art image, keeps the mostly opaque ones and
 * encodes each twice, as BC3 with stb_dxt and as BC7 with the import encoder, so that bc3[i] and
 * bc7[i] always share their texels.
 */
#include "tiles.hpp"

#include <stb_dxt.h>

#include <algorithm>

#include "art_corpus.hpp"

namespace {

using tarvo::bench::kTileTexels;

// Tiles per image, so that the corpus spreads over many pictures rather than a few big ones.
constexpr size_t kTilesPerImage = 32;
// Mega textures are opaque art: tiles of the images' transparent surroundings are left out.
constexpr double kMinOpaqueShare = 0.9;

bool mostly_opaque(const uint8_t* rgba) {
  size_t opaque = 0;
  // Alpha of 250 or more counts as opaque; 14746 of the 16384 texels must be opaque.
  for (size_t i = 0; i < kTileTexels * kTileTexels; ++i) opaque += rgba[4 * i + 3] >= 250;
  return static_cast<double>(opaque) >= kMinOpaqueShare * kTileTexels * kTileTexels;
}

Tile bc3_tile(const uint8_t* rgba) {
  Tile out(kTileBytes);
  for (uint32_t by = 0; by < kTileTexels / 4; ++by)
    for (uint32_t bx = 0; bx < kTileTexels / 4; ++bx) {
      uint8_t block[64];
      for (int y = 0; y < 4; ++y) std::copy_n(rgba + ((by * 4 + y) * kTileTexels + bx * 4) * 4, 16, block + 16 * y);
      // Alpha flag 1 makes stb_dxt write a 16-byte DXT5 block; 32x32 blocks fill the tile.
      stb_compress_dxt_block(out.data() + 16 * (by * (kTileTexels / 4) + bx), block, 1, STB_DXT_NORMAL);
    }
  return out;
}

}  // namespace

TileCorpus load_tile_corpus(size_t max_tiles, std::string_view package) {
  TileCorpus corpus;
  tarvo::bench::for_each_art_image(
      [&](const auto&, const tarvo::image::Image& image) {
        size_t taken = 0;
        // A 480-wide image gives x of 0, 128 and 256 only; tiles skipped below do not count
        // towards the 32.
        for (uint32_t y = 0; y + kTileTexels <= image.height() && taken < kTilesPerImage; y += kTileTexels)
          for (uint32_t x = 0; x + kTileTexels <= image.width() && taken < kTilesPerImage; x += kTileTexels) {
            if (corpus.bc3.size() >= max_tiles) break;
            const Tile rgba = tarvo::bench::rgba_region(image, x, y, kTileTexels, kTileTexels);
            if (!mostly_opaque(rgba.data())) continue;
            corpus.bc3.push_back(bc3_tile(rgba.data()));
            corpus.bc7.push_back(tarvo::bench::import_bc7_tile(rgba.data()));
            ++taken;
          }
        corpus.images += taken > 0;
        // False ends the image walk once max_tiles tiles are held.
        return corpus.bc3.size() < max_tiles;
      },
      package);
  return corpus;
}
