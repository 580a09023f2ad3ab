// Blocks composed field by field from the format definitions, with the texels they must decode to
// worked out by hand in the comments.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp {
namespace {

using Texel = std::array<int, 4>;

// Fields written lowest bit first, as both formats store them.
class Fields {
 public:
  Fields& put(uint64_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++position_)
      block_[position_ / 8] |= static_cast<uint8_t>(((value >> i) & 1) << (position_ % 8));
    return *this;
  }
  Fields& put_each(std::initializer_list<uint64_t> values, int bits) {
    for (uint64_t v : values) put(v, bits);
    return *this;
  }
  const uint8_t* data() const { return block_.data(); }
  int size() const { return position_; }

 private:
  std::array<uint8_t, 16> block_{};
  int position_ = 0;
};

using Decoder = void (*)(const uint8_t*, uint8_t*);

void expect_texels(Decoder decode, const Fields& fields, std::initializer_list<std::pair<int, Texel>> expected) {
  ASSERT_EQ(fields.size(), 128);
  uint8_t rgba[64];
  decode(fields.data(), rgba);
  for (const auto& [t, texel] : expected) {
    EXPECT_EQ((Texel{rgba[4 * t], rgba[4 * t + 1], rgba[4 * t + 2], rgba[4 * t + 3]}), texel) << "texel " << t;
  }
}

TEST(Bc3Decoder, EightValueAlphaAndFourColours) {
  // Alpha 255 > 0: entry 2 = (6*255 + 3) / 7 = 219, entry 7 = (255 + 3) / 7 = 36.
  // Colours red 0xF800 and blue 0x001F: entry 2 = (2*255 + 0 + 1) / 3 = 170 red, 85 blue.
  Fields f;
  f.put(255, 8).put(0, 8);
  f.put(1, 3).put(2, 3).put(7, 3).put(0, 39);
  f.put(0xF800, 16).put(0x001F, 16);
  f.put(0, 2).put(2, 2).put(3, 2).put(1, 2).put(0, 24);
  expect_texels(decode_bc3_block, f,
                {{0, {255, 0, 0, 0}},
                 {1, {170, 0, 85, 219}},
                 {2, {85, 0, 170, 36}},
                 {3, {0, 0, 255, 255}},
                 {15, {255, 0, 0, 255}}});
}

TEST(Bc3Decoder, SixValueAlphaAndColoursInEitherOrder) {
  // Alpha 40 <= 200: entry 2 = (4*40 + 200 + 2) / 5 = 72, entry 5 = (40 + 4*200 + 2) / 5 = 168,
  // entries 6 and 7 are 0 and 255. Colour endpoints 0x0000 < 0xFFFF still give four colours.
  Fields f;
  f.put(40, 8).put(200, 8);
  f.put_each({2, 5, 6, 7}, 3).put(0, 36);
  f.put(0x0000, 16).put(0xFFFF, 16);
  f.put_each({2, 3, 1, 0}, 2).put(0, 24);
  expect_texels(decode_bc3_block, f,
                {{0, {85, 85, 85, 72}},
                 {1, {170, 170, 170, 168}},
                 {2, {255, 255, 255, 0}},
                 {3, {0, 0, 0, 255}},
                 {4, {0, 0, 0, 40}}});
}

TEST(Bc7Decoder, Mode6EndpointsWithPbits) {
  // Seven-bit endpoints widened by their p-bits: red 0|0 = 0 and 127|1 = 255, green 128 and
  // 129, blue 20 and 21, alpha 254 and 255. Weight 21 (index 5): red (43*0 + 21*255 + 32) >> 6 = 84,
  // green (43*128 + 21*129 + 32) >> 6 = 128; weight 34 (index 8): red 135, green 129.
  Fields f;
  f.put(1 << 6, 7);
  f.put_each({0, 127, 64, 64, 10, 10, 127, 127}, 7);
  f.put(0, 1).put(1, 1);
  f.put(0, 3).put_each({15, 5, 8}, 4).put(0, 4 * 12);
  expect_texels(decode_bc7_block, f,
                {{0, {0, 128, 20, 254}},
                 {1, {255, 129, 21, 255}},
                 {2, {84, 128, 20, 254}},
                 {3, {135, 129, 21, 255}},
                 {9, {0, 128, 20, 254}}});
}

