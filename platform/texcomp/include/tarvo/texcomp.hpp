// Block compression of RGBA images into BC3 and BC7, and block decoders to check the result.
#pragma once

#include <array>
#include <cstdint>

namespace tarvo::texcomp {

// 8-bit RGBA texels (bytes R, G, B, A per texel). Blocks that reach past the right or bottom edge
// repeat the last column or row.
struct BlockSurface {
  const uint8_t* texels;
  int32_t width;
  int32_t height;
  int32_t stride;  // bytes from one row to the next
};

// BC7 mode groups: 1 = modes 0 and 2, 2 = modes 1 and 3 (and 7 when alpha is encoded),
// 3 = modes 4 and 5, 4 = mode 6.
struct Bc7Settings {
  std::array<bool, 4> mode_group_enabled;
  // Per mode 0 to 7: passes of least-squares refit to the chosen indices and re-selection.
  std::array<int32_t, 8> refinement_passes;
  bool skip_mode_2;
  // For modes 1, 3 and 7: how many partitions, best first by a cheap estimate, are fully encoded.
  int32_t fast_skip_mode_1;
  int32_t fast_skip_mode_3;
  int32_t fast_skip_mode_7;
  // Modes 4 and 5: the first channel rotation tried (0 keeps alpha as the separately indexed
  // channel; 1, 2, 3 swap it with red, green, blue), and the refinement passes of that channel.
  int32_t mode_4_5_channel_option;
  int32_t channel_refinement_passes;
  // 3: red, green and blue only, every block decodes with alpha 255; 4: alpha is encoded too.
  int32_t channel_count;
};

// The settings with which textures are imported: opaque, searching modes 1, 3 and 6.
inline constexpr Bc7Settings kOpaqueImportBc7Settings{
    {false, true, false, true}, {2, 2, 2, 1, 2, 2, 2, 0}, true, 12, 4, 0, 0, 0, 3};

inline constexpr int kBlockBytes = 16;

// Each writes 16 bytes per 4x4 block of the surface into output, in row-major block order:
// ceil(width / 4) * ceil(height / 4) blocks.
void compress_bc3_blocks(const BlockSurface& surface, uint8_t* output);
void compress_bc7_blocks(const BlockSurface& surface, uint8_t* output, const Bc7Settings& settings);

// Decode one 16-byte block into 16 texels of RGBA, row-major (64 bytes).
void decode_bc3_block(const uint8_t* block, uint8_t* rgba);
void decode_bc7_block(const uint8_t* block, uint8_t* rgba);

}  // namespace tarvo::texcomp
