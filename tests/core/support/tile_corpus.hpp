// Inputs for the encoder's round-trip tests: each family stresses another part of the parse
// (no matches, short periods, long runs, block-compressed texture structure).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarvo::test {

enum class TileKind {
  Random,   // no matches at all: stored or entropy-only
  Period,   // bytes repeating with a short period, some noise
  Sparse,   // mostly zeros with scattered bytes: long runs, far repeats
  Bc3Like,  // 16-byte blocks whose 8-byte alpha half repeats: a rep-16 match per block
  Bc7Like,  // 16-byte blocks of near-random mode bits and endpoints, some repeated blocks
  Text,     // small alphabet words: many short matches at many distances
};

inline constexpr TileKind kAllTileKinds[] = {TileKind::Random,  TileKind::Period,  TileKind::Sparse,
                                             TileKind::Bc3Like, TileKind::Bc7Like, TileKind::Text};

std::string tile_kind_name(TileKind kind);

// `len` bytes of one kind; the same seed always gives the same bytes.
std::vector<uint8_t> make_tile(TileKind kind, size_t len, uint32_t seed);

}  // namespace tarvo::test
