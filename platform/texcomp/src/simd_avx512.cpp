#include "simd_variant_prelude.hpp"

namespace {
namespace block_lanes {
constexpr int kBlockLanes = 16;
}  // namespace block_lanes
}  // namespace

#define TARVO_SIMD_TARGET "avx512f,avx512bw,avx512vl,avx512dq"
// The encoders go between the two target headers; the include sorter must leave them there.
// clang-format off
#include "simd_target_begin.hpp"
#include "bc3_block_encoder.hpp"
#include "bc7_block_encoder.hpp"
#include "simd_target_end.hpp"
// clang-format on

const tarvo::texcomp::simd::Bc3Encoder tarvo::texcomp::simd::kAvx512Bc3 = bc3_encoder::encode_bc3_blocks;
const tarvo::texcomp::simd::Bc7Encoder tarvo::texcomp::simd::kAvx512Bc7 = bc7_encoder::encode_bc7_blocks;
