// A small PNG writer for tests: it builds exactly the files a case needs (any colour type and depth,
// palette, transparency, interlacing, extra chunks, split data chunks), so that damaged variants are
// one edit away and no binary fixtures need to be kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::test {

struct PngChunk {
  std::string type;  // four letters
  std::vector<std::uint8_t> data;
};

struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 8;   // 1, 2, 4, 8 or 16
  std::uint8_t color_type = 6;  // 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
  bool interlaced = false;
  // Row-major samples, channels of one texel together; a palette image holds one index per texel.
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> palette;   // PLTE payload: R, G, B per entry
  std::vector<std::uint8_t> trns;      // tRNS payload, written when not empty
  std::vector<PngChunk> extra_chunks;  // written after IHDR, before the image data
  std::size_t idat_chunk_bytes = 0;    // split the image data into chunks of this size (0: one chunk)
};

int png_channels(std::uint8_t color_type);

// Encodes the picture as a PNG byte stream with valid checksums.
std::vector<std::uint8_t> encode_png(const PngPicture& picture);

// Writes one chunk (length, type, data, checksum) to the end of out.
void append_chunk(std::vector<std::uint8_t>& out, const std::string& type, const std::vector<std::uint8_t>& data);

// An RGBA8 picture whose texels come from f(x, y, channel).
template <class F>
PngPicture rgba8_picture(std::uint32_t width, std::uint32_t height, F f) {
  PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.samples.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) picture.samples.push_back(static_cast<std::uint16_t>(f(x, y, c)));
  return picture;
}

}  // namespace tarvo::test
