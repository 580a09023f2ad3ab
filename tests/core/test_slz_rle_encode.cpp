// The RLE encoder: its command forms, when it gives up, and that what it writes decodes.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "array_encode_support.hpp"
#include "compress/slz_rle_encode.h"

namespace {

using tarvo::test::ArrayShape;
using tarvo::test::bytes;
using tarvo::test::level4_lambda;
using tarvo::test::make_array;

struct RleResult {
  int64_t size;
  float cost;
  bytes payload;
};

RleResult encode_rle(const bytes& src, uint32_t flags = kSlzEntropyFlagsLevel4, int64_t room = -1) {
  if (room < 0) room = static_cast<int64_t>(src.size()) + 64;
  bytes out(static_cast<size_t>(room));
  RleResult r{0, kSlzCostUnavailable, {}};
  r.size = slz_encode_rle(out.data(), out.data() + room, src.data(), static_cast<int64_t>(src.size()), level4_lambda(),
                          slz_get_decode_cost_model(), &r.cost, nullptr, flags);
  if (r.size <= room) r.payload.assign(out.begin(), out.begin() + r.size);
  return r;
}

bytes as_array(const bytes& payload, size_t raw_len) { return tarvo::test::with_coded_header(3, payload, raw_len); }

bytes concat(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

bytes iota_bytes(size_t n, uint8_t first) {
  bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

TEST(RleForms, ThousandZerosAreTwoRunCommands) {
  const auto r = encode_rle(bytes(1000, 0));
  EXPECT_EQ(r.payload, (bytes{0x00, 0x06, 0x09, 0x00, 0x2A}));
  EXPECT_EQ(r.cost, 5.0f + level4_lambda() * slz_get_decode_cost_model()->time_rle(1000) + 5.0f);
}

TEST(RleForms, ANewRunByteNeedsEightBytes) {
  const bytes head = {1, 2, 3, 4};
  const bytes tail = iota_bytes(20, 10);
  // Eight 7s: command 1 loads the run byte from the literals, then one command copies the four
  // literals and writes the run; the tail is one 2-byte literal command.
  const auto eight = encode_rle(concat({head, bytes(8, 7), tail}));
  EXPECT_EQ(eight.payload, concat({{0x00, 7}, head, tail, {0x14, 0x10, 0x8B, 0x01}}));
  // Five 7s stay literals.
  const bytes five_src = concat({head, bytes(5, 7), tail});
  const auto five = encode_rle(five_src);
  EXPECT_EQ(five.payload, concat({{0x00}, five_src, {0x1D, 0x10}}));
}

TEST(RleForms, NoRunsLosesToRaw) {
  std::mt19937 rng(1);
  bytes src(300);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i % 2 ? i : rng());
  const auto r = encode_rle(src, kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_RLE_CODED_LITERALS);
  EXPECT_GT(r.size, static_cast<int64_t>(src.size()));
  const auto array = tarvo::test::encode_array(src);
  EXPECT_EQ(array.out[0], 0x00);  // raw
}

TEST(RleForms, GivesUpWhenTheRoomRunsOut) {
  const bytes src = concat({iota_bytes(100, 0), bytes(200, 9), iota_bytes(100, 50)});
  const auto fits = encode_rle(src);
  ASSERT_LE(fits.size, static_cast<int64_t>(src.size()));
  for (int64_t room : {int64_t{4}, int64_t{60}, fits.size - 1}) {
    SCOPED_TRACE(room);
    const auto r = encode_rle(src, kSlzEntropyFlagsLevel4, room);
    EXPECT_EQ(r.size, static_cast<int64_t>(src.size()) + 1);
    EXPECT_EQ(r.cost, kSlzCostUnavailable);
  }
}

// Every command form: short and long literal stretches (including the 64-78 band), runs around
// the nibble, 128 and 1792-block limits, and run byte changes.
TEST(RleRoundTrip, EveryCommandFormDecodes) {
  const size_t literal_counts[] = {0, 1, 15, 16, 30, 31, 63, 64, 70, 78, 79, 128, 200, 114688 + 5};
  const size_t run_counts[] = {3, 7, 8, 15, 16, 30, 31, 127, 128, 129, 1000, 229376 + 3};
  std::mt19937 rng(2);
  for (size_t d : literal_counts) {
    for (size_t r : run_counts) {
      if (d + 2 * r > 0x3FFFF) continue;
      SCOPED_TRACE(std::to_string(d) + " literals, run " + std::to_string(r));
      bytes src;
      for (size_t i = 0; i < d; ++i) src.push_back(static_cast<uint8_t>(i % 2 ? 0x80 + i % 50 : rng() % 64 + 1));
      src.insert(src.end(), r, 0);  // the initial run byte
      src.insert(src.end(), d % 40, 0x33);
      src.insert(src.end(), r, 0xEE);  // a new run byte
      const auto enc = encode_rle(src, kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_RLE_CODED_LITERALS);
      // A payload as long as the array cannot be stored as one (compLen must be below rawLen).
      if (enc.size >= static_cast<int64_t>(src.size())) continue;
      std::string why;
      EXPECT_TRUE(tarvo::test::decodes_to(as_array(enc.payload, src.size()), src, &why)) << why;
    }
  }
}

TEST(RleRoundTrip, GeneratedArraysDecode) {
  std::mt19937 rng(4);
  for (int i = 0; i < 400; ++i) {
    const ArrayShape shape = i % 2 ? ArrayShape::runs : ArrayShape::sparse;
    const size_t len = 1 + rng() % (i % 10 == 0 ? 0x20000 : 3000);
    const bytes src = make_array(shape, len, rng);
    const auto enc = encode_rle(src, kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_RLE_CODED_LITERALS);
    if (enc.size >= static_cast<int64_t>(len)) continue;
    SCOPED_TRACE(std::string(tarvo::test::shape_name(shape)) + " " + std::to_string(len));
    std::string why;
    ASSERT_TRUE(tarvo::test::decodes_to(as_array(enc.payload, len), src, &why)) << why;
  }
}

}  // namespace
