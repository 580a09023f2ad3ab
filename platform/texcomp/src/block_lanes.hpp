// Vectors with one lane per block, in the compiler's vector extension: an encoder runs every step
// on kBlockLanes blocks at once, each lane with its own data and its own decisions. No value ever
// crosses lanes and every lane operation is exact IEEE arithmetic, so a block's bytes do not
// depend on the lane count, the instruction set, or which blocks share its vector.
//
// The including file defines block_lanes::kBlockLanes (the widest vector its target options
// offer, in floats) before including this.
#pragma once

// A variant file that names a target must have switched to it before the encoders it includes.
#if defined(TARVO_SIMD_TARGET) && !defined(TARVO_SIMD_TARGET_ACTIVE)
#error "include simd_target_begin.hpp before the block encoders"
#endif

#include <cstdint>

namespace {
namespace block_lanes {

typedef float F __attribute__((vector_size(4 * kBlockLanes)));
typedef int32_t I __attribute__((vector_size(4 * kBlockLanes)));
typedef double D __attribute__((vector_size(8 * kBlockLanes)));

// A scalar operand is broadcast to every lane; subtracting +0 keeps every value, -0 included.
inline F splat(float v) { return v - F{}; }
inline I splat_int(int32_t v) { return v + I{}; }

inline F to_float(const I& v) { return __builtin_convertvector(v, F); }
// Rounds toward zero, which is rounding down for the non-negative values used here.
inline I to_int(const F& v) { return __builtin_convertvector(v, I); }
inline D to_double(const F& v) { return __builtin_convertvector(v, D); }
inline F to_float(const D& v) { return __builtin_convertvector(v, F); }

// Masks are lanes of all ones (true) or all zeros, as vector comparisons give them.
inline F select(const I& mask, const F& yes, const F& no) { return (F)((mask & (I)yes) | (~mask & (I)no)); }
inline I select(const I& mask, const I& yes, const I& no) { return (mask & yes) | (~mask & no); }
inline F keep_where(const I& mask, const F& v) { return (F)(mask & (I)v); }  // 0 elsewhere

inline bool any(const I& mask) {
  for (int l = 0; l < kBlockLanes; ++l) {
    if (mask[l]) return true;
  }
  return false;
}

// The scalar rules of a one-block encoder, lane by lane.
inline F min_of(const F& a, const F& b) { return select(a < b, a, b); }
inline F max_of(const F& a, const F& b) { return select(a > b, a, b); }
inline F abs_of(const F& a) { return select(a < F{}, -a, a); }

inline F sqrt_of(F v) {
  for (int l = 0; l < kBlockLanes; ++l) v[l] = __builtin_sqrtf(v[l]);
  return v;
}

// table[index] in every lane.
template <class T>
inline I gather(const T* table, const I& index) {
  I out;
  for (int l = 0; l < kBlockLanes; ++l) out[l] = table[index[l]];
  return out;
}

}  // namespace block_lanes
}  // namespace
