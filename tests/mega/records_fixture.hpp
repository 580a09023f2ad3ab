// Records for the store's tests, among them the one-entry project whose file is 38 bytes.
#pragma once

#include <tarvo/mega/records.hpp>

namespace tarvo::testing {

inline FerrowMegaEntryMip record(std::uint32_t source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                 std::uint32_t height, bool compressed) {
  FerrowMegaEntryMip mip;
  mip.tile_source = source;
  mip.tile_x = x;
  mip.tile_y = y;
  mip.tile_width = width;
  mip.tile_height = height;
  mip.tile_compressed = compressed;
  return mip;
}

inline FerrowMegaEntries worked_example() {
  FerrowMegaEntryMip mip = record(1, 2, 4, 480, 480, true);
  mip.diffuse_offsets = {{0, 9000}};
  return {{"m", FerrowMegaEntry{{mip}}}};
}

}  // namespace tarvo::testing
