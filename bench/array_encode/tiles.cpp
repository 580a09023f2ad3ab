#include "tiles.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tarvo/image.hpp"
#include "tarvo/texcomp.hpp"

namespace {

constexpr const char* kArtRoot = "/usr/share/games/wesnoth";
constexpr uint32_t kMinimumSide = 480;
constexpr uint32_t kTileTexels = 128;

std::vector<std::filesystem::path> art_files() {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(kArtRoot, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".png") paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

Array rgba_bytes(const tarvo::image::Image& image, uint32_t x, uint32_t y, uint32_t side) {
  const tarvo::image::Image region = tarvo::image::rgba8_region(image, x, y, side, side);
  const auto samples = region.samples8();
  return Array(samples.begin(), samples.end());
}

}  // namespace

ArrayCorpus load_array_corpus(size_t max_tiles) {
  ArrayCorpus corpus;
  const auto paths = art_files();
  if (paths.empty()) {
    std::fprintf(stderr, "no art under %s: install wesnoth-1.16-data for the corpus\n", kArtRoot);
    return corpus;
  }
  for (const auto& path : paths) {
    if (corpus.bc3.size() >= max_tiles) break;
    auto image = tarvo::image::read_image(path);
    if (!image || image->width() < kMinimumSide || image->height() < kMinimumSide) continue;
    // One tile from the middle of each image, as a texture import would cut it.
    const uint32_t x = (image->width() / 2) & ~3u;
    const uint32_t y = (image->height() / 2) & ~3u;
    const Array texels = rgba_bytes(*image, x - kTileTexels / 2, y - kTileTexels / 2, kTileTexels);
    const tarvo::texcomp::BlockSurface surface{texels.data(), kTileTexels, kTileTexels, kTileTexels * 4};
    Array bc3(16384), bc7(16384);
    tarvo::texcomp::compress_bc3_blocks(surface, bc3.data());
    tarvo::texcomp::compress_bc7_blocks(surface, bc7.data(), tarvo::texcomp::kOpaqueImportBc7Settings);
    corpus.bc3.push_back(std::move(bc3));
    corpus.bc7.push_back(std::move(bc7));
    corpus.bytes.push_back(rgba_bytes(*image, x, y, 64));
  }
  return corpus;
}
