// What the encoders must keep: solid colours, smooth gradients, alpha where it is encoded and
// opaque alpha where it is not, and the BC7 settings record.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <set>

#include "tarvo/texcomp.hpp"
#include "test_images.hpp"

namespace tarvo::texcomp {
namespace {

using testing::Image;

// The colours cover both extremes and uneven values in between, with alpha ranging from 0 to 255.
constexpr std::array<std::array<uint8_t, 4>, 6> kSolids = {
    {{0, 0, 0, 0}, {255, 255, 255, 255}, {127, 128, 129, 7}, {1, 254, 3, 200}, {90, 37, 201, 128}, {8, 132, 66, 255}}};

// An 8x8 image is four whole 4x4 blocks of one colour.
Image solid(const std::array<uint8_t, 4>& colour) {
  return testing::make_image(8, 8, [&](int, int, uint8_t* p) {
    for (int c = 0; c < 4; ++c) p[c] = colour[c];
  });
}

// Compares channels first to first+count-1 of each texel, so (0, 3) is RGB and (3, 1) is alpha; it
// walks a's size, so b must be at least as large.
int largest_difference(const Image& a, const Image& b, int first, int count) {
  int largest = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    for (int c = first; c < first + count; ++c) largest = std::max(largest, std::abs(a.rgba[i + c] - b.rgba[i + c]));
  }
  return largest;
}

TEST(Bc3Encoder, SolidColoursKeepAlphaExactlyAndColourWithinOneStep) {
  for (const auto& colour : kSolids) {
    const Image image = solid(colour);
    const Image decoded = testing::decode(image, testing::bc3(image), decode_bc3_block);
    EXPECT_LE(largest_difference(image, decoded, 0, 3), 1)
        << int(colour[0]) << " " << int(colour[1]) << " " << int(colour[2]);
    // Alpha must come back exact, while each colour channel may be one step off.
    EXPECT_EQ(largest_difference(image, decoded, 3, 1), 0) << int(colour[3]);
  }
}

TEST(Bc3Encoder, AlphaTakesWhicheverPaletteFitsBetter) {
  // Cut-out edges (0 and 255 beside a narrow middle range) fit the six-value palette, whose
  // ends are 0 and 255 of their own; a ramp over the whole range fits the eight-value one.
  struct Case {
    const char* name;
    std::array<uint8_t, 16> alpha;
    bool six_values;
    int largest_error;
  };
  const Case cases[] = {
      {"cut-out", {0, 255, 100, 140, 0, 255, 120, 110, 0, 255, 130, 100, 0, 255, 140, 125}, true, 4},
      {"ramp", {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}, false, 18},
  };
  for (const Case& c : cases) {
    const Image image = testing::make_image(4, 4, [&](int x, int y, uint8_t* p) {
      p[0] = p[1] = p[2] = 128;
      p[3] = c.alpha[4 * y + x];
    });
    const std::vector<uint8_t> block = testing::bc3(image);
    // By the BC3 layout, a first alpha endpoint byte no greater than the second selects the
    // six-value palette with 0 and 255 of its own.
    EXPECT_EQ(block[0] <= block[1], c.six_values) << c.name;
    // Cut-out: endpoints 100 and 140 give steps of (140-100)/5 = 8, so the error is at most 4, and
    // 0 and 255 are exact. Ramp: steps of 255/7 ≈ 36.4 put any value within about 18 of an entry.
    EXPECT_LE(largest_difference(image, testing::decode(image, block, decode_bc3_block), 3, 1), c.largest_error)
        << c.name;
  }
}

TEST(Bc7Encoder, SolidColoursRoundTrip) {
  for (const auto& colour : kSolids) {
    const Image image = solid(colour);
    // The opaque settings are checked on RGB only; the alpha settings below are checked on all
    // four channels, within one step.
    const Image opaque = testing::decode(image, testing::bc7(image, kOpaqueImportBc7Settings), decode_bc7_block);
    // Exact but for black, which the opaque single-subset mode reaches only one step off.
    EXPECT_LE(largest_difference(image, opaque, 0, 3), colour[0] == 0 ? 1 : 0)
        << int(colour[0]) << " " << int(colour[1]) << " " << int(colour[2]);
    const Image with_alpha =
        testing::decode(image, testing::bc7(image, testing::kEverythingWithAlpha), decode_bc7_block);
    EXPECT_LE(largest_difference(image, with_alpha, 0, 4), 1) << int(colour[3]);
  }
}

TEST(BlockEncoders, GradientsStayAboveTheirBound) {
  // Every channel changes steadily: red rises 4 per column, green falls 3 per row, blue rises 2
  // per step of x+y, and alpha rises 4 per row.
  const Image gradient = testing::make_image(64, 64, [](int x, int y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 4);
    p[1] = static_cast<uint8_t>(255 - y * 3);
    p[2] = static_cast<uint8_t>((x + y) * 2);
    p[3] = static_cast<uint8_t>(y * 4);
  });
  const Image bc3 = testing::decode(gradient, testing::bc3(gradient), decode_bc3_block);
  EXPECT_GT(testing::psnr(gradient, bc3, 0, 3), 38.5);
  EXPECT_GT(testing::psnr(gradient, bc3, 3, 1), 48.0);
  const Image bc7 = testing::decode(gradient, testing::bc7(gradient, kOpaqueImportBc7Settings), decode_bc7_block);
  EXPECT_GT(testing::psnr(gradient, bc7, 0, 3), 45.0);
  const Image bc7_alpha =
      testing::decode(gradient, testing::bc7(gradient, testing::kEverythingWithAlpha), decode_bc7_block);
  EXPECT_GT(testing::psnr(gradient, bc7_alpha, 0, 4), 45.0);
}

