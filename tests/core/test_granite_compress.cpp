// Granite encoder as a whole: every output decodes back to its input, stays within the size
// bound and is the same on every run; the block driver's fixed forms hold at their edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compress/pithlz_compress.h"
#include "pithlz.h"
#include "tile_corpus.hpp"

namespace {

using tarvo::test::kAllTileKinds;
using tarvo::test::make_tile;
using tarvo::test::tile_kind_name;
using tarvo::test::TileKind;

std::vector<uint8_t> compress(const std::vector<uint8_t>& raw, const PithLZ_CompressSettings* settings = nullptr) {
  std::vector<uint8_t> out(
      static_cast<size_t>(PithLZ_CompressedSizeBound(PithLZ_Compressor_Granite, static_cast<int64_t>(raw.size()))));
  int64_t n = PithLZ_Compress(PithLZ_Compressor_Granite, raw.data(), static_cast<int64_t>(raw.size()), out.data(),
                              PithLZ_CompressionLevel_Normal, settings, nullptr, nullptr, nullptr, 0);
  EXPECT_GT(n, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Decodes with the arguments the system uses, sized for the input.
std::vector<uint8_t> decompress(const std::vector<uint8_t>& comp, size_t raw_len) {
  std::vector<uint8_t> out(raw_len);
  int64_t n =
      PithLZ_Decompress(comp.data(), static_cast<int64_t>(comp.size()), out.data(), static_cast<int64_t>(raw_len), 0, 0,
                        0, nullptr, 0, nullptr, nullptr, nullptr, 0, PithLZ_Decode_ThreadPhaseAll);
  if (n != static_cast<int64_t>(raw_len)) out.clear();
  return out;
}

// Round trip, bound and repeatability of one input; answers the compressed size.
size_t check_round_trip(const std::vector<uint8_t>& raw, const std::string& what) {
  std::vector<uint8_t> comp = compress(raw);
  EXPECT_LE(static_cast<int64_t>(comp.size()),
            PithLZ_CompressedSizeBound(PithLZ_Compressor_Granite, static_cast<int64_t>(raw.size())))
      << what;
  EXPECT_TRUE(decompress(comp, raw.size()) == raw) << what << " does not decode back";
  EXPECT_TRUE(compress(raw) == comp) << what << " compresses differently the second time";
  return comp.size();
}

void round_trip_tiles(uint32_t seeds_per_kind) {
  for (TileKind kind : kAllTileKinds) {
    size_t raw = 0, packed = 0;
    for (uint32_t seed = 1; seed <= seeds_per_kind; ++seed) {
      std::vector<uint8_t> tile = make_tile(kind, 16384, seed);
      packed += check_round_trip(tile, tile_kind_name(kind) + " seed " + std::to_string(seed));
      raw += tile.size();
      if (testing::Test::HasFailure()) return;
    }
    testing::Test::RecordProperty(tile_kind_name(kind) + "_ratio", std::to_string(static_cast<double>(packed) / raw));
  }
}

TEST(GraniteRoundTrip, TilesOfEveryKind) { round_trip_tiles(30); }

// The full corpus (more than 10,000 tiles and inputs up to 1 MiB) takes minutes under the
// sanitizers; TARVO_LONG_TESTS=1 runs it.
TEST(GraniteRoundTrip, LongCorpus) {
  if (std::getenv("TARVO_LONG_TESTS") == nullptr) GTEST_SKIP() << "set TARVO_LONG_TESTS=1 for the full corpus";
  round_trip_tiles(1700);  // 10,200 tiles
  for (uint32_t seed = 1; seed <= 60 && !HasFailure(); ++seed) {
    size_t len = 1 + (seed * 2654435761u) % (1 << 20);
    check_round_trip(make_tile(kAllTileKinds[seed % 6], len, seed), "input of " + std::to_string(len));
  }
}

TEST(GraniteRoundTrip, InputsAcrossChunkAndBlockEdges) {
  for (size_t len : {25, 127, 128, 129, 200, 1000})
    for (TileKind kind : {TileKind::Text, TileKind::Bc3Like, TileKind::Random, TileKind::Sparse})
      check_round_trip(make_tile(kind, len, static_cast<uint32_t>(len)),
                       tile_kind_name(kind) + " of " + std::to_string(len));
  // Past a chunk or a block: each size once, the kinds taking turns.
  const size_t large[] = {0x1FFFF,       0x20000, 0x20001, 0x20000 + 20,
                          0x3FFFF,       0x40000, 0x40001, 0x40000 + 0x20000 + 31,
                          0x60000 + 777, 1 << 20};
  for (size_t i = 0; i < std::size(large); ++i) {
    TileKind kind = kAllTileKinds[i % std::size(kAllTileKinds)];
    check_round_trip(make_tile(kind, large[i], static_cast<uint32_t>(i)),
                     tile_kind_name(kind) + " of " + std::to_string(large[i]));
  }
}

TEST(GraniteRoundTrip, MatchesReachIntoEarlierBlocks) {
  std::vector<uint8_t> block = make_tile(TileKind::Random, 0x40000, 12);
  std::vector<uint8_t> raw = block;
  raw.insert(raw.end(), block.begin(), block.end());
  size_t packed = check_round_trip(raw, "a repeated block");
  EXPECT_LT(packed, block.size() + 1000);
}

std::vector<std::vector<uint8_t>> fixture_tiles(const std::string& name) {
  const char* root = std::getenv("TARVO_SOURCE_DIR");
  std::vector<std::vector<uint8_t>> tiles;
  if (root == nullptr) return tiles;
  std::FILE* f = std::fopen((std::string(root) + "/tests/fixtures/core/" + name).c_str(), "rb");
  if (f == nullptr) return tiles;
  std::vector<uint8_t> tile(16384);
  while (std::fread(tile.data(), 1, tile.size(), f) == tile.size()) tiles.push_back(tile);
  std::fclose(f);
  return tiles;
}

TEST(GraniteRoundTrip, TilesOfRealArt) {
  // BC3 of opaque art repeats its alpha half in every block; a parse that missed those
  // repeats would leave these tiles near their raw size.
  struct Case {
    const char* file;
    double max_ratio;
  } cases[] = {{"art_bc3_tiles.bin", 0.5}, {"art_bc7_tiles.bin", 0.95}};
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> tiles = fixture_tiles(c.file);
    ASSERT_EQ(tiles.size(), 2u) << c.file;
    for (const auto& tile : tiles)
      EXPECT_LT(static_cast<double>(check_round_trip(tile, c.file)), c.max_ratio * 16384) << c.file;
  }
}

TEST(GraniteBlocks, TwentyByteChunkAtTheEndIsStored) {
  std::vector<uint8_t> raw = make_tile(TileKind::Text, 0x20000 + 20, 13);
  std::vector<uint8_t> comp = compress(raw);
  ASSERT_LT(comp.size(), raw.size());
  std::vector<uint8_t> tail = {0x80, 0x00, 0x14};
  tail.insert(tail.end(), raw.end() - 20, raw.end());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), comp.end() - 23));
}

