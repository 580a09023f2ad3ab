// Expected values here are worked out by hand from the filter definitions; the operations' fast
// paths (whole rows, taps known in advance) are also checked against plain texel-by-texel
// statements of the same definitions on awkward sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "tarvo/image.hpp"

namespace tarvo::image {
namespace {

// A gray image whose rows repeat `row` `height` times (or the columns, when transposed).
Image gray(std::uint32_t width, std::uint32_t height, const std::vector<std::uint16_t>& values, int depth = 8) {
  Image image(width, height, 1, depth);
  // Indexes the list by the texel's row-major position modulo its length: a list of width values
  // repeats on every row, width times height values fill the image once, and one value fills it
  // all, so gray(3, 3, {9}) is nine 9s.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      image.set_sample(x, y, 0, values[(std::size_t{y} * width + x) % values.size()]);
  return image;
}

// Reads one channel in row-major order, the layout every expected vector in these tests is written
// in.
std::vector<std::uint16_t> samples(const Image& image, int channel = 0) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t y = 0; y < image.height(); ++y)
    for (std::uint32_t x = 0; x < image.width(); ++x) out.push_back(image.sample(x, y, channel));
  return out;
}

// Concatenates the channels one after another rather than interleaving them, so one comparison
// covers every channel of two images of the same size.
std::vector<std::uint16_t> samples_of_all_channels(const Image& image) {
  std::vector<std::uint16_t> out;
  for (int c = 0; c < image.channels(); ++c) {
    const std::vector<std::uint16_t> channel = samples(image, c);
    out.insert(out.end(), channel.begin(), channel.end());
  }
  return out;
}

using V = std::vector<std::uint16_t>;

