/*
 * Builds the baseline BC3 and BC7 encoders with four-lane vectors under the file's own target
 * options, with no target switch.
 */
#include "simd_variant_prelude.hpp"

namespace {
namespace block_lanes {
constexpr int kBlockLanes = 4;  // SSE2
}  // namespace block_lanes
}  // namespace

#include "bc3_block_encoder.hpp"
#include "bc7_block_encoder.hpp"

const tarvo::texcomp::simd::Bc3Encoder tarvo::texcomp::simd::kBaselineBc3 = bc3_encoder::encode_bc3_blocks;
const tarvo::texcomp::simd::Bc7Encoder tarvo::texcomp::simd::kBaselineBc7 = bc7_encoder::encode_bc7_blocks;
