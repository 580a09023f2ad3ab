// Huffman code lengths: optimal when the limit allows, repaired to fill the code space exactly
// when it does not, and canonical codes in the decoder's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "compress/pthuffman.h"

namespace {

using counts_t = std::vector<uint32_t>;

struct Lengths {
  ptHuffman record;
  uint64_t kraft = 0;  // sum of 2^(11 - length)
  uint32_t bits = 0;
};

Lengths build(const counts_t& counts, int limit = 11) {
  Lengths l;
  ptHuffman_InitRecord(&l.record, 256);
  uint32_t total = 0;
  for (uint32_t c : counts) total += c;
  ptHuffman_BuildCodeLens(&l.record, counts.data(), total, limit);
  for (int s = 0; s < 256; ++s)
    if (l.record.code_len[s] != 0) l.kraft += uint64_t{1} << (11 - l.record.code_len[s]);
  l.bits = ptHuffman_CountBits(counts.data(), l.record.code_len, 256);
  return l;
}

// The size of an optimal (unlimited) prefix code: the sum of the weights of the merged nodes.
uint64_t optimal_bits(const counts_t& counts) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
  for (uint32_t c : counts)
    if (c) q.push(c);
  uint64_t bits = 0;
  while (q.size() > 1) {
    const uint64_t a = q.top();
    q.pop();
    const uint64_t b = q.top();
    q.pop();
    bits += a + b;
    q.push(a + b);
  }
  return bits;
}

// The size of an optimal code with lengths of at most `limit` (package-merge): the weights of the
// 2(n - 1) lightest items after limit - 1 rounds of pairing merged with the leaves.
uint64_t optimal_limited_bits(const counts_t& counts, int limit) {
  std::vector<uint64_t> leaves;
  for (uint32_t c : counts)
    if (c) leaves.push_back(c);
  std::sort(leaves.begin(), leaves.end());
  std::vector<uint64_t> list = leaves;
  for (int round = 1; round < limit; ++round) {
    std::vector<uint64_t> packages;
    for (size_t i = 0; i + 1 < list.size(); i += 2) packages.push_back(list[i] + list[i + 1]);
    list.clear();
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(), std::back_inserter(list));
  }
  uint64_t bits = 0;
  for (size_t i = 0; i < 2 * (leaves.size() - 1); ++i) bits += list[i];
  return bits;
}

