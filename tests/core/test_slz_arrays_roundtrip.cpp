// Every array the encoders write decodes to its input: many arrays of every shape and length up
// to a whole chunk, through the same decoder the codec uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "array_encode_support.hpp"
#include "common/pith_runtime.h"

namespace {

using tarvo::test::ArrayShape;
using tarvo::test::bytes;
using tarvo::test::make_array;

// Mostly short arrays (as chunk streams are), some up to a whole chunk.
size_t draw_length(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double bits = rng() % 100 == 0 ? 13.0 + 4.0 * u(rng) : 13.0 * u(rng);
  return std::min<size_t>(static_cast<size_t>(std::exp2(bits)) - 1, 0x20000);
}

// A shape, or several shapes one after another (what a multi-array cuts apart).
bytes draw_array(std::mt19937& rng) {
  const size_t len = draw_length(rng);
  if (rng() % 4 != 0) return make_array(tarvo::test::kAllShapes[rng() % 8], len, rng);
  bytes a;
  while (a.size() < len) {
    const bytes part =
        make_array(tarvo::test::kAllShapes[rng() % 8], std::min<size_t>(len - a.size(), 1 + rng() % 4000), rng);
    a.insert(a.end(), part.begin(), part.end());
  }
  return a;
}

const uint32_t kFlagSets[] = {
    kSlzEntropyFlagsLevel4,
    kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_HUFFMAN_LENS2,
    kSlzEntropyFlagsLevel4 & ~(SLZ_ENTROPY_SPLIT_HUFFMAN | SLZ_ENTROPY_UNIFORM_AS_RLE),
    kSlzEntropyFlagsLevel4 & ~SLZ_ENTROPY_RLE_CODED_LITERALS,
};

void round_trip(int count, uint32_t seed) {
  alignas(16) static uint8_t memory[4 << 20];
  ptArenaAllocator arena;
  arena.Init(memory, sizeof memory, true);
  std::mt19937 rng(seed);
  int failures = 0;
  for (int i = 0; i < count && failures < 5; ++i) {
    const bytes src = draw_array(rng);
    const uint32_t flags = kFlagSets[i % 4];
    const bool compact = i % 3 == 0;
    const auto r = tarvo::test::encode_array(src, flags, kSlzCostUnavailable, -1, compact, i % 2 ? &arena : nullptr);
    std::string why;
    const bool ok = r.size >= 0 && !r.wrote_outside && r.size <= static_cast<int64_t>(src.size()) + 3 &&
                    r.cost < kSlzCostUnavailable && tarvo::test::decodes_to(r.out, src, &why);
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "array " << i << ": " << src.size() << " bytes, flags " << std::hex << flags << std::dec
                    << (compact ? " compact" : "") << ": size " << r.size << ", " << why;
    }
    ASSERT_EQ(arena.top, arena.base);
  }
}

// Sanitized builds are unoptimised and many times slower; they see a tenth of the arrays.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 10;
#else
constexpr int kScale = 1;
#endif
constexpr int kArrays = 100000 / kScale;

TEST(ArrayRoundTrip, EveryArrayDecodes) { round_trip(kArrays, 1); }

TEST(ArrayRoundTrip, SameInputSameBytes) {
  std::mt19937 rng(2);
  for (int i = 0; i < 200; ++i) {
    const bytes src = draw_array(rng);
    EXPECT_EQ(tarvo::test::encode_array(src).out, tarvo::test::encode_array(src).out);
  }
}

// Any flags, level, lambda, bar and room: nothing is written outside the room, a result beats
// its bar, and it decodes.
TEST(ArrayRoundTrip, AnySettings) {
  std::mt19937 rng(4);
  const float lambdas[] = {0.0f, 0.01f, 0.3f, 5.0f};
  for (int i = 0; i < 8000 / kScale; ++i) {
    const bytes src = draw_array(rng);
    const uint32_t flags = rng() & 0xFF & ~uint32_t{SLZ_ENTROPY_TANS | SLZ_ENTROPY_MULTIARRAY_OPTIMISER};
    const int level = static_cast<int>(rng() % 10);
    const float lambda = lambdas[rng() % 4];
    const float bar = rng() % 3 == 0 ? kSlzCostUnavailable : static_cast<float>(rng() % (src.size() + 50) + 1);
    const int64_t room = rng() % 4 == 0 ? static_cast<int64_t>(rng() % (src.size() + 10)) : -1;
    SCOPED_TRACE(std::to_string(i) + ": " + std::to_string(src.size()) + " bytes, flags " + std::to_string(flags) +
                 ", level " + std::to_string(level));
    const auto r = tarvo::test::encode_array(src, flags, bar, room, i % 2 == 0, nullptr, lambda, level);
    ASSERT_FALSE(r.wrote_outside);
    if (r.size < 0) {
      ASSERT_EQ(r.cost, bar);
      ASSERT_FALSE(r.wrote_on_failure);
      continue;
    }
    ASSERT_LT(r.cost, bar);
    ASSERT_LE(r.size, static_cast<int64_t>(src.size()) + 3);
    std::string why;
    ASSERT_TRUE(tarvo::test::decodes_to(r.out, src, &why)) << why;
  }
}

// A longer run for when the encoders change: TARVO_LONG_TESTS=1 ctest -R LongRoundTrip.
TEST(ArrayRoundTrip, LongRoundTrip) {
  if (std::getenv("TARVO_LONG_TESTS") == nullptr) GTEST_SKIP() << "set TARVO_LONG_TESTS=1 to run";
  round_trip(2000000, 3);
}

}  // namespace
