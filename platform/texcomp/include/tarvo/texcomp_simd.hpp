// The instruction-set paths of the block encoders. compress_bc3_blocks and compress_bc7_blocks
// take the widest path the processor supports; every path writes the same bytes.
#pragma once

#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp {

// Narrowest first; a processor that supports a path supports every path before it.
enum class SimdPath { kBaseline, kAvx2, kAvx512 };

inline constexpr SimdPath kSimdPaths[] = {SimdPath::kBaseline, SimdPath::kAvx2, SimdPath::kAvx512};

const char* simd_path_name(SimdPath path);
bool simd_path_supported(SimdPath path);
SimdPath widest_simd_path();

// As compress_bc3_blocks and compress_bc7_blocks, on the given path, which must be supported.
void compress_bc3_blocks_on(SimdPath path, const BlockSurface& surface, uint8_t* output);
void compress_bc7_blocks_on(SimdPath path, const BlockSurface& surface, uint8_t* output, const Bc7Settings& settings);

}  // namespace tarvo::texcomp
