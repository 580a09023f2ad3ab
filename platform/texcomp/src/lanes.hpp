// Sixteen-lane vectors, one lane per texel of a block (or per partition), in the compiler's
// vector extension: the same source becomes SSE2, AVX2 or AVX-512 code depending on the target
// options of the including file. Every lane operation is exact IEEE arithmetic, and reductions
// add the lanes in a fixed order, so all targets compute the same values.
#pragma once

#include <cstdint>

namespace {
namespace lanes {

constexpr int kLanes = 16;

typedef float F __attribute__((vector_size(64)));
typedef int32_t I __attribute__((vector_size(64)));

inline F splat(float v) { return F{} + v; }
inline I splat_int(int32_t v) { return I{} + v; }

inline F to_float(const I& v) { return __builtin_convertvector(v, F); }

// Pairwise in a fixed order: lanes i and i + 8, then i and i + 4, and so on.
inline float sum(const F& v) {
    float half[8], quarter[4];
    for (int i = 0; i < 8; ++i) half[i] = v[i] + v[i + 8];
    for (int i = 0; i < 4; ++i) quarter[i] = half[i] + half[i + 4];
    return (quarter[0] + quarter[2]) + (quarter[1] + quarter[3]);
}

inline float max_of(float a, float b) { return a > b ? a : b; }
inline float min_of(float a, float b) { return a < b ? a : b; }
inline float abs_of(float a) { return a < 0 ? -a : a; }

}  // namespace lanes
}  // namespace