// Output texel i reads source texel floor((i + 0.5) * source / target): for 3 to 7, i = 1 gives
// 1.5 * 3 / 7 = 0.64, texel 0, and i = 2 gives 1.07, texel 1; for 2 to 3, i = 1 gives exactly 1
// and i = 2 gives 1.67, both texel 1.
TEST(ResizeNearest, SamplesAtTexelCentres) {
  struct Case {
    const char* name;
    Image source;
    std::uint32_t width, height;
    V expected;
  };
  const Case cases[] = {
      {"3 to 7", gray(3, 1, {0, 100, 200}), 7, 1, {0, 0, 100, 100, 100, 200, 200}},
      {"4 to 2 takes the odd texels", gray(4, 1, {10, 20, 30, 40}), 2, 1, {20, 40}},
      {"2x2 to 4x4, x and y apart", gray(2, 2, {1, 2, 3, 4}), 4, 4, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
      {"vertical 1x3 to 1x7", gray(1, 3, {0, 100, 200}), 1, 7, {0, 0, 100, 100, 100, 200, 200}},
      {"16-bit samples kept", gray(2, 1, {1000, 65535}, 16), 3, 1, {1000, 65535, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image result = resize_nearest(c.source, c.width, c.height);
    EXPECT_EQ(result.width(), c.width);
    EXPECT_EQ(result.height(), c.height);
    // Nearest sampling copies samples unchanged, so the depth must carry over; the 16-bit case
    // shows 65535 is not narrowed.
    EXPECT_EQ(result.bit_depth(), c.source.bit_depth());
    EXPECT_EQ(samples(result), c.expected);
  }
}

TEST(ResizeNearest, TileContentToTileSideRepeatsEverySixteenthTexel) {
  // 120 -> 128: output i takes floor((i + 0.5) * 0.9375); the 8 repeats fall on i = 8, 24, ..., 120.
  Image row(120, 1, 1, 8);
  for (std::uint32_t x = 0; x < 120; ++x) row.set_sample(x, 0, 0, static_cast<std::uint16_t>(x));
  const V out = samples(resize_nearest(row, 128, 1));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[7], 7);
  EXPECT_EQ(out[8], 7);
  EXPECT_EQ(out[9], 8);
  EXPECT_EQ(out[24], 22);
  EXPECT_EQ(out[120], 112);
  EXPECT_EQ(out[121], 113);
  EXPECT_EQ(out[127], 119);
  // The source values are all distinct and the step is below one texel, so each adjacent pair of
  // equal outputs marks one duplicated texel, 128 - 120 = 8 of them.
  int repeats = 0;
  for (int i = 1; i < 128; ++i) repeats += out[i] == out[i - 1];
  EXPECT_EQ(repeats, 8);
}

TEST(ResizeNearest, KeepsEveryChannel) {
  Image rgba(1, 1, 4, 8);
  for (int c = 0; c < 4; ++c) rgba.set_sample(0, 0, c, static_cast<std::uint16_t>(10 + c));
  const Image result = resize_nearest(rgba, 2, 2);
  // All four outputs read the one source texel, so any of them shows whether each of the four
  // channels was carried.
  EXPECT_EQ(result.rgba8(1, 1), (Rgba8{10, 11, 12, 13}));
}

// Output i draws on source texels 2i - 1 to 2i + 2 with weights 1, 3, 3, 1 in quarters, dropping
// taps outside the image and dividing by the weights that remain, which gives sevenths at the
// edges and eighths inside.
TEST(HalveTriangle, WeighsOneThreeThreeOneAndRenormalisesAtTheEdges) {
  struct Case {
    const char* name;
    Image source;
    V expected;
  };
  const Case cases[] = {
      // out 0: (0*3 + 10*3 + 20*1) / 7 = 7.14; out 1: (10*1 + 20*3 + 30*3) / 7 = 22.86
      {"both edges of a row", gray(4, 2, {0, 10, 20, 30}), {7, 23}},
      // out 0: 60/7 = 8.57; out 1 (all four taps): 20/8 = 2.5 rounds away from zero; out 2: 0
      {"a half rounds up", gray(6, 2, {0, 20, 0, 0, 0, 0}), {9, 3, 0}},
      {"a half of one", gray(6, 2, {0, 4, 0, 0, 0, 0}), {2, 1, 0}},
      // the same along columns: texel rows 0..5 hold 0, 20, 0, 0, 0, 0
      {"columns", gray(2, 6, {0, 0, 20, 20, 0, 0, 0, 0, 0, 0, 0, 0}), {9, 3, 0}},
      // one texel of 64 at (1, 1): (0,0) 64*3/7*3/7 = 11.76; (1,0) 64/7*3/7 = 3.92;
      // (0,1) 64*3/7/7 = 3.92; (1,1) 64/49 = 1.31
      {"two directions", gray(4, 4, {0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), {12, 4, 4, 1}},
      // 3000/7 = 428.57, 1000/7 = 142.86; a 16-bit level is not clamped to 255
      {"16-bit", gray(4, 2, {0, 1000, 0, 0}, 16), {429, 143}},
      {"16-bit top of range", gray(2, 2, {65535}, 16), {65535}},
      // width 5: out 1 has all four taps inside (texels 1 to 4)
      {"odd side", gray(5, 2, {0, 0, 0, 0, 80}), {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image result = halve_triangle(c.source);
    // Each side halves rounding down, so width 5 gives 2 outputs and the fifth texel reaches the
    // result only as the last tap of output 1.
    EXPECT_EQ(result.width(), c.source.width() / 2);
    EXPECT_EQ(result.height(), c.source.height() / 2);
    EXPECT_EQ(result.bit_depth(), c.source.bit_depth());
    EXPECT_EQ(samples(result), c.expected);
  }
}

TEST(HalveTriangle, FiltersAlphaLikeAnyChannelWithoutPremultiplying) {
  Image rgba(4, 2, 4, 8);
  for (std::uint32_t y = 0; y < 2; ++y) {
    rgba.set_sample(0, y, 0, 200);                                        // red, transparent
    for (std::uint32_t x = 1; x < 4; ++x) rgba.set_sample(x, y, 3, 255);  // black, opaque
  }
  const Image result = halve_triangle(rgba);
  // red 600/7 = 85.7, alpha (0*3 + 255*3 + 255) / 7 = 145.7; then texels 1 to 3 only
  EXPECT_EQ(result.rgba8(0, 0), (Rgba8{86, 0, 0, 146}));
  EXPECT_EQ(result.rgba8(1, 0), (Rgba8{0, 0, 0, 255}));
}

TEST(Paste, CopiesInsideAndRefusesWhatDoesNotFit) {
  const Image patch = gray(2, 2, {1, 2, 3, 4});
  Image target = gray(3, 3, {9});
  // A 2x2 patch at (1, 1) fills the target exactly to its bottom-right corner, the largest offset
  // that still fits.
  ASSERT_TRUE(paste(target, patch, 1, 1));
  EXPECT_EQ(samples(target), (V{9, 9, 9, 9, 1, 2, 9, 3, 4}));

  Image untouched = gray(3, 3, {9});
  // Every refused paste must leave the target as it was, which the final comparison checks after
  // all four.
  EXPECT_FALSE(paste(untouched, patch, 2, 1));
  EXPECT_FALSE(paste(untouched, patch, 1, 2));
  // With x = 0xffffffff, x + 2 wraps to 1 in 32-bit unsigned arithmetic; the paste must still be
  // refused.
  EXPECT_FALSE(paste(untouched, patch, 0xffffffff, 0));
  // This patch fits but is 16-bit against an 8-bit target, and a depth mismatch is refused too.
  EXPECT_FALSE(paste(untouched, gray(2, 2, {1}, 16), 0, 0));
  // V(9, 9) is nine samples of 9, not the list {9, 9}.
  EXPECT_EQ(samples(untouched), V(9, 9));
}

TEST(Rgba8Region, ConvertsEachTexel) {
  Image wide(3, 2, 2, 16);
  for (std::uint32_t x = 0; x < 3; ++x)
    for (std::uint32_t y = 0; y < 2; ++y) {
      // Channel 0 is 257 times (10y + x), which the expectations read back as exactly 10y + x in 8
      // bits; channel 1 at full scale is expected as alpha 255.
      wide.set_sample(x, y, 0, static_cast<std::uint16_t>(257 * (10 * y + x)));
      wide.set_sample(x, y, 1, 65535);
    }
  // The region starts at source column 1, so region texel (1, 1) is source (2, 1), whose level 257
  // * 12 is expected as 12 on red, green and blue.
  const Image region = rgba8_region(wide, 1, 0, 2, 2);
  ASSERT_EQ(region.channels(), 4);
  EXPECT_EQ(region.rgba8(0, 0), (Rgba8{1, 1, 1, 255}));
  EXPECT_EQ(region.rgba8(1, 1), (Rgba8{12, 12, 12, 255}));
}

// Every layout the decoder produces, at sizes whose edges fall on every tap pattern: odd and even
// sides, sides of 2 and 3 (no inner texel), and wider ones with many inner texels.
struct Layout {
  std::uint32_t width, height;
  int channels, depth;
};
constexpr Layout kAwkwardLayouts[] = {
    {2, 2, 4, 8},  {3, 5, 4, 8},   {5, 3, 3, 8},   {7, 9, 1, 8},   {9, 7, 2, 8},
    {4, 6, 4, 16}, {11, 5, 3, 16}, {6, 13, 2, 16}, {37, 4, 1, 16}, {130, 131, 4, 8},
};

Image noise(const Layout& layout, std::uint32_t seed) {
  // A fixed seed keeps the noise, and so any failure, the same on every run.
  std::mt19937 random(seed);
  Image image(layout.width, layout.height, layout.channels, layout.depth);
  const std::uint32_t top = layout.depth == 16 ? 65535 : 255;
  for (std::uint32_t y = 0; y < layout.height; ++y)
    for (std::uint32_t x = 0; x < layout.width; ++x)
      for (int c = 0; c < layout.channels; ++c) {
        // A third of the samples at the ends of the range, where clamping and rounding bite.
        const std::uint32_t pick = random() % 3;
        // Mid-range values take a second draw, so the sequence consumed depends on earlier picks;
        // only the seed needs to match to reproduce it.
        image.set_sample(x, y, c, static_cast<std::uint16_t>(pick == 0 ? 0 : pick == 1 ? top : random() % (top + 1)));
      }
  return image;
}

// The triangle filter along one direction at output position i, straight from its definition.
template <class Sample>
float filter_at(std::uint32_t i, std::uint32_t size, Sample&& sample) {
  static constexpr float kWeights[4] = {0.25f, 0.75f, 0.75f, 0.25f};
  float sum = 0.0f, weights = 0.0f;
  for (int k = 0; k < 4; ++k) {
    // Computed in signed 64-bit arithmetic so that 2i - 1 at i = 0 is -1 and gets skipped, instead
    // of wrapping to a huge unsigned index.
    const std::int64_t at = std::int64_t{2} * i - 1 + k;
    if (at < 0 || at >= static_cast<std::int64_t>(size)) continue;
    sum += kWeights[k] * sample(static_cast<std::uint32_t>(at));
    weights += kWeights[k];
  }
  // From plain_halve, i is below size / 2, so tap 2i always lies inside and weights is never zero;
  // for i = 0 and size 4 the taps 0, 1, 2 leave 0.75 + 0.75 + 0.25 = 1.75, the sevenths of the
  // hand-worked cases.
  return sum / weights;
}

Image plain_halve(const Image& source) {
  Image result(source.width() / 2, source.height() / 2, source.channels(), source.bit_depth());
  const float top = source.bit_depth() == 16 ? 65535.0f : 255.0f;
  for (std::uint32_t j = 0; j < result.height(); ++j)
    for (std::uint32_t i = 0; i < result.width(); ++i)
      for (int c = 0; c < source.channels(); ++c) {
        // Separable form: the inner call filters row y across x, and the outer call filters those
        // row results down y, with the same weights in both directions.
        const float v = filter_at(j, source.height(), [&](std::uint32_t y) {
          return filter_at(i, source.width(), [&](std::uint32_t x) { return float(source.sample(x, y, c)); });
        });
        // Clamping keeps the float within the depth's range before the cast; std::round takes
        // halves away from zero, matching the 2.5 to 3 case above.
        result.set_sample(i, j, c, static_cast<std::uint16_t>(std::round(std::clamp(v, 0.0f, top))));
      }
  return result;
}

TEST(FastPaths, MatchTheirPlainDefinitionsOnAwkwardSizes) {
  for (const Layout& layout : kAwkwardLayouts) {
    SCOPED_TRACE(testing::Message() << layout.width << "x" << layout.height << ", " << layout.channels << " channels, "
                                    << layout.depth << " bits");
    // Seeded from the layout's size, so each layout gets different noise that stays the same
    // between runs.
    const Image source = noise(layout, layout.width * 1000 + layout.height);
    EXPECT_EQ(samples_of_all_channels(halve_triangle(source)), samples_of_all_channels(plain_halve(source)));

    // A region off the origin reaching the right and bottom edges.
    const std::uint32_t x = layout.width / 3, y = layout.height / 2;
    // x and y are a third and a half of the sides, so the region is off the origin and, being as
    // wide and tall as what remains, touches the right and bottom edges.
    const Image region = rgba8_region(source, x, y, layout.width - x, layout.height - y);
    for (std::uint32_t row = 0; row < region.height(); ++row)
      for (std::uint32_t column = 0; column < region.width(); ++column)
        ASSERT_EQ(region.rgba8(column, row), source.rgba8(x + column, y + row)) << column << ", " << row;

    // One enlargement by odd amounts and one fixed small 3x2 target, so both growing and shrinking
    // are compared on every layout.
    for (const auto& [width, height] : {std::pair{layout.width * 2 + 1, layout.height + 3}, std::pair{3u, 2u}}) {
      const Image scaled = resize_nearest(source, width, height);
      for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t column = 0; column < width; ++column)
          for (int c = 0; c < layout.channels; ++c) {
            // The reference mapping in double precision, floor((column + 0.5) * source / target),
            // which the fast path must reproduce texel for texel.
            const auto sx = static_cast<std::uint32_t>((column + 0.5) * layout.width / width);
            const auto sy = static_cast<std::uint32_t>((row + 0.5) * layout.height / height);
            ASSERT_EQ(scaled.sample(column, row, c), source.sample(sx, sy, c)) << width << "x" << height;
          }
    }
  }
}

}  // namespace
}  // namespace tarvo::image
