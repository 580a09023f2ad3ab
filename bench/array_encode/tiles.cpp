/*
 * Builds the array corpus from the art images. Around the centre of each image, a
 * kTileTexels-square RGBA region is compressed to BC3 and imported as BC7, and a 64x64 RGBA region
 * from the centre is kept as plain bytes; the three lists grow together until bc3 holds max_tiles.
 */
#include "tiles.hpp"

#include "art_corpus.hpp"
#include "tarvo/texcomp.hpp"

namespace {

using tarvo::bench::kTileTexels;

constexpr uint32_t kLiteralSide = 64;

}  // namespace

ArrayCorpus load_array_corpus(size_t max_tiles) {
  ArrayCorpus corpus;
  tarvo::bench::for_each_art_image([&](const auto&, const tarvo::image::Image& image) {
    if (corpus.bc3.size() >= max_tiles) return false;
    // One tile from the middle of each image, as a texture import would cut it.
    const uint32_t x = (image.width() / 2) & ~3u;
    // Rounded down to a multiple of 4: a height of 1002 gives 501, then 500.
    const uint32_t y = (image.height() / 2) & ~3u;
    const Array texels =
        tarvo::bench::rgba_region(image, x - kTileTexels / 2, y - kTileTexels / 2, kTileTexels, kTileTexels);
    const tarvo::texcomp::BlockSurface surface{texels.data(), kTileTexels, kTileTexels, kTileTexels * 4};
    Array bc3(tarvo::bench::kTileBytes);
    tarvo::texcomp::compress_bc3_blocks(surface, bc3.data());
    corpus.bc3.push_back(std::move(bc3));
    corpus.bc7.push_back(tarvo::bench::import_bc7_tile(texels.data()));
    corpus.bytes.push_back(tarvo::bench::rgba_region(image, x, y, kLiteralSide, kLiteralSide));
    return true;
  });
  return corpus;
}
