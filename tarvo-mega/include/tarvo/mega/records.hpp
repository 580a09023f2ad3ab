// The in-memory index of a project: per mega texture name, its stored tile rectangles and where
// each of their tiles lies in the tile data file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvo {

struct FerrowMegaEntryOffset {
  std::uint64_t offset = 0;  // byte offset in the tile data file
  std::uint32_t size = 0;    // stored byte count
  friend bool operator==(const FerrowMegaEntryOffset&, const FerrowMegaEntryOffset&) = default;
};

// One stored tile rectangle; (tile_source, tile_x, tile_y) identifies it within its entry.
struct FerrowMegaEntryMip {
  std::uint32_t tile_source = 0;
  std::uint32_t tile_x = 0;
  std::uint32_t tile_y = 0;
  std::uint32_t tile_width = 0;
  std::uint32_t tile_height = 0;
  bool tile_compressed = false;
  std::vector<FerrowMegaEntryOffset> diffuse_offsets;
  std::vector<FerrowMegaEntryOffset> specular_offsets;
  std::vector<FerrowMegaEntryOffset> lightmap_offsets;
  std::vector<FerrowMegaEntryOffset> colormask_offsets;
  friend bool operator==(const FerrowMegaEntryMip&, const FerrowMegaEntryMip&) = default;
};

struct FerrowMegaEntry {
  std::vector<FerrowMegaEntryMip> tile_mips;  // in the order they were first written
  friend bool operator==(const FerrowMegaEntry&, const FerrowMegaEntry&) = default;
};

// Keyed by mega texture name (UTF-8). Its iteration order is not fixed, and nothing that reads a
// project file may depend on the order in which the entries stand there.
using FerrowMegaEntries = std::unordered_map<std::string, FerrowMegaEntry>;

}  // namespace tarvo
