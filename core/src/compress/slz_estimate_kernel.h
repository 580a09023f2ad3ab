// The sums of the entropy estimate, written once and compiled for every processor path: included
// by the variant files under x86/, inside the target options of their path (after a prelude of
// the headers below, so that nothing shared is compiled for a wider instruction set).
// Eight counts go through the presence and code-length sums at a time in the compiler's vector
// extension; the table lookups of the entropy sum stay one count at a time, in two chains. Every
// sum is an exact integer, so every path gives the same terms.
#pragma once

#if defined(SLZ_KERNEL_PATH_AVX2) && !defined(SLZ_KERNEL_TARGET_ACTIVE)
#error "the AVX2 kernels must be compiled between their target switches"
#endif

#include <cstdint>
#include <cstring>

#include "common/ptbits.h"
#include "compress/slz_encode_kernels.h"

namespace {
namespace slz_estimate {

typedef uint32_t u32x8 __attribute__((vector_size(32)));
typedef int32_t i32x8 __attribute__((vector_size(32)));
typedef float f32x8 __attribute__((vector_size(32)));

constexpr int kLanes = 8;
// Counts below this convert to float exactly, so the float's exponent is floor(log2(count)).
constexpr uint32_t kFloatExactCount = 1u << 24;

inline uint64_t entropy_of(uint32_t count, uint32_t scale, const uint32_t* table) {
  return uint64_t{count} * table[(count * scale) >> 17];
}

// One count at a time from `from` on, without branches: an absent count adds 0 everywhere.
inline void terms_one_by_one(const uint32_t* counts, int from, int num_counts, uint32_t scale, const uint32_t* table,
                             slz_estimate_terms* terms) {
  for (int i = from; i < num_counts; ++i) {
    const uint32_t g = counts[i];
    const uint32_t nonzero = g != 0;
    terms->length_bits += nonzero * (2 * pt_floor_log2(g | 1) + 1);
    terms->entropy += entropy_of(g, scale, table);
    terms->present += nonzero;
  }
}

inline void estimate_terms(const uint32_t* counts, int num_counts, uint32_t total, uint32_t scale,
                           const uint32_t* table, slz_estimate_terms* terms) {
  int i = 0;
  if (total < kFloatExactCount) {
    const u32x8 one = {1, 1, 1, 1, 1, 1, 1, 1};
    const u32x8 exponent_bias = {127, 127, 127, 127, 127, 127, 127, 127};
    u32x8 length_bits = {};
    u32x8 absent = {};  // -1 per absent count
    uint64_t entropy_even = 0;
    uint64_t entropy_odd = 0;
    for (; i + kLanes <= num_counts; i += kLanes) {
      u32x8 g;
      std::memcpy(&g, counts + i, sizeof g);
      for (int k = 0; k < kLanes; k += 2) {
        entropy_even += entropy_of(counts[i + k], scale, table);
        entropy_odd += entropy_of(counts[i + k + 1], scale, table);
      }
      const u32x8 is_absent = (u32x8)(g == 0);
      const f32x8 f = __builtin_convertvector((i32x8)(g | one), f32x8);
      const u32x8 log2 = ((u32x8)f >> 23) - exponent_bias;
      length_bits += (log2 + log2 + one) & ~is_absent;
      absent += is_absent;
    }
    uint32_t absent_count = 0;
    for (int k = 0; k < kLanes; ++k) {
      terms->length_bits += length_bits[k];
      absent_count -= absent[k];
    }
    terms->entropy += entropy_even + entropy_odd;
    terms->present += static_cast<uint32_t>(i) - absent_count;
  }
  terms_one_by_one(counts, i, num_counts, scale, table, terms);
}

}  // namespace slz_estimate
}  // namespace
