// Arbitrary bytes through the PNG decoder with the import's memory limit; whatever decodes is
// then read texel by texel and resampled, so that a layout the decoder reports wrongly shows up
// as an out-of-bounds read.
#include <cstddef>
#include <cstdint>

#include "tarvo/image.hpp"

volatile std::size_t g_sink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvo::image;
  const auto image = decode_png({data, size});
  if (!image) return 0;
  const std::uint64_t texels = std::uint64_t{image->width()} * image->height();
  if (texels > (1u << 16)) return 0;  // bigger images only cost time here
  unsigned sum = 0;
  for (std::uint32_t y = 0; y < image->height(); ++y)
    for (std::uint32_t x = 0; x < image->width(); ++x) sum += image->rgba8(x, y).a;
  const Image half = halve_triangle(*image);
  const Image scaled = resize_nearest(*image, 7, 5);
  g_sink = sum + half.sample_count() + scaled.sample_count();
  return 0;
}
