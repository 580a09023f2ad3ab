// Tiles for the store's tests: distinct, recognisable contents of any length.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>

namespace tarvo::testing {

// Byte i is seed + i / 64, wrapping at 256: with seed 1, bytes 0 to 63 are 1 and bytes 64 to 127
// are 2.
inline Tile make_tile(std::uint8_t seed, std::size_t bytes = TILE_BYTES) {
  Tile tile(bytes);
  for (std::size_t i = 0; i < bytes; ++i) tile[i] = static_cast<std::uint8_t>(seed + i / 64);
  return tile;
}

// A failed read is recorded as a non-fatal failure and gives back an empty tile, so the caller's
// comparison also fails.
inline Tile stored_tile(const FerrowMegaX& project, const FerrowMegaEntryOffset& at, bool compressed) {
  auto tile =
      read_tile({std::make_shared<const std::filesystem::path>(project.project_path), at.offset, at.size, compressed});
  EXPECT_TRUE(tile) << tile.error().display();
  return tile ? *tile : Tile{};
}

}  // namespace tarvo::testing
