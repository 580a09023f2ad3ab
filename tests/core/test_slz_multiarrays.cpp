// Multi-arrays: the concatenation form, the interval form (packed and unpacked, with nested
// members), the identity form, several destinations at once, and every refusal with its text.
#include <gtest/gtest.h>

#include <string>

#include "array_decode.hpp"
#include "array_writer.hpp"
#include "decompress/slz_arrays_internal.h"
#include "log_capture.hpp"

namespace {

using namespace tarvo::test;

const bytes A = {'A', 'B', 'C', 'D', 'E', 'F', 'G'};
const bytes B = {'x', 'y'};

// Decodes a type-5 payload directly (short examples cannot have compLen below rawLen).
std::optional<bytes> decode_multi_payload(const bytes& payload, intptr_t raw_len) {
  bytes in(payload);
  bytes out(static_cast<size_t>(raw_len) + 1);
  bytes scratch(0x10000);
  intptr_t used = slz_decode_multiarray(0, in.data(), intptr_t(in.size()), out.data(), raw_len, scratch.data(),
                                        scratch.data() + scratch.size());
  if (used < 0) return std::nullopt;
  EXPECT_EQ(used, intptr_t(in.size()));
  out.resize(size_t(raw_len));
  return out;
}

TEST(MultiArray, ConcatenationFillsTheOutputExactly) {
  const bytes payload = multi_concat_payload({raw_array({1, 2, 3}), raw_array({4, 5, 6, 7})});
  EXPECT_EQ(decode_multi_payload(payload, 7), (bytes{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(decode_multi_payload(payload, 8), std::nullopt);
  EXPECT_EQ(decode_multi_payload(payload, 6), std::nullopt);
  // A count below 2, and a payload under 6 bytes.
  bytes one = payload;
  one[0] = 1;
  EXPECT_EQ(decode_multi_payload(one, 3), std::nullopt);
  EXPECT_EQ(decode_multi_payload({0x02, 0x80, 0x00, 0x80, 0x00}, 0), std::nullopt);
}

// Indices 1, 2, 1, 0 with lengths 4, 2, 3 take bytes 0-3 of A, 0-1 of B and 4-6 of A.
TEST(MultiArray, IntervalFormDealsOutTheEntropyArrays) {
  const bytes want = {'A', 'B', 'C', 'D', 'x', 'y', 'E', 'F', 'G'};
  EXPECT_EQ(
      decode_multi_payload(multi_interval_payload({raw_array(A), raw_array(B)}, {1, 2, 1, 0}, {4, 2, 3}, false), 9),
      want);
  // The same with the packed index form (the 0 takes a length too, which is skipped).
  EXPECT_EQ(
      decode_multi_payload(multi_interval_payload({raw_array(A), raw_array(B)}, {1, 2, 1, 0}, {4, 2, 3, 1}, true), 9),
      want);
  // Coded entropy arrays decode into the scratch first.
  bytes big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t("abcab"[i % 5]);
  const bytes huff = huff_array(big, huff_code_lengths(big), CodeLenForm::sparse, false);
  const bytes rle_fill = coded_array(3, 100, {0x5A});
  bytes expect(big.begin(), big.begin() + 150);
  expect.insert(expect.end(), 100, 0x5A);
  expect.insert(expect.end(), big.begin() + 150, big.end());
  EXPECT_EQ(decode_multi_payload(multi_interval_payload({huff, rle_fill}, {1, 2, 1, 0}, {150, 100, 150}, false), 400),
            expect);
}

// Index bytes 0x21, 0x00: one destination, index 1 with a length of 2^2 plus 2 bits, then a 0
// whose length (2^0) is read and skipped.
TEST(MultiArray, PackedIndexBytesCarryTheirExponent) {
  for (uint32_t len : {4u, 5u, 7u}) {
    SCOPED_TRACE(len);
    const bytes src(A.begin(), A.begin() + len);
    EXPECT_EQ(decode_multi_payload(multi_interval_payload({raw_array(src), raw_array(B)}, {1, 2, 0}, {len, 2, 1}, true),
                                   intptr_t(len) + 2),
              concat({src, B}));
  }
}

TEST(MultiArray, IntoFillsSeveralDestinations) {
  const bytes payload = multi_interval_payload({raw_array(A), raw_array(B)}, {1, 0, 2, 1, 0}, {4, 2, 3}, false);
  bytes region(32);
  bytes scratch(4096);
  uint8_t* starts[2];
  intptr_t lens[2];
  intptr_t total = 0;
  EXPECT_EQ(slz_decode_multiarray_into(payload.data(), payload.data() + payload.size(), region.data(),
                                       region.data() + region.size(), starts, lens, 2, &total, false, scratch.data(),
                                       scratch.data() + scratch.size()),
            intptr_t(payload.size()));
  EXPECT_EQ(total, 9);
  EXPECT_EQ(bytes(starts[0], starts[0] + lens[0]), (bytes{'A', 'B', 'C', 'D'}));
  EXPECT_EQ(bytes(starts[1], starts[1] + lens[1]), (bytes{'x', 'y', 'E', 'F', 'G'}));
  // The destinations must fit the region.
  LogCapture log;
  EXPECT_EQ(
      slz_decode_multiarray_into(payload.data(), payload.data() + payload.size(), region.data(), region.data() + 8,
                                 starts, lens, 2, &total, false, scratch.data(), scratch.data() + scratch.size()),
      -1);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"PITH ERROR : corruption : interval cur_len too large\n"}));
}

TEST(MultiArray, IdentityFormLeavesRawArraysInPlaceUnlessCopying) {
  const bytes payload = concat({{0x80}, raw_array(A), raw_array(B), coded_array(3, 20, {0x33})});
  bytes region(64);
  bytes scratch(4096);
  uint8_t* starts[3];
  intptr_t lens[3];
  intptr_t total = 0;
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(slz_decode_multiarray_into(payload.data(), payload.data() + payload.size(), region.data(),
                                         region.data() + region.size(), starts, lens, 3, &total, copy, scratch.data(),
                                         scratch.data() + scratch.size()),
              intptr_t(payload.size()));
    EXPECT_EQ(total, 29);
    EXPECT_EQ(starts[0], copy ? region.data() : payload.data() + 4);
    EXPECT_EQ(bytes(starts[0], starts[0] + lens[0]), A);
    EXPECT_EQ(bytes(starts[1], starts[1] + lens[1]), B);
    EXPECT_EQ(starts[2], region.data() + 9);
    EXPECT_EQ(bytes(starts[2], starts[2] + lens[2]), bytes(20, 0x33));
  }
}

