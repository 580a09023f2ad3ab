// Decoded images and the few operations the texture import needs: PNG decoding under a memory
// budget, reading texels as 8-bit RGBA, nearest-neighbour scaling, pasting, and halving with a
// triangle filter. The resampling rules are fixed here to the texel (tiles must come out the
// same on every machine), which is why no general-purpose resampler stands in for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace tarvo::image {

// What a decode may reserve in total: the decoded image plus the decoder's own working memory.
inline constexpr std::size_t kDecodeMemoryLimit = std::size_t{512} << 20;

enum class ErrorKind {
  io,                  // the system refused to open or read the file
  format_unknown,      // the file name has no extension
  format_unsupported,  // the extension names an image format this library does not decode
  extension_unknown,   // the extension names no image format
  decoding,            // the file is not a well-formed image of its format
  memory_limit,        // decoding would reserve more than the limit
};

struct Error {
  ErrorKind kind;
  std::string text;              // the display text
  std::error_code file_error{};  // for ErrorKind::io: the file layer's error, as it stands
};

struct Rgba8 {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// An image in the layout its file stores: 1 (gray), 2 (gray, alpha), 3 (RGB) or 4 (RGBA) channels
// of 8- or 16-bit samples, channels of one texel together, rows top first without padding.
class Image {
 public:
  Image() = default;
  // Every sample 0.
  Image(std::uint32_t width, std::uint32_t height, int channels, int bit_depth);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  int channels() const { return channels_; }
  int bit_depth() const { return bit_depth_; }
  std::size_t sample_count() const { return std::size_t{width_} * height_ * channels_; }

  std::uint16_t sample(std::uint32_t x, std::uint32_t y, int channel) const;
  void set_sample(std::uint32_t x, std::uint32_t y, int channel, std::uint16_t value);

  // The texel as 8-bit RGBA: gray fills red, green and blue, a missing alpha is 255, and a 16-bit
  // sample v becomes (v + 128) / 257, its nearest 8-bit value.
  Rgba8 rgba8(std::uint32_t x, std::uint32_t y) const;

  // Raw storage; 16-bit samples in host byte order. Exactly one of the two is non-empty.
  std::span<std::uint8_t> samples8() { return {samples8_.get(), bit_depth_ == 8 ? sample_count() : 0}; }
  std::span<const std::uint8_t> samples8() const { return {samples8_.get(), bit_depth_ == 8 ? sample_count() : 0}; }
  std::span<std::uint16_t> samples16() { return {samples16_.get(), bit_depth_ == 16 ? sample_count() : 0}; }
  std::span<const std::uint16_t> samples16() const { return {samples16_.get(), bit_depth_ == 16 ? sample_count() : 0}; }

  // Storage left uninitialised, for a decoder that writes every sample; empty when it cannot be had.
  static std::optional<Image> allocate_for_overwrite(std::uint32_t width, std::uint32_t height, int channels,
                                                     int bit_depth);

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  int channels_ = 4;
  int bit_depth_ = 8;
  std::unique_ptr<std::uint8_t[]> samples8_;
  std::unique_ptr<std::uint16_t[]> samples16_;
};

// Opens the file and decodes it with the decoder its extension names, ignoring ASCII case ("png",
// "apng"); the content is not sniffed. Palette images become RGB (RGBA with transparency), a
// transparency chunk becomes an alpha channel, depths below 8 bits are widened to 8, 16-bit samples
// stay 16-bit.
std::expected<Image, Error> read_image(const std::filesystem::path& path,
                                       std::size_t memory_limit = kDecodeMemoryLimit);

// The PNG decoder of read_image over bytes in memory.
std::expected<Image, Error> decode_png(std::span<const std::uint8_t> bytes,
                                       std::size_t memory_limit = kDecodeMemoryLimit);

// The region as an 8-bit RGBA image, texel by texel through Image::rgba8. The region must lie
// inside the image.
Image rgba8_region(const Image& source, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

// Nearest-neighbour scaling at texel centres: output texel i takes input texel
// floor((i + 0.5) * input size / output size), independently in x and y.
Image resize_nearest(const Image& source, std::uint32_t width, std::uint32_t height);

// Copies source into target with its top-left texel at (x, y). False, and target unchanged, when
// the layouts differ or source does not fit wholly inside target.
bool paste(Image& target, const Image& source, std::uint32_t x, std::uint32_t y);

// Halves both sides (rounding down) with a separable triangle filter in 32-bit float, rows first,
// unrounded between the two directions: output texel i is the mean of input texels 2i-1 .. 2i+2
// weighted 1, 3, 3, 1, where texels outside the image are left out and the weights renormalised.
// Results are clamped to the sample range and rounded to nearest, halves away from zero. All
// channels alike, alpha not premultiplied; the layout is kept.
Image halve_triangle(const Image& source);

}  // namespace tarvo::image
