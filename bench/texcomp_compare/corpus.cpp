#include "corpus.hpp"

#include "art_corpus.hpp"

std::vector<CorpusImage> load_corpus(size_t max_images) {
  std::vector<CorpusImage> images;
  tarvo::bench::for_each_art_image([&](const std::filesystem::path& path, const tarvo::image::Image& image) {
    if (images.size() >= max_images) return false;
    const std::uint32_t width = image.width() & ~3u;
    const std::uint32_t height = image.height() & ~3u;
    images.push_back({path.string(), static_cast<int>(width), static_cast<int>(height),
                      tarvo::bench::rgba_region(image, 0, 0, width, height)});
    return true;
  });
  return images;
}
