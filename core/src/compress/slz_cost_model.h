// The decode-time model behind every encoder choice: J = bytes + lambda x estimated decode time.
// Each estimator is the mean of four linear fits of measured decode times; the fits are kept
// apart (and summed in a fixed order) so that the float results, and with them every choice the
// encoder makes, are the same on every build.
#pragma once

#include <cstdint>

struct chunk_time_limits {
  float limit[7];
};

// Only the estimators that the level-4 encoder reads are provided.
struct slz_decode_cost_model {
  float (*time_raw)(int64_t bytes);
  float (*time_offsets)(int64_t offsets);
  float (*time_excesses)(int64_t excess_bytes, int64_t excesses32);
  float (*time_huffman)(int64_t bytes, int64_t symbols);
  float (*time_huffman_split)(int64_t bytes, int64_t symbols);
  float (*time_rle)(int64_t output_bytes);
  float (*time_parse)(int64_t chunk_bytes, int64_t packets, int64_t excess_bytes);
  float (*time_sub_literals)(int64_t literals);
  void (*fill_time_limits)(chunk_time_limits* limits);
};

const slz_decode_cost_model* slz_get_decode_cost_model();

// The weight of decode time against bytes, from the settings' space-speed trade-off in bytes.
float slz_lambda_from_tradeoff(int32_t space_speed_tradeoff);

// The cost that stands for "no such choice".
inline constexpr float kSlzCostUnavailable = 1073741824.0f;
// The decode-time limit that never binds.
inline constexpr float kSlzNoTimeLimit = 1099511627776.0f;
