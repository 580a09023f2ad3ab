/*
 * Stores an image's samples in one of two owned arrays, 8-bit or 16-bit, chosen by bit depth, and
 * reads, converts and copies them. sample, set_sample and rgba8 locate a sample as ((y * width +
 * x) * channels + channel), and callers keep coordinates inside the image. rgba8_region turns each
 * row through a converter fixed for the depth and channel count, while paste copies rows as raw
 * bytes once the layouts match and the source fits.
 */
#include "tarvo/image.hpp"

#include <cstring>
#include <new>

namespace tarvo::image {

Image::Image(std::uint32_t width, std::uint32_t height, int channels, int bit_depth)
    : width_(width), height_(height), channels_(channels), bit_depth_(bit_depth) {
  // make_unique value-initialises the array, so every sample starts at 0; any depth other than 16
  // is stored as 8-bit.
  if (bit_depth == 16)
    samples16_ = std::make_unique<std::uint16_t[]>(sample_count());
  else
    samples8_ = std::make_unique<std::uint8_t[]>(sample_count());
}

std::optional<Image> Image::allocate_for_overwrite(std::uint32_t width, std::uint32_t height, int channels,
                                                   int bit_depth) {
  Image image;
  image.width_ = width;
  image.height_ = height;
  image.channels_ = channels;
  image.bit_depth_ = bit_depth;
  const std::size_t count = image.sample_count();
  // nothrow new yields null instead of throwing when memory runs out.
  if (bit_depth == 16)
    image.samples16_.reset(new (std::nothrow) std::uint16_t[count]);
  else
    image.samples8_.reset(new (std::nothrow) std::uint8_t[count]);
  // A zero-sample image counts as allocated whatever the arrays hold.
  if (count != 0 && !image.samples8_ && !image.samples16_) return std::nullopt;
  return image;
}

std::uint16_t Image::sample(std::uint32_t x, std::uint32_t y, int channel) const {
  // At width 10 with 4 channels, (3, 2) channel 1 is at (2 * 10 + 3) * 4 + 1 = 93.
  const std::size_t at = (std::size_t{y} * width_ + x) * channels_ + channel;
  return bit_depth_ == 16 ? samples16_[at] : samples8_[at];
}

void Image::set_sample(std::uint32_t x, std::uint32_t y, int channel, std::uint16_t value) {
  const std::size_t at = (std::size_t{y} * width_ + x) * channels_ + channel;
  if (bit_depth_ == 16)
    samples16_[at] = value;
  else
    samples8_[at] = static_cast<std::uint8_t>(value);
}

namespace {

template <class T>
Rgba8 texel_rgba8(const T* texel, int channels) {
  // Dividing by 257 maps 65535 to 255; the 128 rounds to nearest, so 128 gives 0 and 129 gives 1.
  const auto narrow = [](T v) -> std::uint8_t {
    if constexpr (sizeof(T) == 1)
      return v;
    else
      return static_cast<std::uint8_t>((std::uint32_t{v} + 128) / 257);
  };
  switch (channels) {
    case 1: {
      const std::uint8_t v = narrow(texel[0]);
      return {v, v, v, 255};
    }
    case 2: {
      const std::uint8_t v = narrow(texel[0]);
      return {v, v, v, narrow(texel[1])};
    }
    case 3:
      return {narrow(texel[0]), narrow(texel[1]), narrow(texel[2]), 255};
    // Four channels, and any other count, read four samples.
    default:
      return {narrow(texel[0]), narrow(texel[1]), narrow(texel[2]), narrow(texel[3])};
  }
}

}  // namespace

Rgba8 Image::rgba8(std::uint32_t x, std::uint32_t y) const {
  const std::size_t at = (std::size_t{y} * width_ + x) * channels_;
  return bit_depth_ == 16 ? texel_rgba8(samples16_.get() + at, channels_)
                          : texel_rgba8(samples8_.get() + at, channels_);
}

namespace {

// One row of the region: 8-bit RGBA rows are copied whole, other layouts converted texel by
// texel with the channel count fixed for the loop.
template <class T, int Channels>
void rgba8_row(const T* in, std::uint32_t width, std::uint8_t* out) {
  // 8-bit RGBA already matches the output bytes.
  if constexpr (sizeof(T) == 1 && Channels == 4) {
    std::memcpy(out, in, std::size_t{width} * 4);
  } else {
    for (std::uint32_t i = 0; i < width; ++i, in += Channels, out += 4) {
      const Rgba8 texel = texel_rgba8(in, Channels);
      out[0] = texel.r;
      out[1] = texel.g;
      out[2] = texel.b;
      out[3] = texel.a;
    }
  }
}

template <class T>
void rgba8_rows(const T* samples, const Image& source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                std::uint32_t height, std::uint8_t* out) {
  const int channels = source.channels();
  // The converter is chosen once per region, not per texel; counts other than 1 to 3 take the
  // 4-channel path.
  auto* row_of = channels == 1   ? rgba8_row<T, 1>
                 : channels == 2 ? rgba8_row<T, 2>
                 : channels == 3 ? rgba8_row<T, 3>
                                 : rgba8_row<T, 4>;
  for (std::uint32_t row = 0; row < height; ++row, out += std::size_t{width} * 4)
    row_of(samples + ((std::size_t{y} + row) * source.width() + x) * channels, width, out);
}

}  // namespace

Image rgba8_region(const Image& source, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  // A fresh 8-bit RGBA image of the region's size; the region must lie inside source.
  Image region(width, height, 4, 8);
  if (source.bit_depth() == 16)
    rgba8_rows(source.samples16().data(), source, x, y, width, height, region.samples8().data());
  else
    rgba8_rows(source.samples8().data(), source, x, y, width, height, region.samples8().data());
  return region;
}

bool paste(Image& target, const Image& source, std::uint32_t x, std::uint32_t y) {
  if (target.channels() != source.channels() || target.bit_depth() != source.bit_depth()) return false;
  // Compared by subtraction so x + width cannot wrap: in a target 100 wide, x = 90 with a source
  // 20 wide fails as 20 > 10.
  if (x > target.width() || source.width() > target.width() - x) return false;
  if (y > target.height() || source.height() > target.height() - y) return false;
  const std::size_t bytes_per_sample = source.bit_depth() / 8;
  const std::size_t row_bytes = std::size_t{source.width()} * source.channels() * bytes_per_sample;
  const std::size_t target_row_bytes = std::size_t{target.width()} * target.channels() * bytes_per_sample;
  auto* to =
      bytes_per_sample == 2 ? reinterpret_cast<std::uint8_t*>(target.samples16().data()) : target.samples8().data();
  const auto* from = bytes_per_sample == 2 ? reinterpret_cast<const std::uint8_t*>(source.samples16().data())
                                           : source.samples8().data();
  // Byte offset of texel (x, y) in the target.
  to += std::size_t{y} * target_row_bytes + std::size_t{x} * target.channels() * bytes_per_sample;
  for (std::uint32_t row = 0; row < source.height(); ++row)
    std::memcpy(to + row * target_row_bytes, from + row * row_bytes, row_bytes);
  return true;
}

}  // namespace tarvo::image
