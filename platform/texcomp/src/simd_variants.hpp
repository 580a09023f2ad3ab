// One pair of block encoders per instruction set, each compiled from the same source.
#pragma once

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp::simd {

// Each encodes `count` blocks: texels holds 64 bytes of RGBA per block,
// out receives 16 bytes per block.
struct BlockEncoders {
  void (*bc3)(const uint8_t* texels, int count, uint8_t* out);
  void (*bc7)(const uint8_t* texels, int count, uint8_t* out, const Bc7Settings& settings);
};

extern const BlockEncoders kBaseline;
extern const BlockEncoders kAvx2;
extern const BlockEncoders kAvx512;

}  // namespace tarvo::texcomp::simd
