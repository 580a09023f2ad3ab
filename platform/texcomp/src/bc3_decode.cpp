/*
 * Decodes one 16-byte BC3 block into 16 RGBA texels of 4 bytes each, in texel order. The first
 * eight bytes hold two alpha endpoints and sixteen 3-bit indices into an eight-entry alpha
 * palette. The last eight hold two RGB565 endpoints and sixteen 2-bit indices into a four-entry
 * colour palette.
 */
#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp {
namespace {

void rgb565_to_rgb8(int packed, int* rgb) {
  // The top bits are repeated into the low bits, so code 0 expands to 0 and the largest code to
  // 255; red 31 gives 248 | 7 = 255.
  const int r = (packed >> 11) & 31, g = (packed >> 5) & 63, b = packed & 31;
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

}  // namespace

void decode_bc3_block(const uint8_t* block, uint8_t* rgba) {
  const int a0 = block[0], a1 = block[1];
  int alpha[8] = {a0, a1};
  // With a0 > a1 there are six interpolated entries; otherwise four, plus 0 and 255. For a0 = 200
  // and a1 = 60, alpha[2] = (6 * 200 + 60 + 3) / 7 = 180.
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) alpha[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (int i = 1; i < 5; ++i) alpha[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  uint64_t alpha_bits = 0;
  // The six index bytes are read little-endian into 48 bits, with texel t's 3-bit index at bit 3t.
  for (int i = 0; i < 6; ++i) alpha_bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);

  // The colour half of this format always uses four colours, whatever the endpoint order.
  int colour[4][3];
  rgb565_to_rgb8(block[8] | (block[9] << 8), colour[0]);
  rgb565_to_rgb8(block[10] | (block[11] << 8), colour[1]);
  for (int c = 0; c < 3; ++c) {
    colour[2][c] = (2 * colour[0][c] + colour[1][c] + 1) / 3;
    colour[3][c] = (colour[0][c] + 2 * colour[1][c] + 1) / 3;
  }
  const uint32_t colour_bits =
      block[12] | (block[13] << 8) | (block[14] << 16) | (static_cast<uint32_t>(block[15]) << 24);

  for (int t = 0; t < 16; ++t) {
    const int* c = colour[(colour_bits >> (2 * t)) & 3];
    uint8_t* out = rgba + 4 * t;
    out[0] = static_cast<uint8_t>(c[0]);
    out[1] = static_cast<uint8_t>(c[1]);
    out[2] = static_cast<uint8_t>(c[2]);
    out[3] = static_cast<uint8_t>(alpha[(alpha_bits >> (3 * t)) & 7]);
  }
}

}  // namespace tarvo::texcomp