TEST(GraniteBlocks, BlocksUnder128BytesAreStoredUnlessUniform) {
  PithLZ_CompressSettings s = PithLZ_CompressSettings_Default();
  s.spaceSpeedTradeoffBytes = 30;  // lets inputs above 30 bytes reach the encoder
  std::vector<uint8_t> text = make_tile(TileKind::Text, 127, 14);
  std::vector<uint8_t> want = {0xCC, 0x06};
  want.insert(want.end(), text.begin(), text.end());
  EXPECT_EQ(compress(text, &s), want);
  EXPECT_EQ(compress(std::vector<uint8_t>(100, 7), &s), (std::vector<uint8_t>{0x8C, 0x06, 0x07, 0xFF, 0xFF, 7}));
}

TEST(GraniteBlocks, UniformChunkInsideAMixedBlockIsOneShortArray) {
  std::vector<uint8_t> raw(0x20000, 0x33);
  std::vector<uint8_t> rest = make_tile(TileKind::Text, 5000, 15);
  raw.insert(raw.end(), rest.begin(), rest.end());
  std::vector<uint8_t> comp = compress(raw);
  // Block header, quantum header, then the 6-byte run array for the first chunk.
  ASSERT_GT(comp.size(), 11u);
  EXPECT_EQ(comp[0], 0x8C);
  EXPECT_EQ(comp[5] >> 4, 3);  // a run-length array, not a chunk header
  EXPECT_EQ(comp[10], 0x33);
  EXPECT_TRUE(decompress(comp, raw.size()) == raw);
}

}  // namespace
