// Images and measures shared by the encoder tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp::testing {

struct Image {
  int width;
  int height;
  std::vector<uint8_t> rgba;

  // Rows are packed with no padding, so the stride is width * 4 bytes.
  BlockSurface surface() const { return {rgba.data(), width, height, width * 4}; }
};

using TexelFn = std::function<void(int x, int y, uint8_t* rgba)>;

// Calls the callback once per texel, row by row and left to right within a row, so a callback with
// state sees the texels in this fixed order.
inline Image make_image(int width, int height, const TexelFn& texel) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) texel(x, y, &image.rgba[(static_cast<size_t>(y) * width + x) * 4]);
  }
  return image;
}

// Smooth gradients, hard edges, flat areas and noise, with an alpha of its own, in one image.
inline Image varied_image(int width, int height) {
  // A linear congruential generator with a fixed seed makes the noise region the same on every
  // run; each call yields its top 8 bits, 0 to 255.
  uint32_t state = 12345;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 24);
  };
  return make_image(width, height, [&](int x, int y, uint8_t* p) {
    // Picks the region from 32-texel tiles: x=40, y=10 gives 1 (edges), x=10, y=40 gives 2 (flat),
    // x=40, y=40 gives 3 (noise).
    const int region = (x / 32 + 2 * (y / 32)) % 4;
    int r, g, b;
    if (region == 0)
      r = x * 2, g = y * 2, b = 255 - x - y / 2;  // gradient
    else if (region == 1)
      r = (x / 6 + y / 6) % 2 ? 230 : 20, g = 90, b = (x / 6) % 2 ? 40 : 200;  // edges
    else if (region == 2)
      r = 70, g = 140, b = 210;  // flat
    else
      r = noise(), g = noise() / 2 + 60, b = (x * 5 + noise() / 4) % 256;  // noise
    // Gradient values can pass 255 or drop below zero, so masking wraps each one into a byte.
    p[0] = static_cast<uint8_t>(r & 255);
    p[1] = static_cast<uint8_t>(g & 255);
    p[2] = static_cast<uint8_t>(b & 255);
    // Alpha ramps diagonally across the whole image, whatever the region.
    p[3] = static_cast<uint8_t>((x * 3 + y) % 256);
  });
}

inline size_t block_bytes(const Image& image) {
  // Rounds each side up to whole 4x4 blocks: 70x33 texels gives 18 * 9 = 162 blocks.
  return static_cast<size_t>((image.width + 3) / 4) * ((image.height + 3) / 4) * kBlockBytes;
}

// Decodes the blocks of an image back to texels (the part inside the image).
inline Image decode(const Image& like, const std::vector<uint8_t>& blocks,
                    void (*decode_block)(const uint8_t*, uint8_t*)) {
  Image out{like.width, like.height, std::vector<uint8_t>(like.rgba.size())};
  const int blocks_x = (like.width + 3) / 4;
  // 16 texels of 4 channels each.
  uint8_t texels[64];
  for (size_t b = 0; b < blocks.size() / kBlockBytes; ++b) {
    decode_block(&blocks[b * kBlockBytes], texels);
    // Blocks run row by row: with blocks_x = 18, block 19 starts at x = 4, y = 4.
    const int bx = static_cast<int>(b % blocks_x) * 4, by = static_cast<int>(b / blocks_x) * 4;
    for (int t = 0; t < 16; ++t) {
      const int x = bx + t % 4, y = by + t / 4;
      // Texels of edge blocks that lie past the image are dropped.
      if (x >= like.width || y >= like.height) continue;
      for (int c = 0; c < 4; ++c) out.rgba[(static_cast<size_t>(y) * like.width + x) * 4 + c] = texels[4 * t + c];
    }
  }
  return out;
}

// PSNR over the channels first to first + count - 1.
inline double psnr(const Image& a, const Image& b, int first, int count) {
  double squared = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    for (int c = first; c < first + count; ++c) {
      const double d = static_cast<double>(a.rgba[i + c]) - b.rgba[i + c];
      squared += d * d;
    }
  }
  // Identical channels would divide by zero, so they report 99 instead.
  if (squared == 0) return 99.0;
  // Texels times channels: a 64x64 image with count 3 gives 12288 samples.
  const double samples = static_cast<double>(a.rgba.size() / 4) * count;
  return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

inline std::vector<uint8_t> bc3(const Image& image) {
  // Sized to whole blocks so the compressor can write every block, including partial ones.
  std::vector<uint8_t> blocks(block_bytes(image));
  compress_bc3_blocks(image.surface(), blocks.data());
  return blocks;
}

inline std::vector<uint8_t> bc7(const Image& image, const Bc7Settings& settings) {
  std::vector<uint8_t> blocks(block_bytes(image));
  compress_bc7_blocks(image.surface(), blocks.data(), settings);
  return blocks;
}

// Every mode group, alpha encoded, generous searches.
inline constexpr Bc7Settings kEverythingWithAlpha{
    {true, true, true, true}, {2, 2, 2, 2, 2, 2, 2, 2}, false, 16, 16, 16, 0, 2, 4};

}  // namespace tarvo::texcomp::testing
