#include "tiles.hpp"

#include <spawn.h>
#include <stb_dxt.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tarvo/image.hpp"
#include "tarvo/texcomp.hpp"

extern char** environ;

namespace {

constexpr const char* kArtRoot = "/usr/share/games/wesnoth";
constexpr const char* kArtPackage = "wesnoth-1.16-data";
constexpr uint32_t kMinimumSide = 480;
constexpr uint32_t kTileTexels = 128;
// Tiles per image, so that the corpus spreads over many pictures rather than a few big ones.
constexpr size_t kTilesPerImage = 32;
// Mega textures are opaque art: tiles of the images' transparent surroundings are left out.
constexpr double kMinOpaqueShare = 0.9;

bool mostly_opaque(const uint8_t* rgba) {
  size_t opaque = 0;
  for (size_t i = 0; i < kTileTexels * kTileTexels; ++i) opaque += rgba[4 * i + 3] >= 250;
  return static_cast<double>(opaque) >= kMinOpaqueShare * kTileTexels * kTileTexels;
}

std::vector<std::filesystem::path> art_files() {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(kArtRoot, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".png") paths.push_back(it->path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool install_art() {
  std::fprintf(stderr, "installing %s for the corpus\n", kArtPackage);
  char* argv[] = {const_cast<char*>("apt-get"), const_cast<char*>("install"), const_cast<char*>("-y"),
                  const_cast<char*>(kArtPackage), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "apt-get", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Tile bc3_tile(const uint8_t* rgba) {
  Tile out(kTileBytes);
  for (uint32_t by = 0; by < kTileTexels / 4; ++by)
    for (uint32_t bx = 0; bx < kTileTexels / 4; ++bx) {
      uint8_t block[64];
      for (int y = 0; y < 4; ++y) std::copy_n(rgba + ((by * 4 + y) * kTileTexels + bx * 4) * 4, 16, block + 16 * y);
      stb_compress_dxt_block(out.data() + 16 * (by * (kTileTexels / 4) + bx), block, 1, STB_DXT_NORMAL);
    }
  return out;
}

Tile bc7_tile(const uint8_t* rgba) {
  Tile out(kTileBytes);
  const tarvo::texcomp::BlockSurface surface{rgba, kTileTexels, kTileTexels, kTileTexels * 4};
  tarvo::texcomp::compress_bc7_blocks(surface, out.data(), tarvo::texcomp::kOpaqueImportBc7Settings);
  return out;
}

}  // namespace

TileCorpus load_tile_corpus(size_t max_tiles) {
  TileCorpus corpus;
  std::vector<std::filesystem::path> paths = art_files();
  if (paths.empty() && install_art()) paths = art_files();
  for (const auto& path : paths) {
    if (corpus.bc3.size() >= max_tiles) break;
    const size_t before = corpus.bc3.size();
    auto image = tarvo::image::read_image(path);
    if (!image || image->width() < kMinimumSide || image->height() < kMinimumSide) continue;
    size_t taken = 0;
    for (uint32_t y = 0; y + kTileTexels <= image->height() && taken < kTilesPerImage; y += kTileTexels)
      for (uint32_t x = 0; x + kTileTexels <= image->width() && taken < kTilesPerImage; x += kTileTexels) {
        if (corpus.bc3.size() >= max_tiles) break;
        const tarvo::image::Image region = tarvo::image::rgba8_region(*image, x, y, kTileTexels, kTileTexels);
        const uint8_t* rgba = region.samples8().data();
        if (!mostly_opaque(rgba)) continue;
        corpus.bc3.push_back(bc3_tile(rgba));
        corpus.bc7.push_back(bc7_tile(rgba));
        ++taken;
      }
    if (corpus.bc3.size() > before) ++corpus.images;
  }
  return corpus;
}
