// One pair of block encoders per instruction set, each compiled from the same source.
#pragma once

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp::simd {

struct BlockEncoders {
  void (*bc3)(const uint8_t* texels, uint8_t* out);
  void (*bc7)(const uint8_t* texels, uint8_t* out, const Bc7Settings& settings);
};

extern const BlockEncoders kBaseline;
extern const BlockEncoders kAvx512;

}  // namespace tarvo::texcomp::simd
