// The decode-time estimators and lambda: the values the encoder's choices rest on.
#include <gtest/gtest.h>

#include <functional>

#include "compress/slz_cost_model.h"

namespace {

// All the tests read one shared model returned by slz_get_decode_cost_model.
const slz_decode_cost_model& model() { return *slz_get_decode_cost_model(); }

struct estimator_case {
  const char* name;
  std::function<float()> estimate;
  double mean;  // the collected form of the four fits, computed in double
};

// A wrong or swapped coefficient moves an estimate far more than the single-precision rounding
// of the four separate fits does.
TEST(DecodeCostModel, EstimatorsFollowTheirFits) {
  const slz_decode_cost_model& m = model();
  const estimator_case cases[] = {
      {"raw", [&] { return m.time_raw(16384); }, 42 + 0.15875 * 16384},
      {"raw tiny", [&] { return m.time_raw(7); }, 42 + 0.15875 * 7},
      {"offsets", [&] { return m.time_offsets(1000); }, 75.81025 + 9.12225 * 1000},
      {"excesses", [&] { return m.time_excesses(300, 7); }, 61.0265 + 0.623 * 300 + 27.831 * 7},
      {"huffman", [&] { return m.time_huffman(16384, 200); }, 2255.077 + 2.85075 * 16384 + 16.33425 * 200},
      {"huffman split", [&] { return m.time_huffman_split(16384, 200); }, 2470.5885 + 2.22475 * 16384 + 14.9155 * 200},
      {"rle", [&] { return m.time_rle(5000); }, 318.5075 + 0.248 * 5000},
      {"parse", [&] { return m.time_parse(16384, 900, 40); }, 200 + 0.444 * 16384 + 18.38775 * 900 + 7.2485 * 40},
      {"sub literals", [&] { return m.time_sub_literals(16384); }, 0.22175 * 16384},
      {"huffman counts symbols apart from bytes", [&] { return m.time_huffman(0, 1); }, 2255.077 + 16.33425},
      {"excesses count 32-bit values apart", [&] { return m.time_excesses(0, 1); }, 61.0265 + 27.831},
  };
  for (const estimator_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance is relative, two parts per million of the expected time.
    EXPECT_NEAR(c.estimate(), c.mean, c.mean * 2e-6);
  }
}

// A copy of zero bytes still costs the 42 constant of the raw fit.
TEST(DecodeCostModel, EmptyCopyStillCostsItsConstant) { EXPECT_EQ(model().time_raw(0), 42.0f); }

TEST(DecodeCostModel, EveryChunkTimeLimitIsOpen) {
  chunk_time_limits limits{};
  model().fill_time_limits(&limits);
  // Every limit is 2^40 = 1099511627776, so no chunk is refused for its decode time.
  for (float limit : limits.limit) EXPECT_EQ(limit, 1099511627776.0f);
}

TEST(DecodeCostModel, LambdaFromTheTradeoff) {
  struct {
    int32_t tradeoff;
    float lambda;
  } const cases[] = {{256, 0.01f}, {0, 0.01f}, {-1, 0.0f}, {-4096, 0.0f}, {512, 0.02f}, {4096, 0.16f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tradeoff);
    EXPECT_FLOAT_EQ(slz_lambda_from_tradeoff(c.tradeoff), c.lambda);
  }
  // The exact float nearest 0.01 is returned, not a value merely near it.
  EXPECT_EQ(slz_lambda_from_tradeoff(256), 0.0099999998f);
}

TEST(DecodeCostModel, DefaultLambdaWeighsATile) {
  const float lambda = slz_lambda_from_tradeoff(256);
  // 0.22175 * 16384 = 3633.15 time units, times 0.01 = 36.33.
  EXPECT_NEAR(lambda * model().time_sub_literals(16384), 36.33, 0.01);
  const float stored = lambda * model().time_raw(16384);
  // The raw copy costs 42 + 0.15875 * 16384 = 2643.0, times 0.01 = 26.43; with 16384 bytes plus 3
  // the stored chunk weighs 16413.43.
  EXPECT_NEAR(stored, 26.43, 0.01);
  EXPECT_NEAR(16384 + 3 + stored, 16413.4, 0.05);
}

}  // namespace
