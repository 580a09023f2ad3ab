#include <algorithm>
#include <vector>

#include "tarvo/image.hpp"

namespace tarvo::image {
namespace {

// floor((i + 0.5) * from / to) in integers, so that no rounding of a float can move a sample.
std::vector<std::uint32_t> nearest_sources(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> sources(to);
  for (std::uint32_t i = 0; i < to; ++i)
    sources[i] = static_cast<std::uint32_t>((std::uint64_t{2} * i + 1) * from / (std::uint64_t{2} * to));
  return sources;
}

template <class T>
void resize_samples(const T* in, T* out, const Image& source, std::uint32_t width, std::uint32_t height) {
  const int channels = source.channels();
  const std::vector<std::uint32_t> xs = nearest_sources(source.width(), width);
  const std::vector<std::uint32_t> ys = nearest_sources(source.height(), height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const T* row = in + std::size_t{ys[y]} * source.width() * channels;
    for (std::uint32_t x = 0; x < width; ++x) {
      out = std::copy_n(row + std::size_t{xs[x]} * channels, channels, out);
    }
  }
}

}  // namespace

Image resize_nearest(const Image& source, std::uint32_t width, std::uint32_t height) {
  if (source.width() == 0 || source.height() == 0) {
    width = 0;
    height = 0;
  }
  Image result(width, height, source.channels(), source.bit_depth());
  if (source.bit_depth() == 16)
    resize_samples(source.samples16().data(), result.samples16().data(), source, width, height);
  else
    resize_samples(source.samples8().data(), result.samples8().data(), source, width, height);
  return result;
}

}  // namespace tarvo::image
