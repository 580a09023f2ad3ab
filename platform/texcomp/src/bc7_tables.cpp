/*
 * Holds the BC7 partition, anchor and weight tables. It also builds two lookup structures from
 * them. A table of nearest endpoint codes for every channel width is computed during static
 * initialisation. The per-partition subset masks and subset maps are computed on the first call to
 * `partition_lanes`. `endpoint_quantiser` and `partition_lanes` return references to these shared,
 * read-only tables, so callers neither copy nor free them.
 */
#include "bc7_tables.hpp"

namespace tarvo::texcomp::bc7 {

// The tables keep their rows of sixteen entries.
// clang-format off
const uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80,
    0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310,
    0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA,
    0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC,
    0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6,
    0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Rows are indexed by partition number, and entries within a row by texel, in the same order as
// `kPartitions2`'s bits.
const uint8_t kPartitions3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

const uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
    15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
    6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15,
};

const uint8_t kAnchor3Second[64] = {
    3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
    3,  3,  8,  15, 3,  3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
    8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
    3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};

const uint8_t kAnchor3Third[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
    15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
    15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
    15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};
// clang-format on

const uint8_t kWeights2[4] = {0, 21, 43, 64};
// Every weight table spans 0 to 64, so with the rounding shift by 6 in `interpolate` the end
// weights give exactly one endpoint each. For example, weight 21 between 0 and 255 gives (5355 +
// 32) >> 6 = 84.
const uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

}  // namespace tarvo::texcomp::bc7

namespace tarvo::texcomp::bc7 {
namespace {

// The code of `bits` bits (p-bit -1: none) that decodes nearest to target, the lowest on a tie,
// as code | value << 8.
uint32_t nearest_code(int bits, int pbit, int target) {
  // A p-bit adds one bit to the width that `expand_bits` widens from, so bits must stay below 8
  // whenever pbit is 0 or 1.
  const int total = pbit < 0 ? bits : bits + 1;
  int best_error = 1 << 30;
  uint32_t best = 0;
  // The strict less-than keeps the first, lowest code when two codes are equally near. The
  // starting error of 1 << 30 exceeds any possible squared error, which is at most 255 squared.
  for (int code = 0; code < (1 << bits); ++code) {
    const int value = expand_bits(pbit < 0 ? code : (code << 1) | pbit, total);
    const int error = (value - target) * (value - target);
    if (error < best_error) {
      best_error = error;
      // For example, 5 bits with no p-bit and target 100 gives code 12, which decodes to 99. Code
      // 13 decodes to 107 and is further away, so the result is 12 | 99 << 8. The code and the
      // value each fit in 8 bits, so the result fits in 16.
      best = static_cast<uint32_t>(code | value << 8);
    }
  }
  return best;
}

struct QuantiserSet {
  // Row 0 is never filled, and the with-p-bits column of row 8 is left unset, because an 8-bit
  // code plus a p-bit would exceed 8 bits.
  EndpointQuantiser table[9][2];  // [bits][with p-bits]

  QuantiserSet() {
    for (int bits = 1; bits <= 8; ++bits) {
      for (int target = 0; target < 256; ++target) {
        table[bits][0].entry[target] = nearest_code(bits, -1, target);
        // Packs the best code for p-bit 0 into the low 16 bits and the best for p-bit 1 into the
        // high 16 bits. A caller can then compare both choices from a single entry.
        if (bits < 8)
          table[bits][1].entry[target] = nearest_code(bits, 0, target) | nearest_code(bits, 1, target) << 16;
      }
    }
  }
};

// Built before main, so that the encoders' inner loops read it without a guard.
const QuantiserSet kQuantisers;

}  // namespace

// Indexes directly by bits, so bits must be between 1 and 8, and from 1 to 7 when with_pbits is
// set.
const EndpointQuantiser& endpoint_quantiser(int bits, bool with_pbits) { return kQuantisers.table[bits][with_pbits]; }

}  // namespace tarvo::texcomp::bc7

namespace tarvo::texcomp::bc7 {
namespace {

// Builds per-texel masks for every partition: 1.0 where the texel falls in the named subset and
// 0.0 elsewhere. The masks are indexed texel first and partition second, so for each texel all 64
// partitions sit side by side. The integer subset maps are indexed partition first.
PartitionLanes build_partition_lanes() {
  PartitionLanes lanes{};
  for (int p = 0; p < 64; ++p) {
    for (int t = 0; t < 16; ++t) {
      const int two = subset_of(2, p, t), three = subset_of(3, p, t);
      lanes.in_second_of_two[t][p] = two == 1 ? 1.0f : 0.0f;
      lanes.in_second_of_three[t][p] = three == 1 ? 1.0f : 0.0f;
      lanes.in_third_of_three[t][p] = three == 2 ? 1.0f : 0.0f;
      lanes.subset_in_two[p][t] = two;
      lanes.subset_in_three[p][t] = three;
    }
  }
  return lanes;
}

}  // namespace

const PartitionLanes& partition_lanes() {
  // A function-local static, so the tables are built once, on the first call, and C++ guarantees
  // that initialisation runs once even with concurrent callers.
  static const PartitionLanes lanes = build_partition_lanes();
  return lanes;
}

}  // namespace tarvo::texcomp::bc7
