// Sixteen-lane vectors, one lane per texel of a block, in the compiler's vector extension: the
// same source becomes SSE2 or AVX-512 code depending on the target options of the including file.
// Every lane operation is exact IEEE arithmetic, and reductions add the lanes in a fixed order, so
// all targets compute the same values.
#pragma once

// A variant file that names a target must have switched to it before the encoders it includes.
#if defined(TARVO_SIMD_TARGET) && !defined(TARVO_SIMD_TARGET_ACTIVE)
#error "include simd_target_begin.hpp before the block encoders"
#endif

#include <cstdint>

namespace {
namespace lanes {

typedef float F __attribute__((vector_size(64)));
typedef int32_t I __attribute__((vector_size(64)));

// Spelled out lane by lane: narrower targets then broadcast in a register rather than in memory.
// For the same reason vector expressions below never mix in a bare scalar.
inline F splat(float v) { return F{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v}; }
inline I splat_int(int32_t v) { return I{v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v}; }

// Masks and selections are spelled with sign bits and bitwise operations rather than vector
// comparisons and conditionals, which narrower targets would split into one lane at a time.
// Inputs are finite; a difference of equal values is +0, so `less` is exact.
inline I less(const F& a, const F& b) { return (I)(a - b) >> 31; }
inline F select(const I& mask, const F& yes, const F& no) { return (F)((mask & (I)yes) | (~mask & (I)no)); }
inline I select(const I& mask, const I& yes, const I& no) { return (mask & yes) | (~mask & no); }

// Pairwise in a fixed order: lanes i and i + 8, then i and i + 4, and so on.
inline float sum(const F& v) {
  float half[8], quarter[4];
  for (int i = 0; i < 8; ++i) half[i] = v[i] + v[i + 8];
  for (int i = 0; i < 4; ++i) quarter[i] = half[i] + half[i + 4];
  return (quarter[0] + quarter[2]) + (quarter[1] + quarter[3]);
}

// The lane sums of eight vectors at once: out[m] is the sum of v[m]. Each vector is first folded
// onto its low quarter (halves added, then quarters, which costs no shuffle on any target); the
// eight quarters are then summed together by two levels of four-lane shuffles. The order of
// additions differs from `sum`; callers add whole numbers, for which it is moot.
inline void sum_each(const F (&v)[8], float (&out)[8]) {
  typedef float F8 __attribute__((vector_size(32)));
  typedef float F4 __attribute__((vector_size(16)));
  F4 quarter[8];
  for (int m = 0; m < 8; ++m) {
    F8 low, high;
    __builtin_memcpy(&low, &v[m], sizeof low);
    __builtin_memcpy(&high, reinterpret_cast<const char*>(&v[m]) + sizeof low, sizeof high);
    const F8 half = low + high;
    F4 a, b;
    __builtin_memcpy(&a, &half, sizeof a);
    __builtin_memcpy(&b, reinterpret_cast<const char*>(&half) + sizeof a, sizeof b);
    quarter[m] = a + b;
  }
  F4 pairs[4];  // two lanes for each of v[2i] and v[2i + 1]
  for (int i = 0; i < 4; ++i) {
    pairs[i] = __builtin_shufflevector(quarter[2 * i], quarter[2 * i + 1], 0, 1, 4, 5) +
               __builtin_shufflevector(quarter[2 * i], quarter[2 * i + 1], 2, 3, 6, 7);
  }
  for (int i = 0; i < 2; ++i) {  // one lane for each of v[4i] .. v[4i + 3]
    const F4 sums = __builtin_shufflevector(pairs[2 * i], pairs[2 * i + 1], 0, 2, 4, 6) +
                    __builtin_shufflevector(pairs[2 * i], pairs[2 * i + 1], 1, 3, 5, 7);
    for (int k = 0; k < 4; ++k) out[4 * i + k] = sums[k];
  }
}

inline float max_of(float a, float b) { return a > b ? a : b; }
inline float min_of(float a, float b) { return a < b ? a : b; }

inline float abs_of(float a) { return a < 0 ? -a : a; }

}  // namespace lanes
}  // namespace
