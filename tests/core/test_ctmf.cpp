// Match table: its size rule, the bucket discipline the parse relies on, and where its memory
// comes from and goes back to.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "compress/ctmf.h"

namespace {

PithLZ_CompressSettings no_settings() {
  PithLZ_CompressSettings s;
  std::memset(&s, 0, sizeof s);
  return s;
}

TEST(CtmfSize, Log2NearestRoundsAtOnePlusHalfRootTwo) {
  struct Case {
    float x;
    int32_t want;
  } cases[] = {{1.0f, 0},   {16384.0f, 14}, {27000.0f, 14},     {28000.0f, 15},
               {100.0f, 6}, {120.0f, 7},    {1073741824.0f, 30}};
  for (const Case& c : cases) EXPECT_EQ(ptLog2NearestF(c.x), c.want) << c.x;
}

TEST(CtmfSize, TableBitsFollowLengthLevelAndSetting) {
  struct Case {
    int64_t len;
    int32_t level;
    int32_t setting;
    int32_t want;
  } cases[] = {
      {16384, 4, 0, 17},             // a tile: 14, raised to the minimum
      {100, 4, 0, 17},               //
      {int64_t{1} << 30, 4, 0, 24},  // capped at the maximum
      {int64_t{1} << 20, 2, 0, 19},  // low levels take one bit less
      {100, 2, 0, 16},               //
      {16384, 4, 110, 10},           // above 100: the setting less 100, forced
      {16384, 4, 20, 17},            // otherwise at most the length's bits
      {16384, 4, 5, 12},             // and at least 12
      {16384, 4, 200, 28},           //
  };
  for (const Case& c : cases) {
    PithLZ_CompressSettings s = no_settings();
    s.matchTableSizeLog2 = c.setting;
    EXPECT_EQ(slz_match_table_bits(c.len, c.level, &s, 16, 20, 17, 24), c.want)
        << c.len << " at level " << c.level << " with " << c.setting;
  }
}

TEST(CtmfSize, SeekChunksBoundTheLengthThatSizesTheTable) {
  PithLZ_CompressSettings s = no_settings();
  s.seekChunkReset = 1;
  s.seekChunkLen = 0x40000;
  EXPECT_EQ(slz_match_table_bits(int64_t{1} << 28, 4, &s, 16, 20, 17, 24), 18);
}

// A table over a buffer, built the way the encoder builds its own.
struct Table {
  std::vector<uint32_t> entries;
  granite_ctmf mf{};
  explicit Table(const uint8_t* base, int32_t bits = 17) : entries(size_t{1} << bits) {
    mf.table = entries.data();
    mf.table_bits = bits;
    mf.bucket_mask = (1u << bits) - 4;
    mf.base_ptr = base;
    mf.hash_mul = granite_ctmf::kHashMul << 32;
  }
};

TEST(CtmfBuckets, KeepTheFourNewestPositionsNewestFirst) {
  std::vector<uint8_t> data(64, 0x5A);
  Table t(data.data());
  for (int pos = 0; pos < 5; ++pos) t.mf.insert4(data.data() + pos);
  uint32_t hash = t.mf.hash4(pt_load_le64(data.data()));
  const uint32_t* bucket = t.mf.bucket4(hash);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bucket[i] & granite_ctmf::kPositionMask, static_cast<uint32_t>(4 - i));
    EXPECT_EQ(bucket[i] & granite_ctmf::kCheckMask, hash & granite_ctmf::kCheckMask);
  }
}

TEST(CtmfBuckets, FourByteHashSeesFourBytesAndEightByteHashSeesEight) {
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t b[8] = {1, 2, 3, 4, 9, 9, 9, 9};
  Table t(a);
  uint64_t va = pt_load_le64(a), vb = pt_load_le64(b);
  EXPECT_EQ(t.mf.hash4(va), t.mf.hash4(vb));
  EXPECT_NE(t.mf.bucket8(va), t.mf.bucket8(vb));
  uint8_t c[8] = {1, 2, 3, 5, 5, 6, 7, 8};
  EXPECT_NE(t.mf.hash4(va), t.mf.hash4(pt_load_le64(c)));
}

TEST(CtmfBuckets, DistancesWrapAtTheTwentySixBitPositionRange) {
  std::vector<uint8_t> data(16);
  Table t(data.data());
  const uint8_t* far = data.data() + (int64_t{1} << 26) + 100;  // only its offset from base is used
  uint32_t entry_of_200 = 0xFC000000u | 200u;
  EXPECT_EQ(t.mf.distance(data.data() + 300, entry_of_200), 100u);
  // 2^26 + 100 bytes in, position 200 aliases to a distance no larger than the position's own.
  EXPECT_EQ(t.mf.distance(far, entry_of_200), (1u << 26) - 100u);
  // A never-written entry proposes the buffer's first byte.
  EXPECT_EQ(t.mf.distance(data.data() + 12, 0u), 12u);
}

TEST(CtmfBuckets, PendingPositionIsHashedOneStepAhead) {
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Table t(data.data());
  t.mf.set_next(data.data() + 9);
  t.mf.insert_next_both();
  uint64_t v = pt_load_le64(data.data() + 9);
  uint32_t h = t.mf.hash4(v);
  EXPECT_EQ(t.mf.bucket4(h)[0], (h & granite_ctmf::kCheckMask) | 9u);
  EXPECT_EQ(t.mf.bucket8(v)[0], (h & granite_ctmf::kCheckMask) | 9u);
}

class CtmfMemory : public testing::Test {
 protected:
  static constexpr int32_t kBits = 10;
  alignas(16) static inline uint8_t memory[(4 << kBits) + 256];
  ptArenaAllocator arena;
  granite_ctmf mf{};
};

TEST_F(CtmfMemory, TableFromTheArenaIsAlignedAndGoesBack) {
  arena.Init(memory, sizeof memory, false);
  arena.BeginHeadered();
  CTMF_alloc_table(&mf, &arena, int64_t{1} << kBits, 64);
  mf.table_bits = kBits;
  ASSERT_NE(mf.table_block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mf.table) % 64, 0u);
  EXPECT_GE(reinterpret_cast<uint8_t*>(mf.table), memory);
  EXPECT_LE(reinterpret_cast<uint8_t*>(mf.table + (1 << kBits)), memory + sizeof memory);
  CTMF_free_table(&mf);
  EXPECT_EQ(mf.table, nullptr);
  EXPECT_EQ(arena.top, memory);
}

TEST_F(CtmfMemory, TableThatDoesNotFitComesFromTheHook) {
  arena.Init(memory, 64, true);
  arena.BeginHeadered();
  CTMF_alloc_table(&mf, &arena, int64_t{1} << kBits, 64);
  mf.table_bits = kBits;
  EXPECT_EQ(mf.table_block, nullptr);
  ASSERT_NE(mf.table, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mf.table) % 64, 0u);
  std::memset(mf.table, 0, 4 << kBits);  // the whole table is usable memory
  CTMF_free_table(&mf);
  EXPECT_EQ(mf.table, nullptr);
  EXPECT_EQ(arena.top, memory);
}

}  // namespace
