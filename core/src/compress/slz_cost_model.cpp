/*
 * Models decode time for the cost J = bytes + lambda × time. Each estimate is the mean of four
 * linear fits in the counts it is given, and the encoders receive these functions through one
 * constant table. slz_lambda_from_tradeoff turns the space-speed setting into the lambda that
 * weighs those times against bytes.
 */
#include "compress/slz_cost_model.h"

namespace {

// Every fit is evaluated on its own and the four are summed left to right, then halved twice:
// collecting the coefficients first would round differently in the last bit.
float mean4(float a, float b, float c, float d) { return (((a + b) + c) + d) * 0.25f; }

// For 1,000 bytes the fits give 224, 153, 314 and 112, so the mean is 200.75; for zero bytes it is
// 42.
float time_raw(int64_t bytes) {
  const float n = static_cast<float>(bytes);
  return mean4(53.0f + 0.171f * n, 28.0f + 0.125f * n, 58.0f + 0.256f * n, 29.0f + 0.083f * n);
}

float time_offsets(int64_t offsets) {
  const float n = static_cast<float>(offsets);
  return mean4(43.106f + 8.891f * n, 62.07f + 7.186f * n, 135.58f + 12.846f * n, 62.485f + 7.566f * n);
}

float time_excesses(int64_t excess_bytes, int64_t excesses32) {
  const float n = static_cast<float>(excess_bytes);
  const float k = static_cast<float>(excesses32);
  return mean4(42.933f + 0.478f * n + 21.527f * k, 36.646f + 0.746f * n + 32.345f * k,
               115.731f + 0.815f * n + 36.682f * k, 48.796f + 0.453f * n + 20.77f * k);
}

float time_huffman(int64_t bytes, int64_t symbols) {
  const float n = static_cast<float>(bytes);
  const float k = static_cast<float>(symbols);
  return mean4(2219.653f + 2.993f * n + 24.622f * k, 1880.931f + 3.243f * n + 10.96f * k,
               2889.858f + 2.468f * n + 21.296f * k, 2029.866f + 2.699f * n + 8.459f * k);
}

float time_huffman_split(int64_t bytes, int64_t symbols) {
  const float n = static_cast<float>(bytes);
  const float k = static_cast<float>(symbols);
  return mean4(2540.026f + 2.087f * n + 20.994f * k, 2029.917f + 2.436f * n + 10.792f * k,
               3227.433f + 2.501f * n + 18.925f * k, 2084.978f + 1.875f * n + 8.951f * k);
}

float time_rle(int64_t output_bytes) {
  const float n = static_cast<float>(output_bytes);
  return mean4(326.121f + 0.282f * n, 284.97f + 0.172f * n, 388.669f + 0.377f * n, 274.27f + 0.161f * n);
}

float time_parse(int64_t chunk_bytes, int64_t packets, int64_t excess_bytes) {
  const float n = static_cast<float>(chunk_bytes);
  const float p = static_cast<float>(packets);
  const float e = static_cast<float>(excess_bytes);
  return mean4(200.0f + 0.405f * n + 15.213f * p + 4.017f * e, 200.0f + 0.419f * n + 19.861f * p + 10.898f * e,
               200.0f + 0.647f * n + 24.886f * p + 9.685f * e, 200.0f + 0.305f * n + 13.591f * p + 4.394f * e);
}

// There is no fixed term, so zero literals add no time.
float time_sub_literals(int64_t literals) {
  const float n = static_cast<float>(literals);
  return mean4(0.292f * n, 0.144f * n, 0.322f * n, 0.129f * n);
}

void fill_time_limits(chunk_time_limits* limits) {
  for (float& limit : limits->limit) limit = kSlzNoTimeLimit;
}

constexpr slz_decode_cost_model kModel = {
    time_raw, time_offsets, time_excesses,     time_huffman,     time_huffman_split,
    time_rle, time_parse,   time_sub_literals, fill_time_limits,
};

}  // namespace

const slz_decode_cost_model* slz_get_decode_cost_model() { return &kModel; }

// 0 picks 256, a negative value picks 0, and any other value is used as it stands. That number is
// divided by 256 and by 100, so 512 gives 0.02 and the default gives 0.01.
float slz_lambda_from_tradeoff(int32_t space_speed_tradeoff) {
  float bytes;
  if (space_speed_tradeoff == 0)
    bytes = 256.0f;
  else if (space_speed_tradeoff < 0)
    bytes = 0.0f;
  else
    bytes = static_cast<float>(space_speed_tradeoff);
  return bytes * 0.00390625f * 0.01f;
}
