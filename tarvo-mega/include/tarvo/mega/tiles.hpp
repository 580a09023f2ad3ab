// Tiles as the store takes and gives them: byte strings it stores without looking into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo {

// One 128x128-texel block-compressed tile: 1,024 blocks of 16 bytes.
inline constexpr std::size_t TILE_BYTES = 16384;

using Tile = std::vector<std::uint8_t>;
// The ordered tiles of one texture slot at one level.
using TileList = std::vector<Tile>;

}  // namespace tarvo