// When the region starts the scratch, the scratch is split; with less than 48 KiB there is nothing
// to split and the call is refused instead of setting up a region that ends before it starts.
TEST(MultiArray, RegionAtScratchStartSplitsTheScratch) {
  const bytes payload = concat({{0x80}, raw_array(A), coded_array(3, 20, {0x33})});
  uint8_t* starts[2];
  intptr_t lens[2];
  intptr_t total = 0;
  for (size_t room : {size_t(0xC000 + 64), size_t(0xC000 - 1)}) {
    SCOPED_TRACE(room);
    bytes scratch(room);
    intptr_t got =
        slz_decode_multiarray_into(payload.data(), payload.data() + payload.size(), scratch.data(), nullptr, starts,
                                   lens, 2, &total, true, scratch.data(), scratch.data() + scratch.size());
    if (room < 0xC000) {
      EXPECT_EQ(got, -1);
      continue;
    }
    EXPECT_EQ(got, intptr_t(payload.size()));
    EXPECT_EQ(bytes(starts[1], starts[1] + lens[1]), bytes(20, 0x33));
  }
}

TEST(MultiArray, BrokenIntervalsAreRefusedWithTheirTexts) {
  const std::vector<bytes> two = {raw_array(A), raw_array(B)};
  bytes no_field = concat({{0x82}, raw_array(A), raw_array(B)});
  bytes short_region = multi_interval_payload(two, {1, 2, 1, 0}, {4, 2, 3}, false);
  short_region.pop_back();
  bytes crossed = multi_interval_payload(two, {1, 2, 1, 0}, {5, 2, 2}, false);
  // Shrink the length region to one byte: three fields of 2, 1 and 1 bits then need two.
  crossed.erase(crossed.end() - 1);
  size_t field_at = 1 + raw_array(A).size() + raw_array(B).size();
  crossed[field_at] = 1;
  bytes lenlog2_17 = multi_interval_payload(two, {1, 2, 1, 0}, {4, 2, 3}, false);
  size_t exps_at = field_at + 2 + raw_array({1, 2, 1, 0}).size() + 3;
  lenlog2_17[exps_at] = 17;

  struct bad {
    const char* name;
    bytes payload;
    int raw_len;
    const char* text;
  } cases[] = {
      {"nothing after the entropy arrays", no_field, 9,
       "PITH ERROR : corruption : ptPtrDiff(comp_end - comp_ptr) >= 3\n"},
      {"length region cut short", short_region, 9,
       "PITH ERROR : corruption : ptPtrDiff(comp_end - comp_ptr) >= varbits_complen\n"},
      {"length streams crossing", crossed, 9, "PITH ERROR : corruption : b >= f\n"},
      {"an exponent of 17", lenlog2_17, 9, "PITH ERROR : corruption : interval_lenlog2 > 16\n"},
      {"last index not 0", multi_interval_payload(two, {1, 0, 2}, {4, 2}, false), 9,
       "PITH ERROR : corruption : interval_indices[num_indices-1] == 0\n"},
      {"index above the arrays", multi_interval_payload(two, {1, 3, 1, 0}, {4, 2, 3}, false), 9,
       "PITH ERROR : corruption : interval source > num_entropy_arrays\n"},
      {"interval longer than its array", multi_interval_payload(two, {1, 2, 0}, {8, 2}, false), 10,
       "PITH ERROR : corruption : interval cur_len too large\n"},
      {"an array not used up", multi_interval_payload(two, {1, 2, 0}, {7, 1}, false), 8,
       "PITH ERROR : corruption : entropy_array_lens[i] == 0\n"},
      {"indices used up early", multi_interval_payload(two, {1, 2, 1, 0, 0}, {4, 2, 3, 1}, false), 9,
       "PITH ERROR : corruption : indi == num_indices\n"},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(decode_multi_payload(c.payload, c.raw_len), std::nullopt);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{c.text}));
  }

  // Two destinations, packed indices 1, 1, 0: the second destination finds no index left.
  const bytes packed = multi_interval_payload({raw_array({1, 2, 3})}, {1, 1, 0}, {2, 1, 1}, true);
  bytes region(16);
  bytes scratch(4096);
  uint8_t* starts[2];
  intptr_t lens[2];
  intptr_t total = 0;
  LogCapture log;
  EXPECT_EQ(slz_decode_multiarray_into(packed.data(), packed.data() + packed.size(), region.data(),
                                       region.data() + region.size(), starts, lens, 2, &total, false, scratch.data(),
                                       scratch.data() + scratch.size()),
            -1);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"PITH ERROR : corruption : indi < num_indices\n"}));
}

}  // namespace
