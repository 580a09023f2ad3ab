#include "simd_variant_prelude.hpp"

namespace {
namespace block_lanes {
constexpr int kBlockLanes = 16;
}  // namespace block_lanes
}  // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq")
#endif

#include "bc3_block_encoder.hpp"
#include "bc7_block_encoder.hpp"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const tarvo::texcomp::simd::Bc3Encoder tarvo::texcomp::simd::kAvx512Bc3 = bc3_encoder::encode_bc3_blocks;
const tarvo::texcomp::simd::Bc7Encoder tarvo::texcomp::simd::kAvx512Bc7 = bc7_encoder::encode_bc7_blocks;
