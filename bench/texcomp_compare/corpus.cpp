#include "corpus.hpp"

#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_process.hpp"

namespace {

constexpr int kMinimumSide = 480;

std::vector<std::string> package_pngs(const std::string& package) {
  std::string listing;
  if (run_process({"dpkg-query", "-L", package}, {}, &listing) != 0) return {};
  std::vector<std::string> paths;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 4 && line.compare(line.size() - 4, 4, ".png") == 0 && std::filesystem::is_regular_file(line)) {
      paths.push_back(line);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool large_enough(const std::string& path) {
  int width = 0, height = 0, channels = 0;
  return stbi_info(path.c_str(), &width, &height, &channels) && width >= kMinimumSide && height >= kMinimumSide;
}

}  // namespace

std::vector<CorpusImage> load_corpus(const std::string& package, size_t max_images) {
  std::vector<std::string> paths = package_pngs(package);
  if (paths.empty()) {
    std::fprintf(stderr, "installing %s for the corpus\n", package.c_str());
    if (run_process({"apt-get", "install", "-y", package}, {}, nullptr) != 0) {
      std::fprintf(stderr, "could not install %s\n", package.c_str());
      return {};
    }
    paths = package_pngs(package);
  }
  std::erase_if(paths, [](const std::string& path) { return !large_enough(path); });
  const size_t count = std::min(max_images, paths.size());
  std::vector<CorpusImage> images;
  for (size_t i = 0; i < count; ++i) {
    const std::string& path = paths[i * paths.size() / count];
    int width = 0, height = 0, channels = 0;
    uint8_t* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!pixels) continue;
    CorpusImage image{path, width & ~3, height & ~3, {}};
    image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
      std::memcpy(image.rgba.data() + static_cast<size_t>(y) * image.width * 4,
                  pixels + static_cast<size_t>(y) * width * 4, static_cast<size_t>(image.width) * 4);
    }
    stbi_image_free(pixels);
    images.push_back(std::move(image));
  }
  return images;
}
