// The Huffman array encoder: payload forms, both code-length headers, one and two sections, and
// that every array it writes decodes to its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "array_encode_support.hpp"
#include "compress/slz_arrays_huff_encode.h"

namespace {

using tarvo::test::ArrayShape;
using tarvo::test::bytes;
using tarvo::test::level4_lambda;
using tarvo::test::make_array;

constexpr uint32_t kHuffmanOnly = kSlzEntropyFlagsLevel4 & ~(SLZ_ENTROPY_RLE | SLZ_ENTROPY_MULTIARRAY);

struct HuffResult {
  int64_t size = -1;
  int type = 0;
  float cost = kSlzCostUnavailable;
  bytes payload;
};

HuffResult encode_huff(const bytes& src, uint32_t flags = kSlzEntropyFlagsLevel4, float bar = kSlzCostUnavailable) {
  ptHistogram h;
  slz_histogram(src.data(), static_cast<int64_t>(src.size()), h.count, 256, false);
  bytes out(src.size() + 512);
  HuffResult r;
  r.cost = bar;
  r.size =
      slz_encode_huff(out.data(), out.data() + out.size(), src.data(), static_cast<int64_t>(src.size()), h,
                      level4_lambda(), slz_get_decode_cost_model(), &r.cost, kSlzNoTimeLimit, &r.type, flags, nullptr);
  if (r.size >= 0) r.payload.assign(out.begin(), out.begin() + r.size);
  return r;
}

bytes with_header(const HuffResult& r, size_t raw_len) {
  return tarvo::test::with_coded_header(r.type, r.payload, raw_len);
}

void expect_round_trip(const HuffResult& r, const bytes& src) {
  ASSERT_GE(r.size, 0);
  // A payload as long as the array cannot be stored as one (compLen must be below rawLen).
  if (r.size >= static_cast<int64_t>(src.size())) return;
  std::string why;
  EXPECT_TRUE(tarvo::test::decodes_to(with_header(r, src.size()), src, &why)) << why;
}

TEST(HuffmanForms, OneSymbolIsThreeBytes) {
  const auto r = encode_huff(bytes(100, 0xC3));
  EXPECT_EQ(r.type, 2);
  EXPECT_EQ(r.payload, (bytes{0x00, 0x40 | (0xC3 >> 2), (0xC3 << 6) & 0xFF}));
  expect_round_trip(r, bytes(100, 0xC3));
}

TEST(HuffmanForms, TwoSymbolsTakeTheSparseList) {
  bytes src(64, 0x10);
  for (size_t i = 0; i < src.size(); i += 3) src[i] = 0xF0;
  const auto r = encode_huff(src);
  // 0 (first form), 0 (sparse), num = 2 in 8 bits, cb = 0 in 3 bits, then the two symbols
  // with no length bits, padded to a byte.
  ASSERT_GE(r.size, 4);
  EXPECT_EQ(bytes(r.payload.begin(), r.payload.begin() + 4), (bytes{0x00, 0x80, 0x87, 0x80}));
  expect_round_trip(r, src);
}

// Every byte value present, yet compressible.
bytes full_alphabet(size_t len, std::mt19937& rng) {
  bytes a = make_array(ArrayShape::random, len, rng);
  for (size_t i = 0; i < len; i += 2) a[i] = 0;
  return a;
}

TEST(HuffmanForms, CodeLengthHeaderFollowsTheFlags) {
  std::mt19937 rng(31);
  struct {
    const char* name;
    bytes src;
    uint32_t flags;
    uint8_t first_bits;  // the top two bits of the first payload byte
  } const cases[] = {
      {"second form", make_array(ArrayShape::skewed, 4000, rng), kSlzEntropyFlagsLevel4, 0x80},
      {"run list", make_array(ArrayShape::skewed, 4000, rng), kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_HUFFMAN_LENS2,
       0x40},
      {"all 256 symbols, second form", full_alphabet(20000, rng), kSlzEntropyFlagsLevel4, 0x80},
      {"all 256 symbols, run list", full_alphabet(20000, rng), kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_HUFFMAN_LENS2,
       0x40},
      {"four symbols stay sparse", bytes{1, 2, 3, 4, 1, 1, 1, 1, 2, 2, 3, 1, 1, 1, 1, 1, 1, 4, 1,
                                         1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1},
       kSlzEntropyFlagsLevel4, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = encode_huff(c.src, c.flags);
    ASSERT_GE(r.size, 0);
    ASSERT_LT(r.size, static_cast<int64_t>(c.src.size()));
    EXPECT_EQ(r.payload[0] & 0xC0, c.first_bits);
    expect_round_trip(r, c.src);
  }
}

TEST(HuffmanForms, LongArraysSplitIntoTwoSections) {
  std::mt19937 rng(37);
  const bytes src = make_array(ArrayShape::skewed, 16385, rng);
  const auto two = encode_huff(src);
  EXPECT_EQ(two.type, 4);
  expect_round_trip(two, src);
  const auto one = encode_huff(src, kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_SPLIT_HUFFMAN);
  EXPECT_EQ(one.type, 2);
  expect_round_trip(one, src);
  // Short arrays decode faster as one section.
  EXPECT_EQ(encode_huff(make_array(ArrayShape::skewed, 500, rng)).type, 2);
}

TEST(HuffmanForms, RefusalLeavesTheBar) {
  std::mt19937 rng(41);
  const bytes src = make_array(ArrayShape::skewed, 3000, rng);
  const auto open = encode_huff(src);
  ASSERT_GE(open.size, 0);
  const auto refused = encode_huff(src, kSlzEntropyFlagsLevel4, open.cost);
  EXPECT_EQ(refused.size, -1);
  EXPECT_EQ(refused.cost, open.cost);
  EXPECT_EQ(encode_huff(make_array(ArrayShape::random, 3000, rng), kSlzEntropyFlagsLevel4, 3003.0f).size, -1);
}

// The bar is checked against the code's size once the code is built, and before that against the
// counts' entropy, which no code goes below: a bar the code beats must never be refused early,
// including for arrays whose code is nearly as short as their entropy and for both section forms.
TEST(HuffmanForms, ABarTheCodeBeatsIsNeverRefused) {
  std::mt19937 rng(53);
  for (const ArrayShape shape : {ArrayShape::random, ArrayShape::skewed, ArrayShape::sparse, ArrayShape::blocks16}) {
    for (const size_t len : {40u, 300u, 3000u, 20000u}) {
      const bytes src = make_array(shape, len, rng);
      const auto open = encode_huff(src);
      if (open.size < 0) continue;
      SCOPED_TRACE(std::string(tarvo::test::shape_name(shape)) + " " + std::to_string(len));
      // The size checks allow the framing's bytes and a header of two bits a symbol beyond the
      // code, of which the payload holds the code and at least its two length bytes: a bar that
      // much above the cost written is beaten.
      int symbols = 0;
      for (int b = 0; b < 256; ++b) symbols += std::find(src.begin(), src.end(), b) != src.end();
      const float allowance = 13.0f + static_cast<float>((2 * symbols + 15) / 8);
      const auto tight = encode_huff(src, kSlzEntropyFlagsLevel4, open.cost + allowance);
      EXPECT_EQ(tight.size, open.size);
      EXPECT_EQ(tight.payload, open.payload);
    }
  }
}

TEST(HuffmanRoundTrip, GeneratedArraysDecode) {
  std::mt19937 rng(43);
  for (int i = 0; i < 600; ++i) {
    const ArrayShape shape = tarvo::test::kAllShapes[i % 8];
    const size_t len = 32 + rng() % (i % 20 == 0 ? 0x20000 : 5000);
    const bytes src = make_array(shape, len, rng);
    for (uint32_t flags : {kSlzEntropyFlagsLevel4, kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_HUFFMAN_LENS2}) {
      const auto r = encode_huff(src, flags);
      if (r.size < 0) continue;
      SCOPED_TRACE(std::string(tarvo::test::shape_name(shape)) + " " + std::to_string(len));
      ASSERT_NO_FATAL_FAILURE(expect_round_trip(r, src));
    }
  }
}

TEST(HuffmanRoundTrip, ChosenThroughTheArrayEncoder) {
  std::mt19937 rng(47);
  for (ArrayShape shape : tarvo::test::kAllShapes) {
    SCOPED_TRACE(tarvo::test::shape_name(shape));
    const bytes src = make_array(shape, 16384, rng);
    const auto r = tarvo::test::encode_array(src, kHuffmanOnly);
    ASSERT_GE(r.size, 0);
    std::string why;
    EXPECT_TRUE(tarvo::test::decodes_to(r.out, src, &why)) << why;
  }
}

}  // namespace