TEST(Bc7Encoder, ThreeChannelsDecodeOpaqueWhateverTheAlpha) {
  const Image image = testing::varied_image(64, 64);
  Bc7Settings every_group = testing::kEverythingWithAlpha;
  // With three channels, the encoder must ignore source alpha even under settings that could
  // encode it.
  every_group.channel_count = 3;
  for (const Bc7Settings& settings : {kOpaqueImportBc7Settings, every_group}) {
    const Image decoded = testing::decode(image, testing::bc7(image, settings), decode_bc7_block);
    // Each fourth byte is a texel's alpha; ASSERT stops at the first texel that is not opaque.
    for (size_t i = 3; i < decoded.rgba.size(); i += 4) ASSERT_EQ(decoded.rgba[i], 255) << "texel " << i / 4;
    EXPECT_GT(testing::psnr(image, decoded, 0, 3), 26.0);
  }
}

TEST(BlockEncoders, AlphaIsKeptWhereEncoded) {
  const Image image = testing::varied_image(64, 64);
  const Image bc3 = testing::decode(image, testing::bc3(image), decode_bc3_block);
  EXPECT_GT(testing::psnr(image, bc3, 3, 1), 45.0);
  const Image bc7 = testing::decode(image, testing::bc7(image, testing::kEverythingWithAlpha), decode_bc7_block);
  EXPECT_GT(testing::psnr(image, bc7, 3, 1), 40.0);
}

// A BC7 block's mode is the position of the lowest set bit in its first byte. A zero byte gives
// the width of unsigned, which no allowed set contains.
std::set<int> modes_used(const std::vector<uint8_t>& blocks) {
  std::set<int> modes;
  for (size_t b = 0; b < blocks.size(); b += kBlockBytes)
    modes.insert(std::countr_zero(static_cast<unsigned>(blocks[b])));
  return modes;
}

TEST(Bc7Encoder, SearchesOnlyTheEnabledModes) {
  const Bc7Settings base = testing::kEverythingWithAlpha;
  // Enables one mode group alone, indexed from 0; the case names count groups from 1.
  auto only = [&](int group, bool alpha, bool skip_mode_2 = false) {
    Bc7Settings settings = base;
    settings.mode_group_enabled = {group == 0, group == 1, group == 2, group == 3};
    settings.skip_mode_2 = skip_mode_2;
    settings.channel_count = alpha ? 4 : 3;
    return settings;
  };
  struct Case {
    const char* name;
    Bc7Settings settings;
    std::set<int> allowed;
  };
  const Case cases[] = {
      {"import", kOpaqueImportBc7Settings, {1, 3, 6}},
      {"group 1", only(0, false), {0, 2}},
      {"group 1 without mode 2", only(0, false, true), {0}},
      {"group 2 opaque", only(1, false), {1, 3}},
      {"group 2 with alpha", only(1, true), {1, 3, 7}},
      {"group 3", only(2, true), {4, 5}},
      {"group 4", only(3, true), {6}},
  };
  const Image image = testing::varied_image(64, 64);
  for (const Case& c : cases) {
    const std::set<int> used = modes_used(testing::bc7(image, c.settings));
    // An empty set would let the check below pass without testing anything.
    EXPECT_FALSE(used.empty());
    for (int mode : used) EXPECT_TRUE(c.allowed.count(mode)) << c.name << ": mode " << mode;
  }
}

TEST(Bc7Encoder, RefinementAndWiderPartitionSearchLowerTheError) {
  const Image image = testing::varied_image(64, 64);
  auto rgb_psnr = [&](const Bc7Settings& settings) {
    return testing::psnr(image, testing::decode(image, testing::bc7(image, settings), decode_bc7_block), 0, 3);
  };
  const double import = rgb_psnr(kOpaqueImportBc7Settings);
  Bc7Settings unrefined = kOpaqueImportBc7Settings;
  // No refinement passes at all.
  unrefined.refinement_passes = {};
  Bc7Settings narrow = kOpaqueImportBc7Settings;
  // Sets both fast-skip values to 1, narrowing the partition search for modes 1 and 3.
  narrow.fast_skip_mode_1 = narrow.fast_skip_mode_3 = 1;
  // Each cut-down setting must lose PSNR against the full import settings, not merely match it.
  EXPECT_LT(rgb_psnr(unrefined), import);
  EXPECT_LT(rgb_psnr(narrow), import);
}

}  // namespace
}  // namespace tarvo::texcomp
