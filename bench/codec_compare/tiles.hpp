// The benchmark corpus: 128x128 tiles cut from the art corpus, as BC3 (stb_dxt) and as BC7 (our
// encoder with the settings a texture import uses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "art_corpus.hpp"

using tarvo::bench::kTileBytes;
using Tile = std::vector<uint8_t>;

struct TileCorpus {
  size_t images = 0;
  std::vector<Tile> bc3;
  std::vector<Tile> bc7;
};

// Installs the art package when it is missing; empty when there is no art to be had.
TileCorpus load_tile_corpus(size_t max_tiles, std::string_view package);
