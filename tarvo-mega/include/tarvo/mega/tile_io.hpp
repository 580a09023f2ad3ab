// One tile in and out of the tile data file's byte format: compression for writing, and reading a
// stored tile back by its location.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <tarvo/mega/error.hpp>
#include <tarvo/mega/tiles.hpp>

namespace tarvo {

// Largest stored tile that a read accepts: a compressed stream of a full tile stays below it.
inline constexpr std::uint32_t MAX_STORED_TILE_BYTES = 0x4100;

struct TileLocation {
  std::shared_ptr<const std::filesystem::path> path;  // the project file's path
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  bool compressed = false;
};

// The tile's stream at level 4, or the error "compress".
Result<Tile> compress_tile(std::span<const std::uint8_t> tile);
// Opens the data file for this one read. The result holds at most TILE_BYTES bytes.
Result<Tile> read_tile(const TileLocation& location);

}  // namespace tarvo
