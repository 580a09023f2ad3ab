#include "simd_variant_prelude.hpp"

namespace {
namespace block_lanes {
constexpr int kBlockLanes = 8;
}  // namespace block_lanes
}  // namespace

#define TARVO_SIMD_TARGET "avx2"
// The encoders go between the two target headers; the include sorter must leave them there.
// clang-format off
#include "simd_target_begin.hpp"
#include "bc7_block_encoder.hpp"
#include "simd_target_end.hpp"
// clang-format on

const tarvo::texcomp::simd::Bc7Encoder tarvo::texcomp::simd::kAvx2Bc7 = bc7_encoder::encode_bc7_blocks;
