// The block encoders of each instruction set, each compiled from the same source. Each encodes
// `count` blocks: texels holds 64 bytes of RGBA per block, out receives 16 bytes per block.
#pragma once

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp::simd {

using Bc3Encoder = void (*)(const uint8_t* texels, int count, uint8_t* out);
using Bc7Encoder = void (*)(const uint8_t* texels, int count, uint8_t* out, const Bc7Settings& settings);

// BC3 spreads one block's texels over sixteen lanes; in 256-bit registers those measured slower
// than the baseline, so there is no AVX2 BC3 encoder.
extern const Bc3Encoder kBaselineBc3;
extern const Bc3Encoder kAvx512Bc3;

extern const Bc7Encoder kBaselineBc7;
extern const Bc7Encoder kAvx2Bc7;
extern const Bc7Encoder kAvx512Bc7;

}  // namespace tarvo::texcomp::simd
