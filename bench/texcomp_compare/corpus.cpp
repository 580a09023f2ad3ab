/*
 * Picks an evenly spaced sample of a package's large PNGs, choosing by header size first so that
 * only the chosen images are decoded, and keeps each as its top-left RGBA crop with sides rounded
 * down to multiples of 4.
 */
#include "corpus.hpp"

#include <stb_image.h>

#include <algorithm>

#include "art_corpus.hpp"

namespace {

// From the PNG header alone, so that choosing the images does not decode the whole package.
bool large_enough(const std::filesystem::path& path) {
  int width = 0, height = 0, channels = 0;
  return stbi_info(path.c_str(), &width, &height, &channels) &&
         width >= static_cast<int>(tarvo::bench::kMinimumArtSide) &&
         height >= static_cast<int>(tarvo::bench::kMinimumArtSide);
}

}  // namespace

std::vector<CorpusImage> load_corpus(const std::string& package, size_t max_images) {
  std::vector<std::filesystem::path> paths = tarvo::bench::art_pngs(package);
  std::erase_if(paths, [](const std::filesystem::path& path) { return !large_enough(path); });
  const size_t count = std::min(max_images, paths.size());
  std::vector<CorpusImage> images;
  for (size_t i = 0; i < count; ++i) {
    // With 10 paths and 4 wanted, takes indices 0, 2, 5 and 7; count is nonzero whenever the loop
    // runs.
    const std::filesystem::path& path = paths[i * paths.size() / count];
    const auto decoded = tarvo::image::read_image(path);
    // A failed decode leaves the list one image short.
    if (!decoded) continue;
    const std::uint32_t width = decoded->width() & ~3u;
    const std::uint32_t height = decoded->height() & ~3u;
    images.push_back({path.string(), static_cast<int>(width), static_cast<int>(height),
                      tarvo::bench::rgba_region(*decoded, 0, 0, width, height)});
  }
  return images;
}
