#include <cstring>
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

// One output row from its input row; the texel size is fixed for the loop.
template <class T, int Channels>
void nearest_row(const T* in, const std::vector<std::uint32_t>& xs, T* out) {
  for (const std::uint32_t x : xs) {
    std::memcpy(out, in + std::size_t{x} * Channels, sizeof(T) * Channels);
    out += Channels;
  }
}

template <class T>
void resize_samples(const T* in, T* out, const Image& source, std::uint32_t width, std::uint32_t height) {
  const int channels = source.channels();
  const std::vector<std::uint32_t> xs = nearest_sources(source.width(), width);
  const std::vector<std::uint32_t> ys = nearest_sources(source.height(), height);
  auto* row_of = channels == 1   ? nearest_row<T, 1>
                 : channels == 2 ? nearest_row<T, 2>
                 : channels == 3 ? nearest_row<T, 3>
                                 : nearest_row<T, 4>;
  const std::size_t row_samples = std::size_t{width} * channels;
  for (std::uint32_t y = 0; y < height; ++y, out += row_samples) {
    // An output row that takes the same input row as the one above is a copy of it.
    if (y > 0 && ys[y] == ys[y - 1])
      std::memcpy(out, out - row_samples, row_samples * sizeof(T));
    else
      row_of(in + std::size_t{ys[y]} * source.width() * channels, xs, out);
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
