// Where the encoders read and write: 16 bytes per block in row-major block order, edge texels
// repeated for partial blocks, the row stride honoured, and the same bytes on every SIMD path.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tarvo/texcomp.hpp"
#include "tarvo/texcomp_simd.hpp"
#include "test_images.hpp"

namespace tarvo::texcomp {
namespace {

using testing::Image;

struct Format {
  const char* name;
  void (*compress)(const BlockSurface&, uint8_t*);
  void (*decode)(const uint8_t*, uint8_t*);
};

void compress_bc7_import(const BlockSurface& surface, uint8_t* out) {
  compress_bc7_blocks(surface, out, kOpaqueImportBc7Settings);
}

const Format kFormats[] = {{"bc3", compress_bc3_blocks, decode_bc3_block},
                           {"bc7", compress_bc7_import, decode_bc7_block}};

// Each 4x4 block its own solid opaque colour, so a decoded block shows where it came from.
Image block_numbered(int width, int height) {
  return testing::make_image(width, height, [](int x, int y, uint8_t* p) {
    p[0] = static_cast<uint8_t>((x / 4) * 8);
    p[1] = static_cast<uint8_t>((y / 4) * 8);
    p[2] = static_cast<uint8_t>(((x / 4) * 37 + (y / 4) * 11) % 256);
    p[3] = 255;
  });
}

TEST(BlockLayout, TileIsSixteenKilobytesOfBlocksInRowMajorOrder) {
  const Image tile = block_numbered(128, 128);
  for (const Format& format : kFormats) {
    std::vector<uint8_t> out(16384 + 64, 0xAB);
    format.compress(tile.surface(), out.data());
    for (size_t i = 16384; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << format.name << ": wrote past the tile";
    uint8_t texels[64];
    for (int b = 0; b < 1024; ++b) {
      format.decode(&out[16 * b], texels);
      const uint8_t* source = &tile.rgba[(static_cast<size_t>(b / 32) * 4 * 128 + (b % 32) * 4) * 4];
      for (int t = 0; t < 16; ++t) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(texels[4 * t + c], source[c], 1) << format.name << ": block " << b << " texel " << t;
        }
      }
    }
  }
}

TEST(BlockLayout, PartialBlocksRepeatTheLastColumnAndRow) {
  // 6x5: columns 4 and 5 and row 4 fill their blocks only by repetition; their colours differ
  // from everything else, so any texel read from outside the image would show.
  const Image image = testing::make_image(6, 5, [](int x, int y, uint8_t* p) {
    p[0] = x < 4 ? 200 : 30;
    p[1] = y < 4 ? 40 : 220;
    p[2] = 120;
    p[3] = 255;
  });
  for (const Format& format : kFormats) {
    std::vector<uint8_t> out(4 * 16);
    format.compress(image.surface(), out.data());
    uint8_t texels[64];
    for (int b = 0; b < 4; ++b) {
      format.decode(&out[16 * b], texels);
      const uint8_t* corner = &image.rgba[(static_cast<size_t>(b / 2) * 4 * 6 + (b % 2) * 4) * 4];
      for (int t = 0; t < 16; ++t) {
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(texels[4 * t + c], corner[c], 1) << format.name << ": block " << b << " texel " << t;
      }
    }
  }
}

TEST(BlockLayout, RowStrideIsHonouredAndEmptySurfacesWriteNothing) {
  const Image image = testing::varied_image(16, 8);
  std::vector<uint8_t> padded(static_cast<size_t>(8) * 100, 0x77);
  for (int y = 0; y < 8; ++y)
    std::copy_n(&image.rgba[static_cast<size_t>(y) * 64], 64, &padded[static_cast<size_t>(y) * 100]);
  for (const Format& format : kFormats) {
    std::vector<uint8_t> compact(8 * 16), strided(8 * 16);
    format.compress(image.surface(), compact.data());
    format.compress({padded.data(), 16, 8, 100}, strided.data());
    EXPECT_EQ(compact, strided) << format.name;
    std::vector<uint8_t> untouched(16, 0xCD);
    format.compress({padded.data(), 0, 8, 100}, untouched.data());
    format.compress({padded.data(), 16, -4, 100}, untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xCD)) << format.name;
  }
}

// The encoders take several blocks at once (as many as a vector has lanes); a block's bytes must
// depend neither on the path nor on the blocks that share its vector, also when the last vector
// of a surface is only partly filled.
TEST(BlockLayout, EverySimdPathWritesTheSameBytes) {
  std::vector<SimdPath> paths;
  for (SimdPath path : kSimdPaths) {
    if (simd_path_supported(path)) paths.push_back(path);
  }
  if (paths.size() < 2) GTEST_SKIP() << "this processor offers only the baseline path";
  auto run = [&](const Image& image, SimdPath path, int which) {
    std::vector<uint8_t> out(testing::block_bytes(image));
    if (which == 0)
      compress_bc3_blocks_on(path, image.surface(), out.data());
    else
      compress_bc7_blocks_on(path, image.surface(), out.data(),
                             which == 1 ? kOpaqueImportBc7Settings : testing::kEverythingWithAlpha);
    return out;
  };
  // 256 blocks, and 45 (9 x 5): whole groups of every lane count, and a partial last one.
  for (const Image& image : {testing::varied_image(64, 64), testing::varied_image(36, 20)}) {
    for (int which = 0; which < 3; ++which) {
      const std::vector<uint8_t> baseline = run(image, SimdPath::kBaseline, which);
      for (SimdPath path : paths) {
        EXPECT_EQ(run(image, path, which), baseline)
            << simd_path_name(path) << " encoder " << which << " on " << image.width << "x" << image.height;
      }
    }
  }
}

TEST(BlockLayout, EachBlockIsEncodedAsItWouldBeAlone) {
  // 24 blocks around the centre of the varied picture, where its gradient, edges, flat part and
  // noise meet.
  const Image varied = testing::varied_image(64, 64);
  const Image image = testing::make_image(24, 16, [&](int x, int y, uint8_t* p) {
    std::copy_n(&varied.rgba[(static_cast<size_t>(y + 24) * 64 + x + 20) * 4], 4, p);
  });
  const int blocks_x = image.width / 4;
  auto bc7_everything = [](const BlockSurface& surface, uint8_t* out) {
    compress_bc7_blocks(surface, out, testing::kEverythingWithAlpha);
  };
  const std::pair<const char*, void (*)(const BlockSurface&, uint8_t*)> encoders[] = {
      {"bc3", compress_bc3_blocks}, {"bc7 import", compress_bc7_import}, {"bc7 every mode", bc7_everything}};
  for (const auto& [name, compress] : encoders) {
    std::vector<uint8_t> whole(testing::block_bytes(image));
    compress(image.surface(), whole.data());
    for (int b = 0; b < blocks_x * (image.height / 4); ++b) {
      const uint8_t* corner =
          &image.rgba[(static_cast<size_t>(b / blocks_x) * 4 * image.width + (b % blocks_x) * 4) * 4];
      std::vector<uint8_t> alone(kBlockBytes);
      compress({corner, 4, 4, image.width * 4}, alone.data());
      EXPECT_EQ(alone, std::vector<uint8_t>(whole.begin() + kBlockBytes * b, whole.begin() + kBlockBytes * (b + 1)))
          << name << ": block " << b;
    }
  }
}

}  // namespace
}  // namespace tarvo::texcomp
