// The instruction-set paths of the block encoders. compress_bc3_blocks and compress_bc7_blocks
// take the widest path the processor supports; every path writes the same bytes. (A 256-bit path
// measured slower than the baseline one for these encoders, so there is none.)
#pragma once

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp {

enum class SimdPath { kBaseline, kAvx512 };

inline constexpr SimdPath kSimdPaths[] = {SimdPath::kBaseline, SimdPath::kAvx512};

const char* simd_path_name(SimdPath path);
bool simd_path_supported(SimdPath path);
SimdPath widest_simd_path();

// As compress_bc3_blocks and compress_bc7_blocks, on the given path, which must be supported.
void compress_bc3_blocks_on(SimdPath path, const BlockSurface& surface, uint8_t* output);
void compress_bc7_blocks_on(SimdPath path, const BlockSurface& surface, uint8_t* output, const Bc7Settings& settings);

}  // namespace tarvo::texcomp
