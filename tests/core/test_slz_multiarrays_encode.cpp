// The multi-array encoder: when it cuts an array, how its payload is laid out, and what it costs.
#include <gtest/gtest.h>

#include <random>

#include "array_encode_support.hpp"
#include "compress/slz_multiarrays_encode.h"
#include "decompress/slz_arrays.h"

namespace {

using tarvo::test::ArrayShape;
using tarvo::test::bytes;
using tarvo::test::level4_lambda;
using tarvo::test::make_array;

// Defaults of -1 and kSlzCostUnavailable stand for a refused cut; payload is filled only when size
// is not negative.
struct MultiResult {
  int64_t size = -1;
  float cost = kSlzCostUnavailable;
  bytes payload;
};

// Takes a 256-symbol histogram of src and leaves 64 bytes of room over its length, then encodes
// with the level-4 flags and lambda; the default bar of kSlzCostUnavailable sets no cost limit.
MultiResult encode_multi(const bytes& src, float bar = kSlzCostUnavailable, int level = 4) {
  ptHistogram h;
  slz_histogram(src.data(), static_cast<int64_t>(src.size()), h.count, 256, false);
  bytes out(src.size() + 64);
  MultiResult r;
  r.size = slz_encode_multiarray(out.data(), out.data() + out.size(), src.data(), static_cast<int64_t>(src.size()), h,
                                 nullptr, level, kSlzEntropyFlagsLevel4, level4_lambda(), slz_get_decode_cost_model(),
                                 bar, &r.cost);
  if (r.size >= 0) r.payload.assign(out.begin(), out.begin() + r.size);
  return r;
}

// Regions of unrelated statistics, one after another.
bytes regimes(const std::vector<std::pair<size_t, int>>& parts, std::mt19937& rng) {
  bytes a;
  for (auto [len, base] : parts) {
    // Each part's bytes are base plus a geometric draw capped at 40, so base 0 gives bytes 0 to 40
    // and base 150 gives 150 to 190: parts whose bases differ by more than 40 share no byte value.
    std::geometric_distribution<int> g(0.3);
    for (size_t i = 0; i < len; ++i) a.push_back(static_cast<uint8_t>(base + std::min(g(rng), 40)));
  }
  return a;
}

// count and bytes_total come from the payload's framing, raw_total from the members' headers, and
// nested_multi records any member of type 5.
struct Members {
  int count = 0;
  intptr_t raw_total = 0;
  intptr_t bytes_total = 0;
  bool nested_multi = false;
};

// Walks the concatenation form: the count, then complete arrays one after another.
Members members_of(const bytes& payload) {
  Members m;
  m.count = payload[0];
  const uint8_t* p = payload.data() + 1;
  const uint8_t* const end = payload.data() + payload.size();
  // Starts at 1 for the count byte, so a well-formed payload ends with bytes_total equal to its
  // whole size.
  m.bytes_total = 1;
  for (int i = 0; i < m.count; ++i) {
    intptr_t raw = 0;
    const intptr_t n = slz_read_array_header(p, end, &raw, 0x40000);
    // An unreadable header returns an all-zero Members, which fails the count and total checks in
    // the callers.
    if (n < 0) return {};
    // The type sits in bits 4 to 6 when the top bit is set and in the whole high nibble otherwise;
    // type 5 is a multi-array nested inside a member.
    const int type = p[0] >= 0x80 ? (p[0] >> 4) & 7 : p[0] >> 4;
    m.nested_multi |= type == 5;
    m.raw_total += raw;
    m.bytes_total += n;
    p += n;
  }
  return m;
}

TEST(MultiArray, ShortArraysAreNeverCut) {
  std::mt19937 rng(51);
  // 95 bytes in all, with two clearly different regimes, still give no cut.
  EXPECT_EQ(encode_multi(regimes({{48, 0}, {47, 150}}, rng)).size, -1);
}

TEST(MultiArray, DifferentHalvesBecomeTwoMembers) {
  std::mt19937 rng(52);
  const bytes src = regimes({{700, 0}, {700, 150}}, rng);
  const auto r = encode_multi(src);
  ASSERT_GE(r.size, 0);
  const Members m = members_of(r.payload);
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(m.raw_total, static_cast<intptr_t>(src.size()));
  EXPECT_EQ(m.bytes_total, r.size);
  EXPECT_FALSE(m.nested_multi);

  // Through the array encoder it wins over one Huffman array.
  const auto array = tarvo::test::encode_array(src);
  EXPECT_EQ(array.out[0] >> 4, 5);
  // The type nibble 5 shows the multi-array won, and out[5] is where the count byte of 2 sits.
  EXPECT_EQ(array.out[5], 2);
  std::string why;
  EXPECT_TRUE(tarvo::test::decodes_to(array.out, src, &why)) << why;
}

TEST(MultiArray, SegmentsFollowTheStatistics) {
  std::mt19937 rng(53);
  struct {
    const char* name;
    bytes src;
    int min_members, max_members;
  } const cases[] = {
      {"four regimes in a tile", regimes({{4096, 0}, {4096, 60}, {4096, 120}, {4096, 180}}, rng), 4, 8},
      {"1536 bytes start from three segments", regimes({{300, 0}, {300, 50}, {300, 100}, {300, 150}, {336, 200}}, rng),
       2, 3},
      {"1535 bytes split in two at most", regimes({{500, 0}, {500, 60}, {535, 120}}, rng), 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = encode_multi(c.src);
    ASSERT_GE(r.size, 0);
    const Members m = members_of(r.payload);
    EXPECT_GE(m.count, c.min_members);
    EXPECT_LE(m.count, c.max_members);
    EXPECT_EQ(m.raw_total, static_cast<intptr_t>(c.src.size()));
    EXPECT_EQ(m.bytes_total, r.size);
    std::string why;
    EXPECT_TRUE(tarvo::test::decodes_to(tarvo::test::with_coded_header(5, r.payload, c.src.size()), c.src, &why))
        << why;
  }
}

TEST(MultiArray, OneRegimeIsNotCut) {
  std::mt19937 rng(54);
  for (size_t len : {200, 1000, 16384}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(encode_multi(make_array(ArrayShape::skewed, len, rng)).size, -1);
  }
}

TEST(MultiArray, CostIsItsMembersAndFramingBelowTheBar) {
  std::mt19937 rng(55);
  const bytes src = regimes({{5000, 0}, {5000, 128}}, rng);
  const auto r = encode_multi(src);
  ASSERT_GE(r.size, 0);
  // The cost is at least the payload size plus 5 bytes of framing.
  EXPECT_GE(r.cost, static_cast<float>(r.size + 5));
  // A bar equal to the cost is refused, so the cost must lie strictly below the bar; one more
  // gives the same payload and cost.
  EXPECT_EQ(encode_multi(src, r.cost).size, -1);
  const auto again = encode_multi(src, r.cost + 1.0f);
  EXPECT_EQ(again.payload, r.payload);
  EXPECT_EQ(again.cost, r.cost);
}

TEST(MultiArray, MoveDeltaFavoursTheSegmentWhereBytesAreCommon) {
  uint32_t common[256] = {}, rare[256] = {};
  common[7] = 900, common[8] = 100;
  rare[7] = 1, rare[9] = 999;
  const uint8_t block[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_LT(slz_multiarray_move_delta(block, 16, common, 1000, rare, 1000), 0);
  EXPECT_GT(slz_multiarray_move_delta(block, 16, rare, 1000, common, 1000), 0);
  // A byte the destination has never seen costs the cap of 11 bits.
  const uint8_t unseen[16] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
  uint32_t some[256] = {};
  some[200] = 500, some[1] = 500;
  // Costs are in 1/256 bits and the first histogram is the destination: 200 is absent from rare,
  // so it costs the cap of 2816 (11 bits), and in some it is half the count, 256 (1 bit), giving
  // 16 times 2560.
  EXPECT_EQ(slz_multiarray_move_delta(unseen, 16, rare, 1000, some, 1000), 16 * (2816 - 256));
}

TEST(MultiArray, SegmentCostIsTimeAndEstimatedBits) {
  uint32_t h[256] = {};
  h[1] = 600, h[2] = 400;
  // The 0.125 turns estimated bits into bytes; exact float equality holds only if the function
  // sums the same terms in this order.
  const float expected = level4_lambda() * slz_get_decode_cost_model()->time_huffman(1000, 128) +
                         static_cast<float>(slz_estimate_array_bits(h, 256, 1000)) * 0.125f;
  EXPECT_EQ(slz_multiarray_segment_cost(h, 1000, level4_lambda(), slz_get_decode_cost_model()), expected);
}

}  // namespace
