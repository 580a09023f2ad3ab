#include "bc3_block_encoder.hpp"
#include "bc7_block_encoder.hpp"
#include "simd_variant_prelude.hpp"

const tarvo::texcomp::simd::BlockEncoders tarvo::texcomp::simd::kBaseline{bc3_encoder::encode_bc3_block,
                                                                          bc7_encoder::encode_bc7_block};
