/*
 * Finds a Debian package's PNG files through dpkg-query, installing the package with apt-get when
 * the listing comes back empty, and feeds the decoded images that are large enough to a caller's
 * callback in sorted path order. Also cuts RGBA regions and compresses a 128x128 tile to BC7 as
 * the import does.
 */
#include "art_corpus.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "process.hpp"
#include "tarvo/texcomp.hpp"

namespace tarvo::bench {
namespace {

// A package's documentation may hold screenshots, which are no texture art.
constexpr std::string_view kDocumentationFolder = "/usr/share/doc/";

std::vector<std::filesystem::path> listed_pngs(std::string_view package) {
  const test::ProgramRun listing = test::run_program({"dpkg-query", "-L", std::string(package)});
  // A failed query, as for a package that is not installed, yields no paths.
  if (listing.status != 0) return {};
  std::vector<std::filesystem::path> paths;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    const std::filesystem::path path = line;
    if (line.starts_with(kDocumentationFolder) || path.extension() != ".png") continue;
    // Drops listed directories and paths that are missing on disk.
    if (std::filesystem::is_regular_file(path)) paths.push_back(path);
  }
  // Sorted so that every run and every benchmark sees the images in the same order.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

std::vector<std::filesystem::path> art_pngs(std::string_view package) {
  std::vector<std::filesystem::path> paths = listed_pngs(package);
  if (!paths.empty()) return paths;
  const std::string name(package);
  std::fprintf(stderr, "installing %s for the corpus\n", name.c_str());
  // Inherits the terminal so that apt-get's progress and errors show; the listing is then taken
  // again.
  if (test::run_program({"apt-get", "install", "-y", name}, test::ProgramOutput::inherit).status != 0) {
    std::fprintf(stderr, "could not install %s\n", name.c_str());
    return {};
  }
  return listed_pngs(package);
}

void for_each_art_image(const std::function<bool(const std::filesystem::path&, const image::Image&)>& take,
                        std::string_view package) {
  for (const std::filesystem::path& path : art_pngs(package)) {
    const auto decoded = image::read_image(path);
    // Undecodable and small images are skipped without a note.
    if (!decoded || decoded->width() < kMinimumArtSide || decoded->height() < kMinimumArtSide) continue;
    if (!take(path, *decoded)) return;
  }
}

Bytes rgba_region(const image::Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                  std::uint32_t height) {
  const image::Image region = image::rgba8_region(image, x, y, width, height);
  const auto samples = region.samples8();
  return Bytes(samples.begin(), samples.end());
}

Bytes import_bc7_tile(const std::uint8_t* rgba) {
  Bytes tile(kTileBytes);
  // Row stride of 512 bytes: 128 texels of 4 bytes.
  const texcomp::BlockSurface surface{rgba, kTileTexels, kTileTexels, kTileTexels * 4};
  texcomp::compress_bc7_blocks(surface, tile.data(), texcomp::kOpaqueImportBc7Settings);
  return tile;
}

}  // namespace tarvo::bench
