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

constexpr const char* kPackage = "wesnoth-1.16-data";
constexpr int kMinimumSide = 480;

std::vector<std::string> package_pngs() {
  std::string listing;
  if (run_process({"dpkg-query", "-L", kPackage}, {}, &listing) != 0) return {};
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

}  // namespace

std::vector<CorpusImage> load_corpus(size_t max_images) {
  std::vector<std::string> paths = package_pngs();
  if (paths.empty()) {
    std::fprintf(stderr, "installing %s for the corpus\n", kPackage);
    if (run_process({"apt-get", "install", "-y", kPackage}, {}, nullptr) != 0) {
      std::fprintf(stderr, "could not install %s\n", kPackage);
      return {};
    }
    paths = package_pngs();
  }
  std::vector<CorpusImage> images;
  for (const std::string& path : paths) {
    if (images.size() >= max_images) break;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info(path.c_str(), &width, &height, &channels) || width < kMinimumSide || height < kMinimumSide) continue;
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
