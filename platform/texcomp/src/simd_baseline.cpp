#include "simd_variant_prelude.hpp"

namespace {
namespace block_lanes {
constexpr int kBlockLanes = 4;  // SSE2
}  // namespace block_lanes
}  // namespace

#include "bc3_block_encoder.hpp"
#include "bc7_block_encoder.hpp"

const tarvo::texcomp::simd::BlockEncoders tarvo::texcomp::simd::kBaseline{bc3_encoder::encode_bc3_blocks,
                                                                          bc7_encoder::encode_bc7_blocks};
