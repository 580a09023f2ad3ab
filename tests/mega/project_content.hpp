// What a project holds, down to the bytes of every tile, whatever the order of its entries and
// wherever its tiles lie: two projects with equal content differ at most by a defrag.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/tile_io.hpp>
#include <tuple>
#include <vector>

namespace tarvo::testing {

struct RecordContent {
  std::uint32_t tile_source, tile_x, tile_y, tile_width, tile_height;
  bool tile_compressed;
  std::array<TileList, 4> tiles;  // diffuse, specular, lightmap, colormask; read back (decompressed)
  friend bool operator==(const RecordContent&, const RecordContent&) = default;
};
using ProjectContent = std::map<std::string, std::vector<RecordContent>>;

// Reads every tile back; a tile that cannot be read is a test failure.
inline ProjectContent content_of(const FerrowMegaX& project) {
  const auto path = std::make_shared<const std::filesystem::path>(project.project_path);
  ProjectContent content;
  for (const auto& [name, entry] : project.entries) {
    auto& records = content[name];
    for (const auto& mip : entry.tile_mips) {
      RecordContent record{mip.tile_source, mip.tile_x,          mip.tile_y, mip.tile_width,
                           mip.tile_height, mip.tile_compressed, {}};
      const std::vector<FerrowMegaEntryOffset>* lists[] = {&mip.diffuse_offsets, &mip.specular_offsets,
                                                           &mip.lightmap_offsets, &mip.colormask_offsets};
      for (std::size_t slot = 0; slot < 4; ++slot) {
        for (const auto& at : *lists[slot]) {
          auto tile = read_tile({path, at.offset, at.size, mip.tile_compressed});
          EXPECT_TRUE(tile) << name << " slot " << slot << " at " << at.offset << ": " << tile.error().display();
          record.tiles[slot].push_back(tile ? *tile : Tile{});
        }
      }
      records.push_back(std::move(record));
    }
  }
  return content;
}

}  // namespace tarvo::testing
