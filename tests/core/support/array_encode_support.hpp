// Inputs and checks shared by the array encoder suites: generators of realistic and hostile byte
// sequences, an encode call that watches the bytes around its output, and the decoder round trip.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compress/slz_arrays_encode.h"

namespace tarvo::test {

using bytes = std::vector<uint8_t>;

enum class ArrayShape {
  random,       // incompressible
  skewed,       // few dominant values, geometric tail
  runs,         // runs of random lengths over a small alphabet
  period,       // a short pattern repeated, with rare changes
  sparse,       // mostly zero
  two_regimes,  // halves (or quarters) with unrelated statistics
  blocks16,     // 16-byte records with a repeated 8-byte half, as in BC3 tiles
  all_equal,
};

inline constexpr ArrayShape kAllShapes[] = {ArrayShape::random,   ArrayShape::skewed,   ArrayShape::runs,
                                            ArrayShape::period,   ArrayShape::sparse,   ArrayShape::two_regimes,
                                            ArrayShape::blocks16, ArrayShape::all_equal};

const char* shape_name(ArrayShape shape);
bytes make_array(ArrayShape shape, size_t len, std::mt19937& rng);

struct EncodeResult {
  int64_t size = -1;
  float cost = 0;
  bytes out;                      // the bytes written, when size >= 0
  bool wrote_outside = false;     // a byte before out or at or past out_end changed
  bool wrote_on_failure = false;  // size < 0 but the output area changed
};

// slz_encode_array (or its compact form) with the given flags and bar into a room of `room` bytes
// (default: len + 64), through `arena` when given; lambda and level default to the system's.
EncodeResult encode_array(const bytes& src, uint32_t flags = kSlzEntropyFlagsLevel4, float bar = kSlzCostUnavailable,
                          int64_t room = -1, bool compact = false, ptArenaAllocator* arena = nullptr,
                          float lambda = -1.0f, int level = 4);

// A payload behind the 5-byte header of its type, as the array encoder stores it.
bytes with_coded_header(int type, const bytes& payload, size_t raw_len);

// Decodes one whole array; false (with a reason) unless it uses exactly `encoded` and gives `expected`.
bool decodes_to(const bytes& encoded, const bytes& expected, std::string* why);

float level4_lambda();

}  // namespace tarvo::test