counts_t fibonacci_counts(int n) {
  counts_t c(256, 0);
  uint32_t a = 1, b = 1;
  for (int i = 0; i < n; ++i) {
    c[i * 7 % 256] = a;
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  return c;
}

void expect_complete(const Lengths& l, int limit) {
  EXPECT_EQ(l.kraft, 2048u);
  EXPECT_LE(l.record.max_code_len, limit);
  uint32_t per_length[32] = {};
  int lo = 99, hi = 0;
  for (int s = 0; s < 256; ++s) {
    const int len = l.record.code_len[s];
    if (len == 0) continue;
    ++per_length[len];
    lo = std::min(lo, len);
    hi = std::max(hi, len);
  }
  EXPECT_TRUE(std::equal(per_length, per_length + 16, l.record.len_count));
  EXPECT_EQ(l.record.min_code_len, lo);
  EXPECT_EQ(l.record.max_code_len, hi);
}

TEST(CodeLengths, OverLongOptimalCodeIsCutToTheLimit) {
  // Fibonacci counts make the optimal code as deep as the symbols are many.
  for (int n : {13, 14, 20, 30}) {
    SCOPED_TRACE(n);
    const counts_t counts = fibonacci_counts(n);
    const Lengths l = build(counts);
    expect_complete(l, 11);
    EXPECT_EQ(l.record.max_code_len, 11);
    EXPECT_EQ(l.record.num_present, n);
    EXPECT_EQ(l.record.top_symbol, (n - 1) * 7 % 256);
    const uint64_t best = optimal_limited_bits(counts, 11);
    EXPECT_GE(l.bits, best);
    EXPECT_LE(l.bits, best + best / 20 + 16);
  }
}

TEST(CodeLengths, OptimalWhenTheLimitAllows) {
  std::mt19937 rng(9);
  for (int i = 0; i < 300; ++i) {
    counts_t counts(256, 0);
    const int k = 2 + static_cast<int>(rng() % 255);
    for (int j = 0; j < k; ++j) counts[rng() % 256] = 1 + rng() % (i % 3 == 0 ? 4 : 2000);
    const Lengths l = build(counts);
    if (l.record.num_present < 2) continue;
    SCOPED_TRACE(i);
    expect_complete(l, 11);
    // A code that needed no repair is a Huffman code.
    ptHuffman unlimited;
    ptHuffman_InitRecord(&unlimited, 256);
    uint32_t total = 0;
    for (uint32_t c : counts) total += c;
    ptHuffman_BuildCodeLens(&unlimited, counts.data(), total, 15);
    if (unlimited.max_code_len <= 11) {
      EXPECT_EQ(l.bits, optimal_bits(counts));
    }
  }
}

TEST(CodeLengths, SkewedCountsAlwaysFillTheCodeSpace) {
  std::mt19937 rng(10);
  for (int i = 0; i < 500; ++i) {
    counts_t counts(256, 0);
    const int k = 2 + static_cast<int>(rng() % 255);
    std::geometric_distribution<int> g(0.02 + 0.3 * (i % 10) / 10.0);
    for (int j = 0; j < k; ++j) counts[rng() % 256] = 1u + (1u << std::min(g(rng), 15));
    SCOPED_TRACE(i);
    const Lengths l = build(counts);
    if (l.record.num_present < 2) continue;
    EXPECT_EQ(l.kraft, uint64_t{2048});
    EXPECT_LE(l.record.max_code_len, 11);
    // The repair (a heuristic) stays within 5% of the best code of that limit.
    const uint64_t best = optimal_limited_bits(counts, 11);
    EXPECT_GE(l.bits, best);
    EXPECT_LE(l.bits, best + best / 20 + 16);
  }
}

TEST(CodeLengths, SmallAlphabets) {
  counts_t two(256, 0);
  two[3] = 10, two[200] = 1;
  const Lengths l2 = build(two);
  EXPECT_EQ(l2.record.code_len[3], 1);
  EXPECT_EQ(l2.record.code_len[200], 1);

  counts_t one(256, 0);
  one[77] = 5;
  const Lengths l1 = build(one);
  EXPECT_EQ(l1.record.num_present, 1);
  EXPECT_EQ(l1.record.top_symbol, 77);
  EXPECT_EQ(l1.record.code_len[77], 0);

  const counts_t flat(256, 3);
  const Lengths lf = build(flat);
  for (int s = 0; s < 256; ++s) ASSERT_EQ(lf.record.code_len[s], 8);
}

TEST(CodeLengths, LongArraysAreCountedAtA16BitScale) {
  counts_t counts(256, 0);
  counts[0] = 0x30000, counts[1] = 1, counts[2] = 7, counts[9] = 0x1000;
  uint32_t scaled[256];
  ptHuffman_ScaleCounts(scaled, counts.data(), 256);
  uint64_t sum = 0;
  for (int s = 0; s < 256; ++s) {
    sum += scaled[s];
    EXPECT_EQ(scaled[s] == 0, counts[s] == 0);
  }
  EXPECT_LE(sum, 0xFFFFu);
  const Lengths l = build(counts);
  expect_complete(l, 11);
  EXPECT_EQ(l.record.code_len[0], 1);
}

TEST(CanonicalCodes, ConsecutiveInLengthThenSymbolOrder) {
  std::mt19937 rng(12);
  for (int i = 0; i < 50; ++i) {
    counts_t counts(256, 0);
    for (int j = 0; j < 60; ++j) counts[rng() % 256] = 1 + rng() % 500;
    Lengths l = build(counts);
    ptHuffman_AssignCodes(&l.record);
    // Walking (length, symbol) in order, each code is the previous one plus 1, shifted left
    // by the growth in length; the first is 0 and the last is all ones.
    uint32_t expected = 0;
    int prev_len = 0;
    bool first = true;
    for (int len = 1; len <= 11; ++len) {
      for (int s = 0; s < 256; ++s) {
        if (l.record.code_len[s] != len) continue;
        if (!first) expected = (expected + 1) << (len - prev_len);
        if (first) expected = 0;
        first = false;
        prev_len = len;
        ASSERT_EQ(l.record.code[s], expected) << "symbol " << s;
      }
    }
    EXPECT_EQ(expected, (1u << prev_len) - 1);
  }
}

}  // namespace
