// The array encoders' front: the short forms, the compact headers, the histogram and entropy
// estimate, and the cost contract every encoder keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

#include "array_encode_support.hpp"
#include "common/pith_runtime.h"
#include "compress/slz_arrays_encode.h"
#include "compress/slz_multiarrays_encode.h"
#include "decompress/slz_arrays.h"
#include "log_capture.hpp"

namespace {

using tarvo::test::ArrayShape;
using tarvo::test::bytes;
using tarvo::test::encode_array;
using tarvo::test::kAllShapes;
using tarvo::test::level4_lambda;
using tarvo::test::make_array;

float time_raw(int64_t n) { return slz_get_decode_cost_model()->time_raw(n); }

// 16 KiB in regimes of `span` bytes that each take `values` values of their own, the first regime
// ending `cut` bytes before a multiple of the span; without_runs draws again a byte that would
// make three equal ones.
bytes regimes(size_t values, size_t span, size_t cut, std::mt19937& rng, bool without_runs = false) {
  bytes out(16384);
  for (size_t i = 0; i < out.size(); ++i) {
    do {
      out[i] = static_cast<uint8_t>(values * (((i + span - cut) / span) % (out.size() / span)) + rng() % values);
    } while (without_runs && i >= 2 && out[i] == out[i - 1] && out[i] == out[i - 2]);
  }
  return out;
}

// 16 KiB of 16-byte blocks of one byte and fifteen zeros, as block-compressed flat art, in eight
// regimes whose first bytes take two values of their own, cut into the floor's blocks: a
// multi-array cuts between them, each cut splitting a block's bytes outside the runs.
bytes flat_regimes(std::mt19937& rng) {
  bytes out(16384, 0);
  for (size_t block = 0; block < out.size() / 16; ++block)
    out[16 * block] = static_cast<uint8_t>(0x10 + 2 * (((16 * block + 1800) / 2048) % 8) + rng() % 2);
  return out;
}

TEST(ArrayShortForms, OneValueArraysTakeTheShortForms) {
  const bytes ones(33, 0x5A);
  const auto rle = encode_array(ones, kSlzEntropyFlagsLevel4);
  EXPECT_EQ(rle.out, (bytes{0x30, 0x00, 0x80, 0x00, 0x01, 0x5A}));
  EXPECT_EQ(rle.cost, level4_lambda() * time_raw(33) + 6.0f);

  const auto huff = encode_array(ones, kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_UNIFORM_AS_RLE);
  EXPECT_EQ(huff.out, (bytes{0x20, 0x00, 0x80, 0x00, 0x03, 0x00, 0x40 | (0x5A >> 2), (0x5A << 6) & 0xFF}));
  EXPECT_EQ(huff.cost, level4_lambda() * time_raw(33) + 8.0f);

  const auto tiny = encode_array(bytes(5, 0x11));
  EXPECT_EQ(tiny.out, (bytes{0x00, 0x00, 0x05, 0x11, 0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(tiny.cost, 8.0f);
}

TEST(ArrayShortForms, UniformEntryPointWritesTheSameForms) {
  const bytes ones(16384, 0x07);
  float cost = kSlzCostUnavailable;
  uint8_t out[8];
  const int64_t n = slz_encode_array_uniform(out, out + sizeof out, ones.data(), 16384, kSlzEntropyFlagsLevel4,
                                             level4_lambda(), slz_get_decode_cost_model(), &cost);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(bytes(out, out + 6), (bytes{0x30, 0xFF, 0xFC, 0x00, 0x01, 0x07}));
  // A bar it cannot beat leaves cost and output alone.
  float bar = cost;
  EXPECT_EQ(slz_encode_array_uniform(out, out + sizeof out, ones.data(), 16384, kSlzEntropyFlagsLevel4, level4_lambda(),
                                     slz_get_decode_cost_model(), &bar),
            -1);
  EXPECT_EQ(bar, cost);
}

TEST(ArrayShortForms, ShortArraysAreStoredRaw) {
  std::mt19937 rng(7);
  for (size_t len : {0, 1, 31, 32}) {
    SCOPED_TRACE(len);
    const bytes src = make_array(ArrayShape::skewed, len, rng);
    const auto r = encode_array(src);
    ASSERT_EQ(r.size, static_cast<int64_t>(len) + 3);
    EXPECT_EQ(r.out[0], 0);
    EXPECT_EQ(r.out[2], len);
    EXPECT_EQ(r.cost, static_cast<float>(len + 3));
  }
}

TEST(CompactHeaders, RawAndCodedArraysShrinkWhereTheyFit) {
  std::mt19937 rng(3);
  const bytes src = make_array(ArrayShape::random, 100, rng);
  const auto r = encode_array(src, kSlzEntropyFlagsLevel4, kSlzCostUnavailable, -1, true);
  ASSERT_EQ(r.size, 102);
  EXPECT_EQ(r.out[0], 0x80);
  EXPECT_EQ(r.out[1], 0x64);
  EXPECT_EQ(bytes(r.out.begin() + 2, r.out.end()), src);
  EXPECT_EQ(r.cost, 102.0f);

  struct {
    const char* name;
    int64_t raw_len, comp_len;
    int64_t size_after;
  } const coded[] = {
      {"compLen 1024 keeps its header", 3000, 1024, 1029},
      {"compLen 1023 and the longest gap", 2047, 1023, 1026},
      {"gap of 1024 keeps its header", 2048, 1023, 1028},
      {"small", 40, 10, 13},
  };
  for (const auto& c : coded) {
    SCOPED_TRACE(c.name);
    bytes array(static_cast<size_t>(5 + c.comp_len));
    const uint64_t v = (uint64_t{2} << 36) | (uint64_t(c.raw_len - 1) << 18) | uint64_t(c.comp_len);
    for (int i = 0; i < 5; ++i) array[i] = static_cast<uint8_t>(v >> (32 - 8 * i));
    for (size_t i = 5; i < array.size(); ++i) array[i] = static_cast<uint8_t>(i);
    const bytes payload(array.begin() + 5, array.end());
    float cost = 500.0f;
    const int64_t size = slz_compact_array_header(array.data(), static_cast<int64_t>(array.size()), &cost);
    ASSERT_EQ(size, c.size_after);
    if (size == 5 + c.comp_len) {
      EXPECT_EQ(cost, 500.0f);
      continue;
    }
    EXPECT_EQ(cost, 498.0f);
    intptr_t raw_len = 0;
    EXPECT_EQ(slz_read_array_header(array.data(), array.data() + size, &raw_len, 0x20000), size);
    EXPECT_EQ(raw_len, c.raw_len);
    EXPECT_EQ(bytes(array.begin() + 3, array.begin() + size), payload);
  }
}

TEST(Histogram, EveryKernelPathCountsLikeAPlainCount) {
  std::mt19937 rng(11);
  bytes equal_words(192);
  std::fill(equal_words.begin(), equal_words.begin() + 16, 0x42);
  for (size_t i = 16; i < 192; ++i) equal_words[i] = static_cast<uint8_t>(i * 7);
  bytes pairs(400);  // equal 8-byte words that are not one value
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<uint8_t>((i % 8) * 3);
  const bytes inputs[] = {
      equal_words,
      pairs,
      bytes(4096, 0),
      make_array(ArrayShape::random, 191, rng),
      make_array(ArrayShape::random, 207, rng),
      make_array(ArrayShape::runs, 5000, rng),
      make_array(ArrayShape::blocks16, 16384 + 13, rng),
  };
  for (const bytes& in : inputs) {
    SCOPED_TRACE(in.size());
    uint32_t expected[256] = {};
    for (uint8_t b : in) ++expected[b];
    uint32_t counts[256];
    slz_histogram(in.data(), static_cast<int64_t>(in.size()), counts, 256, false);
    EXPECT_TRUE(std::equal(counts, counts + 256, expected));
    slz_histogram(in.data(), static_cast<int64_t>(in.size()), counts, 256, true);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(counts[i], 2 * expected[i]) << i;
    EXPECT_EQ(ptHistogram_MaxCount(counts), 2 * *std::max_element(expected, expected + 256));
  }
}

// The largest count is found in every place it may lie (each lane and both halves of the vector
// path, the first and the last counts) and as an unsigned value: a count from 2^31 on is larger
// than any below it.
TEST(Histogram, MaxCountOfEveryPlaceAndRange) {
  struct Case {
    uint32_t others;
    uint32_t largest;
  };
  const Case cases[] = {{0, 1}, {5, 6}, {0x7FFFFFFE, 0x7FFFFFFF}, {0x7FFFFFFF, 0x80000000}, {1, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    for (const int at : {0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 252, 255}) {
      SCOPED_TRACE(testing::Message() << c.largest << " at " << at);
      uint32_t counts[256];
      std::fill(counts, counts + 256, c.others);
      counts[at] = c.largest;
      EXPECT_EQ(ptHistogram_MaxCount(counts), c.largest);
    }
  }
}

TEST(Histogram, MovesAndArithmetic) {
  uint32_t a[256] = {}, b[256] = {}, sum[256], diff[256];
  a[1] = 5, a[2] = 3, b[2] = 4, b[200] = 1;
  ptHistogram_Add(sum, a, b);
  ptHistogram_Sub(diff, sum, b);
  EXPECT_TRUE(std::equal(diff, diff + 256, a));
  EXPECT_EQ(sum[2], 7u);
  const uint8_t moved[] = {2, 2, 1};
  ptHistogram_MoveBytes(moved, 3, a, b);
  EXPECT_EQ(a[2], 1u);
  EXPECT_EQ(a[1], 4u);
  EXPECT_EQ(b[2], 6u);
  EXPECT_EQ(b[1], 1u);
}

TEST(EntropyEstimate, KnownValues) {
  uint32_t all_ones[256];
  std::fill(all_ones, all_ones + 256, 1u);
  EXPECT_EQ(slz_estimate_array_bits(all_ones, 256, 256), 2361u);

  uint32_t counts[256] = {};
  EXPECT_EQ(slz_estimate_array_bits(counts, 256, 0), 24u);
  counts[9] = 20;
  EXPECT_EQ(slz_estimate_array_bits(counts, 256, 20), 48u);
  counts[10] = 5;
  EXPECT_EQ(slz_estimate_array_bits(counts, 256, 25), 8u * 25 + 24);
  // Runs: 9 absent (6 bits), 2 present (3), 245 absent to the end (14): H = 23, above 8D = 16.
  // Lengths 19 + 5; entropy 1000 x T[8151] + 5 x T[40] = 373,495 >> 13 = 45.
  counts[9] = 1000;
  EXPECT_EQ(slz_estimate_array_bits(counts, 256, 1005), 16u + 24 + 45 + 40);
  counts[10] = 0;
  EXPECT_EQ(slz_estimate_array_bits(counts, 256, 1000), 48u);

  // One run of 100 present symbols (13 bits) and the absent run to the end (14) make H.
  uint32_t first_hundred[256] = {};
  std::fill(first_hundred, first_hundred + 100, 10u);
  EXPECT_EQ(slz_estimate_array_bits(first_hundred, 256, 1000), 27u + 700 + 6660 + 40);
  // Counted only up to 100 (past a word of presence bits, not a multiple of their groups), the
  // absent run is gone.
  EXPECT_EQ(slz_estimate_array_bits(first_hundred, 100, 1000), 13u + 700 + 6660 + 40);

  const uint32_t* table = slz_entropy_estimate_table();
  EXPECT_EQ(table[0], 116496u);
  EXPECT_EQ(table[1], 106496u);
  EXPECT_EQ(table[4096], 8192u);
  EXPECT_EQ(table[8192], 0u);
}

// The estimate's sums have a build per processor path, chosen once; every supported path must give
// the same bits, or the encoder's choices (and its bytes) would depend on the machine.
TEST(EntropyEstimate, SameOnEveryProcessorPath) {
  std::vector<ptCpuPath> paths;
  for (ptCpuPath path : kPtCpuPaths)
    if (ptCpuPath_Supported(path)) paths.push_back(path);
  if (paths.size() < 2) GTEST_SKIP() << "this processor runs the baseline path only";
  EXPECT_EQ(ptCpuPath_Widest(), paths.back());
  std::mt19937 rng(6);
  for (int i = 0; i < 2000; ++i) {
    uint32_t counts[256];
    const uint32_t density = rng() % 8;
    // Totals from 2^24 on take the count-by-count sums on every path.
    const uint32_t top = i % 50 == 0 ? 0x40000 : i % 97 == 0 ? 0x300000 : 1 + rng() % 3000;
    uint32_t total = 0;
    for (uint32_t& c : counts) total += c = rng() % 8 < density ? rng() % top : 0;
    const int n = i % 5 == 0 ? static_cast<int>(1 + rng() % 255) : 256;
    SCOPED_TRACE(i);
    const uint32_t baseline = slz_estimate_array_bits_on(paths[0], counts, n, total);
    for (ptCpuPath path : paths)
      EXPECT_EQ(slz_estimate_array_bits_on(path, counts, n, total), baseline) << ptCpuPath_Name(path);
  }
  // Long runs of present or absent symbols, which random counts seldom make: each length either
  // side of the powers of two that the paths cost runs by, placed at and across the edges of the
  // 64-symbol words, the rest of the symbols the other kind.
  for (const int start : {0, 1, 31, 63, 64, 65, 127, 128, 129, 191, 192, 255}) {
    for (const int len : {1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 65, 127, 128, 129, 191, 255, 256}) {
      for (const bool run_present : {true, false}) {
        uint32_t counts[256];
        uint32_t total = 0;
        for (int s = 0; s < 256; ++s) total += counts[s] = ((s >= start && s < start + len) == run_present) ? 40 : 0;
        for (const int n : {256, 200}) {
          SCOPED_TRACE(testing::Message() << "start " << start << " len " << len << " present " << run_present);
          const uint32_t baseline = slz_estimate_array_bits_on(paths[0], counts, n, total);
          for (ptCpuPath path : paths)
            EXPECT_EQ(slz_estimate_array_bits_on(path, counts, n, total), baseline)
                << ptCpuPath_Name(path) << " n " << n;
        }
      }
    }
  }
}

TEST(EntropyEstimate, TracksTheCodedSize) {
  // The estimate drives the literal-mode and multi-array choices: it must stay close to what
  // the Huffman coder actually writes.
  std::mt19937 rng(5);
  for (ArrayShape shape : {ArrayShape::skewed, ArrayShape::random, ArrayShape::two_regimes}) {
    SCOPED_TRACE(tarvo::test::shape_name(shape));
    const bytes src = make_array(shape, 16384, rng);
    uint32_t counts[256];
    slz_histogram(src.data(), 16384, counts, 256, false);
    const double estimate = slz_estimate_array_bits(counts, 256, 16384) / 8.0;
    const auto r = encode_array(src, kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_MULTIARRAY);
    EXPECT_NEAR(static_cast<double>(r.size), std::min(estimate, 16387.0), 0.05 * 16384);
  }
}

// The floor lets a caller skip every trial when its bar is below it, so it must never pass what an
// encoder writes: runs that RLE codes in a few bytes, cuts of a multi-array inside its blocks,
// and a lambda of 0 that leaves no decode time to hide behind.
TEST(ArrayCostFloor, NeverAboveWhatTheEncodersWrite) {
  std::mt19937 rng(31);
  std::vector<bytes> inputs;
  for (ArrayShape shape : kAllShapes)
    for (size_t len : {40, 700, 1536, 16384}) inputs.push_back(make_array(shape, len, rng));
  // Eight regimes of 16 values each, cut 256 bytes into a block: each cut halves a block's mix.
  inputs.push_back(regimes(16, 2048, 256, rng));
  // Sixteen regimes of two values each, all cut inside blocks, where each cut splits a block's two
  // values from the other two: a multi-array with a part for each comes within a few bytes a part
  // of the floor less what its cuts take.
  inputs.push_back(regimes(2, 1024, 256, rng, true));
  // The same among runs, which leave a block few bytes for its cuts to split.
  inputs.push_back(flat_regimes(rng));
  for (const bytes& src : inputs) {
    const int64_t len = static_cast<int64_t>(src.size());
    int64_t max_block_kept = -1;
    const double cost_floor =
        slz_array_cost_floor(src.data(), len, std::numeric_limits<double>::infinity(), nullptr, &max_block_kept);
    const int parts = slz_multiarray_max_parts(len, 4);
    const double cut_floor = slz_cut_cost_floor(cost_floor, max_block_kept, parts);
    EXPECT_GE(cut_floor, std::max(0.0, cost_floor - (parts - 1) * kSlzFloorCutBytes));
    // Told what is enough, it may stop early, with a floor that is still one and still enough.
    if (cost_floor > 0) {
      const double early = slz_array_cost_floor(src.data(), len, cost_floor / 2);
      EXPECT_LE(early, cost_floor);
      EXPECT_GT(early, cost_floor / 2);
    }
    for (float lambda : {-1.0f, 0.0f}) {
      SCOPED_TRACE(std::to_string(len) + " bytes, lambda " + std::to_string(lambda));
      const auto r = encode_array(src, kSlzEntropyFlagsLevel4, kSlzCostUnavailable, -1, false, nullptr, lambda);
      ASSERT_GE(r.size, 0);
      EXPECT_FALSE(slz_floor_exceeds(cost_floor, parts, r.cost)) << cost_floor;
      EXPECT_FALSE(slz_floor_exceeds(cut_floor, 1, r.cost)) << cut_floor;
    }
  }
}

// The bytes in runs of three, taken from a histogram and left out of the floor's own counts: runs
// across word and block edges, at the very end, in the short tail and runs of two (which stay)
// against a byte-by-byte reference.
TEST(ArrayCostFloor, RunBytesLeaveTheCountsExactly) {
  struct Case {
    size_t len;
    std::vector<std::pair<size_t, size_t>> runs;  // start, length
    std::vector<std::pair<size_t, size_t>> zero_runs = {};
  };
  const Case cases[] = {
      {0, {}},
      {2, {{0, 2}}},
      {3, {{0, 3}}},
      {9, {{6, 3}}},
      {12, {{7, 4}}},
      {20, {{5, 2}, {9, 2}}},
      {40, {{6, 5}, {14, 3}, {30, 10}}},
      {64, {{0, 64}}},
      {33, {{29, 4}}},
      {100, {{7, 17}, {24, 3}, {27, 3}, {95, 5}}},
      {1500, {{510, 5}, {1020, 9}, {1495, 5}}},
      {64, {{9, 7}, {20, 8}, {41, 8}, {52, 7}}},
      {30, {{22, 8}}},
      // Groups of 16 with one to five bytes outside runs, in each place of the group.
      {112, {{1, 15}, {18, 14}, {35, 13}, {52, 12}, {64, 11}, {80, 4}, {87, 9}, {97, 15}}},
      // Nothing but runs, so that the long ones and the short ones of 0 set the floor.
      {72, {{0, 7}, {7, 8}, {22, 9}, {40, 7}, {53, 8}, {61, 11}}, {{15, 7}, {31, 9}, {47, 6}}},
  };
  std::mt19937 rng(41);
  for (const Case& c : cases) {
    // Neighbours always differ, so only the runs written below repeat a byte.
    bytes src(c.len);
    for (size_t i = 0; i < c.len; ++i) src[i] = static_cast<uint8_t>(i == 0 ? rng() : src[i - 1] + 1 + rng() % 200);
    for (const auto& [start, n] : c.runs)
      for (size_t i = start; i < start + n; ++i) src[i] = src[start];
    for (const auto& [start, n] : c.zero_runs) std::fill_n(&src[start], n, 0);
    uint32_t counts[256] = {};
    uint32_t expected[256] = {};
    for (size_t i = 0; i < c.len; ++i) {
      ++counts[src[i]];
      bool in_run = false;
      for (size_t j = i >= 2 ? i - 2 : 0; j <= i && j + 2 < c.len; ++j)
        in_run = in_run || (src[j] == src[j + 1] && src[j + 1] == src[j + 2]);
      if (!in_run) ++expected[src[i]];
    }
    slz_runs runs;
    for (size_t i = 0; i + 2 < c.len; ++i) {
      if (src[i] != src[i + 1] || src[i + 1] != src[i + 2] || (i > 0 && src[i - 1] == src[i])) continue;
      const bool long_run = i + kSlzRleNewByteMinRun <= c.len && std::all_of(&src[i], &src[i] + kSlzRleNewByteMinRun,
                                                                             [&](uint8_t x) { return x == src[i]; });
      ++runs.count;
      runs.long_count += long_run;
      runs.short_zero_count += !long_run && src[i] == 0;
    }
    SCOPED_TRACE(c.len);
    const slz_runs removed = slz_remove_run_bytes(src.data(), static_cast<int64_t>(c.len), counts);
    EXPECT_EQ(removed.count, runs.count);
    EXPECT_EQ(removed.long_count, runs.long_count);
    EXPECT_EQ(removed.short_zero_count, runs.short_zero_count);
    EXPECT_TRUE(std::equal(counts, counts + 256, expected));
    uint32_t floor_counts[256];
    std::fill(floor_counts, floor_counts + 256, 7u);
    slz_array_cost_floor(src.data(), static_cast<int64_t>(c.len), std::numeric_limits<double>::infinity(),
                         floor_counts);
    EXPECT_TRUE(std::equal(floor_counts, floor_counts + 256, expected));
    // The count floor without parts: a bit for each byte outside runs and three for each run (the
    // runs of two stay outside), or a byte for each long run and three bits for each short one
    // of 0.
    const int64_t outside = std::accumulate(expected, expected + 256, int64_t{0});
    EXPECT_EQ(slz_array_count_floor(src.data(), static_cast<int64_t>(c.len), 0),
              std::max((outside + 3.0 * runs.count) / 8.0, runs.long_count + 3.0 * runs.short_zero_count / 8.0));
  }
}

// Flat art as the count floor meets it, with the encoders' forms that come nearest to it: pairs
// outside runs of the first run byte (an RLE array with one-value literals pays only its
// commands), short runs of a second value that the RLE encoder leaves to such literals, the same
// between long runs, a block-compressed image of one flat colour, and runs of three between
// single bytes.
std::vector<bytes> flat_inputs(std::mt19937& rng) {
  std::vector<bytes> inputs;
  auto repeated = [&](const bytes& period, size_t len) {
    bytes out(len);
    for (size_t i = 0; i < len; ++i) out[i] = period[i % period.size()];
    return out;
  };
  for (size_t len : {700, 1536, 16384}) {
    inputs.push_back(repeated({0x11, 0x11, 0x00, 0x00, 0x00}, len));
    inputs.push_back(repeated({0x22, 0x22, 0x22, 0x22, 0x22, 0x00, 0x00, 0x00}, len));
    // Long runs of the first run byte between the literals' value, a command byte for each, the
    // last run taking in the end so that no other value is left to the literals.
    for (const bytes& period : {bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x22, 0x22, 0x22}, bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x11}}) {
      bytes runs = repeated(period, len);
      std::fill(runs.end() - 40, runs.end(), 0);
      inputs.push_back(runs);
    }
    bytes block(16, 0xFF);
    block[0] = 0x20;
    inputs.push_back(repeated(block, len));
    bytes triples(len);
    for (size_t i = 0; i < len; ++i) triples[i] = i % 4 == 3 ? static_cast<uint8_t>(rng()) : 0x40 + (i / 4) % 3;
    inputs.push_back(triples);
  }
  // Halves of two patterns, so that a multi-array's cut lands among the runs.
  bytes halves = repeated({0x11, 0x11, 0x00, 0x00, 0x00}, 16384);
  for (size_t i = 8000; i < halves.size(); ++i) halves[i] = i % 7 < 4 ? 0x33 : static_cast<uint8_t>(rng() % 4);
  inputs.push_back(halves);
  inputs.push_back(flat_regimes(rng));
  return inputs;
}

// The count floor lets a caller skip every trial as the cost floor does, so it must never pass
// what an encoder writes, with every part it may cut; a lambda of 0 leaves no decode time to hide
// behind. Two-value Huffman codes of the pairs, and RLE commands of long runs between one-value
// literals, come within a few bytes of it.
TEST(ArrayCountFloor, NeverAboveWhatTheEncodersWrite) {
  std::mt19937 rng(53);
  std::vector<bytes> inputs = flat_inputs(rng);
  for (ArrayShape shape : kAllShapes)
    for (size_t len : {40, 700, 16384}) inputs.push_back(make_array(shape, len, rng));
  for (const bytes& src : inputs) {
    const int64_t len = static_cast<int64_t>(src.size());
    const int parts = slz_multiarray_max_parts(len, 4);
    const double count_floor = slz_array_count_floor(src.data(), len, parts);
    SCOPED_TRACE(std::to_string(len) + " bytes starting " + std::to_string(src[0]) + ", floor " +
                 std::to_string(count_floor));
    EXPECT_LE(slz_array_count_floor(src.data(), len, 0), static_cast<double>(len) / 8.0);
    // With the cost floor of the bytes outside runs, which the runs add to.
    int64_t max_block_kept = 0;
    const double cost_floor =
        slz_array_cost_floor(src.data(), len, std::numeric_limits<double>::infinity(), nullptr, &max_block_kept);
    const double cut_floor = slz_cut_cost_floor(cost_floor, max_block_kept, parts);
    const double runs_floor = slz_array_runs_floor(src.data(), len, parts, cut_floor);
    EXPECT_GE(runs_floor, std::max(count_floor, cut_floor));
    const auto r = encode_array(src, kSlzEntropyFlagsLevel4, kSlzCostUnavailable, -1, false, nullptr, 0.0f);
    ASSERT_GE(r.size, 0);
    EXPECT_LE(count_floor, r.cost) << r.cost;
    EXPECT_LE(runs_floor, r.cost) << r.cost;
    EXPECT_FALSE(slz_count_floor_exceeds(src.data(), len, parts, r.cost)) << r.cost;
    EXPECT_FALSE(slz_runs_floor_exceeds(src.data(), len, parts, r.cost, cut_floor)) << r.cost;
  }
}

// A whole array tried against a cheaper coding the caller holds: well below its bytes the floor is
// counted before the histogram and may answer at once, which must come out as the type choice
// over the histogram answers, for bars on both sides of the floor and of that share (without
// decode time the cuts of a multi-array beat bars below the floor).
TEST(ArrayCostFloor, CountedFirstAnswersAsTheTypeChoice) {
  std::mt19937 rng(47);
  std::vector<bytes> inputs;
  for (ArrayShape shape : kAllShapes) inputs.push_back(make_array(shape, 16384, rng));
  // Sixteen regimes of eight values each, cut inside blocks: one order-0 code pays for 128 values,
  // a multi-array for eight at a time, so only the cuts can win against a low bar.
  inputs.push_back(regimes(8, 1024, 200, rng));
  // Flat ones, which the count floor proves (the pairs are coded within a few bytes of it).
  for (bytes& flat : flat_inputs(rng))
    if (flat.size() == 16384) inputs.push_back(std::move(flat));
  for (const bytes& src : inputs) {
    const int64_t len = static_cast<int64_t>(src.size());
    ptHistogram histogram;
    slz_histogram(src.data(), len, histogram.count, 256, false);
    int64_t max_block_kept = 0;
    const double cost_floor =
        slz_array_cost_floor(src.data(), len, std::numeric_limits<double>::infinity(), nullptr, &max_block_kept);
    const float floor_bar = static_cast<float>(cost_floor);
    const int parts = slz_multiarray_max_parts(len, 4);
    const float count_bar = static_cast<float>(slz_array_count_floor(src.data(), len, parts));
    const float runs_bar = static_cast<float>(
        slz_array_runs_floor(src.data(), len, parts, slz_cut_cost_floor(cost_floor, max_block_kept, parts)));
    for (const auto& [bar, lambda] : {std::pair{0.05f * len, level4_lambda()},
                                      {floor_bar - 400.0f, 0.0f},
                                      {floor_bar - 100.0f, 0.0f},
                                      {floor_bar + 100.0f, level4_lambda()},
                                      {floor_bar + 600.0f, level4_lambda()},
                                      {count_bar - 2.0f, 0.0f},
                                      {count_bar + 30.0f, 0.0f},
                                      {count_bar - 2.0f, level4_lambda()},
                                      {runs_bar - 2.0f, 0.0f},
                                      {runs_bar + 30.0f, level4_lambda()},
                                      {0.89f * len, level4_lambda()},
                                      {0.91f * len, level4_lambda()}}) {
      SCOPED_TRACE(std::to_string(bar) + " against floors of " + std::to_string(cost_floor) + ", " +
                   std::to_string(count_bar) + " and " + std::to_string(runs_bar) + ", lambda " +
                   std::to_string(lambda));
      bytes first(len + 64, 0xEE);
      bytes chosen(len + 64, 0xEE);
      float first_cost = bar;
      float chosen_cost = bar;
      const int64_t a =
          slz_encode_array(first.data(), first.data() + first.size(), src.data(), len, kSlzEntropyFlagsLevel4, lambda,
                           slz_get_decode_cost_model(), &first_cost, kSlzNoTimeLimit, nullptr, 4, nullptr);
      const int64_t b = slz_encode_array_histo(chosen.data(), chosen.data() + chosen.size(), src.data(), len, histogram,
                                               kSlzEntropyFlagsLevel4, lambda, slz_get_decode_cost_model(),
                                               &chosen_cost, kSlzNoTimeLimit, nullptr, 4);
      EXPECT_EQ(a, b);
      EXPECT_EQ(first_cost, chosen_cost);
      EXPECT_EQ(first, chosen);
    }
  }
}

// A part that is not a multi-array codes the bytes outside runs with one order-0 code at the
// most, so the floor of its counts taken as one block holds for it, and is at least the
// block-by-block floor; so does the floor that adds each coded form's header and decode time,
// and the one that adds what the count floor gives the runs. Runs of a value the other bytes
// never take leave one value outside them, which an RLE array codes without a Huffman array's
// decode time.
TEST(ArrayCostFloor, OneBlockFloorNeverAboveAOnePartArray) {
  std::mt19937 rng(43);
  std::vector<bytes> inputs;
  for (ArrayShape shape : kAllShapes)
    for (size_t len : {40, 700, 16384}) inputs.push_back(make_array(shape, len, rng));
  for (const auto& [period, len] : {std::pair<size_t, size_t>{5, 4000}, {40, 4000}}) {
    bytes runs(len);
    for (size_t i = 0; i < len; ++i) runs[i] = i % period < 2 ? 0x11 : 0x00;
    inputs.push_back(runs);
  }
  // Pairs between short runs of 0 and a run of the pairs' value at the end (which the RLE
  // encoder leaves to the literals): the literals are one value, coded as a one-value array.
  bytes pairs;
  for (int i = 0; i < 16; ++i) pairs.insert(pairs.end(), {0x11, 0x11, 0x00, 0x00, 0x00});
  pairs.insert(pairs.end(), 18, 0x11);
  inputs.push_back(pairs);
  // Bytes no code shrinks between a few long runs: stored literals beat every coded form.
  bytes noise(4000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = i % 1000 < 400 ? 0 : static_cast<uint8_t>(rng());
  inputs.push_back(noise);
  for (bytes& flat : flat_inputs(rng)) inputs.push_back(std::move(flat));
  for (const bytes& src : inputs) {
    const size_t len = src.size();
    uint32_t kept[256] = {};
    slz_histogram(src.data(), static_cast<int64_t>(len), kept, 256, false);
    const slz_runs runs = slz_remove_run_bytes(src.data(), static_cast<int64_t>(len), kept);
    const double one_block = slz_counts_cost_floor(kept);
    const double with_runs = one_block + slz_part_runs_floor(runs);
    const double blocks =
        slz_array_cost_floor(src.data(), static_cast<int64_t>(len), std::numeric_limits<double>::infinity());
    SCOPED_TRACE(std::to_string(len) + " bytes starting " + std::to_string(src[0]));
    EXPECT_GE(one_block, blocks - 0.01);
    // A larger lambda makes a Huffman array's decode time outweigh many bytes.
    for (float lambda : {level4_lambda(), 0.0f, 2 * level4_lambda()}) {
      const auto r = encode_array(src, kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_MULTIARRAY, kSlzCostUnavailable, -1, false,
                                  nullptr, lambda);
      ASSERT_GE(r.size, 0);
      EXPECT_FALSE(slz_floor_exceeds(one_block, 1, r.cost)) << one_block;
      EXPECT_FALSE(slz_floor_exceeds(with_runs, 1, r.cost)) << with_runs;
      const double coded = slz_one_part_cost_floor(kept, lambda, slz_get_decode_cost_model());
      EXPECT_GE(coded, one_block);
      // The raw form is the caller's business: only a bar below it asks for this floor.
      if (r.cost < static_cast<float>(len + 3)) {
        EXPECT_FALSE(slz_floor_exceeds(coded, 1, r.cost)) << coded;
      }
    }
  }
}

// Bar and result are one value: a result is reported only when strictly below the bar, and a
// refusal leaves the bar and the caller's output as they were.
TEST(CostContract, ResultsBeatTheBarOrChangeNothing) {
  std::mt19937 rng(17);
  for (ArrayShape shape : kAllShapes) {
    for (size_t len : {33, 200, 1500, 1536, 16384, 0x20000}) {
      SCOPED_TRACE(std::string(tarvo::test::shape_name(shape)) + " " + std::to_string(len));
      const bytes src = make_array(shape, len, rng);
      const auto open = encode_array(src);
      ASSERT_GE(open.size, 0);
      EXPECT_FALSE(open.wrote_outside);
      EXPECT_LE(open.size, static_cast<int64_t>(len) + 3);
      EXPECT_LT(open.cost, kSlzCostUnavailable);
      EXPECT_GE(open.cost, static_cast<float>(open.size));

      const auto tie = encode_array(src, kSlzEntropyFlagsLevel4, open.cost);
      EXPECT_EQ(tie.size, -1);
      EXPECT_EQ(tie.cost, open.cost);
      EXPECT_FALSE(tie.wrote_on_failure);
      EXPECT_FALSE(tie.wrote_outside);

      // Coders estimate before they write, so a bar just above a result need not be met
      // again; whatever is written still beats it.
      for (float bar : {open.cost + 0.5f, open.cost * 1.01f, static_cast<float>(len) + 3.0f}) {
        const auto r = encode_array(src, kSlzEntropyFlagsLevel4, bar);
        EXPECT_FALSE(r.wrote_outside);
        if (r.size >= 0) {
          EXPECT_LT(r.cost, bar);
          EXPECT_LE(r.size, static_cast<int64_t>(len) + 3);
        } else {
          EXPECT_EQ(r.cost, bar);
          EXPECT_FALSE(r.wrote_on_failure);
        }
      }
    }
  }
}

TEST(CostContract, ARoomTooSmallFailsCleanly) {
  std::mt19937 rng(23);
  for (ArrayShape shape : kAllShapes) {
    SCOPED_TRACE(tarvo::test::shape_name(shape));
    const bytes src = make_array(shape, 3000, rng);
    const auto open = encode_array(src);
    ASSERT_GE(open.size, 0);
    for (int64_t room : {open.size, open.size - 1, open.size / 2, int64_t{5}, int64_t{0}}) {
      SCOPED_TRACE(room);
      const auto r = encode_array(src, kSlzEntropyFlagsLevel4, kSlzCostUnavailable, room);
      EXPECT_FALSE(r.wrote_outside);
      if (r.size < 0) {
        EXPECT_EQ(r.cost, kSlzCostUnavailable);
        EXPECT_FALSE(r.wrote_on_failure);
      } else {
        EXPECT_LE(r.size, room);
      }
    }
  }
}

TEST(CostContract, TooLongForAnyArrayIsReported) {
  tarvo::test::LogCapture log;
  const bytes src(0x40001, 0);
  const auto r = encode_array(src);
  EXPECT_EQ(r.size, -1);
  EXPECT_FALSE(r.wrote_on_failure);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : from_len too big !?\n"});
}

TEST(ScratchArena, EveryBlockGoesBackBeforeTheCallReturns) {
  alignas(16) static uint8_t memory[1 << 20];
  ptArenaAllocator arena;
  arena.Init(memory, sizeof memory, true);
  std::mt19937 rng(29);
  for (ArrayShape shape : kAllShapes) {
    SCOPED_TRACE(tarvo::test::shape_name(shape));
    const bytes src = make_array(shape, 16384, rng);
    const auto with_arena = encode_array(src, kSlzEntropyFlagsLevel4, kSlzCostUnavailable, -1, false, &arena);
    EXPECT_EQ(arena.top, arena.base);
    EXPECT_EQ(with_arena.out, encode_array(src).out);
  }
}

}  // namespace
