#include "simd_variant_prelude.hpp"

namespace {
namespace block_lanes {
constexpr int kBlockLanes = 8;
}  // namespace block_lanes
}  // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "bc7_block_encoder.hpp"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const tarvo::texcomp::simd::Bc7Encoder tarvo::texcomp::simd::kAvx2Bc7 = bc7_encoder::encode_bc7_blocks;