TEST(Bc7Decoder, Mode1TwoSubsetsWithSharedPbitsAndAnchors) {
  // Partition 13: texels 8 to 15 form subset 1, whose anchor is texel 15 (two-bit index, as is
  // texel 0's). Subset 0 red 0 and 63|0 -> 126 -> 253; subset 1 red 10|1 -> 42, green 63|1 -> 255,
  // blue 32|1 -> 131 and 0|1 -> 2. Texel 0 weight 27: red (27*253 + 32) >> 6 = 107. Texel 8
  // weight 37: blue (27*131 + 37*2 + 32) >> 6 = 56. Texel 15 weight 27: blue 77.
  Fields f;
  f.put(0b10, 2).put(13, 6);
  f.put_each({0, 63, 10, 10}, 6).put_each({0, 0, 63, 63}, 6).put_each({0, 0, 32, 0}, 6);
  f.put(0, 1).put(1, 1);
  f.put(3, 2).put_each({0, 0, 0, 0, 0, 0, 7, 4, 0, 0, 0, 0, 0, 0}, 3).put(3, 2);
  expect_texels(decode_bc7_block, f,
                {{0, {107, 0, 0, 255}},
                 {7, {253, 0, 0, 255}},
                 {8, {42, 255, 56, 255}},
                 {9, {42, 255, 131, 255}},
                 {15, {42, 255, 77, 255}}});
}

TEST(Bc7Decoder, Mode2ThreeSubsetsReadAnchorsOfEach) {
  // Partition 0: subsets 0 0 1 1 / 0 0 1 1 / 0 2 2 1 / 2 2 2 2, anchors 0, 3 and 15 (one-bit
  // indices). Subset 0 red, subset 1 green, subset 2 black to red: weight 43 gives red
  // (43*255 + 32) >> 6 = 171, the anchor's weight 21 gives 84.
  Fields f;
  f.put(0b100, 3).put(0, 6);
  f.put_each({31, 31, 0, 0, 0, 31}, 5).put_each({0, 0, 31, 31, 0, 0}, 5).put_each({0, 0, 0, 0, 0, 0}, 5);
  f.put(0, 1).put_each({0, 3}, 2).put(1, 1).put_each({0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, 2).put(1, 1);
  expect_texels(decode_bc7_block, f,
                {{0, {255, 0, 0, 255}},
                 {2, {0, 255, 0, 255}},
                 {3, {0, 255, 0, 255}},
                 {9, {171, 0, 0, 255}},
                 {10, {0, 0, 0, 255}},
                 {15, {84, 0, 0, 255}}});
}

TEST(Bc7Decoder, Mode4RotationAndIndexSelection) {
  // Index selection 1: colour takes the three-bit indices, alpha the two-bit ones. Red 0 to 255,
  // green 16 -> 132, blue 255 to 0, alpha 0 to 255. Texel 0: colour weight 27 -> red 108, blue
  // (37*255 + 32) >> 6 = 147; alpha weight 21 -> 84. Rotation 1 then swaps red and alpha.
  Fields f;
  f.put(1 << 4, 5).put(1, 2).put(1, 1);
  f.put_each({0, 31, 16, 16, 31, 0}, 5).put_each({0, 63}, 6);
  f.put(1, 1).put(3, 2).put(0, 2 * 14);
  f.put(3, 2).put(0, 3).put(0, 3 * 14);
  expect_texels(decode_bc7_block, f, {{0, {84, 132, 147, 108}}, {1, {255, 132, 255, 0}}, {2, {0, 132, 255, 0}}});
}

TEST(Bc7Decoder, BlockWithoutModeIsTransparentBlack) {
  const uint8_t block[16] = {};
  uint8_t rgba[64];
  for (uint8_t& v : rgba) v = 0x5A;
  decode_bc7_block(block, rgba);
  for (uint8_t v : rgba) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace tarvo::texcomp
