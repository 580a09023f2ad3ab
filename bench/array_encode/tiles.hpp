// The benchmark input: 16,384-byte BC3 and BC7 tiles of 128x128 texels cut from the PNG art of
// the wesnoth-1.16-data package, and literal-like arrays made from the same art.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Array = std::vector<uint8_t>;

struct ArrayCorpus {
  std::vector<Array> bc3;
  std::vector<Array> bc7;
  std::vector<Array> bytes;  // the RGBA bytes of a 64x64 region: what literals of image data look like
};

// At most `max_tiles` of each kind; empty lists with a note on standard error when the art is
// not installed.
ArrayCorpus load_array_corpus(size_t max_tiles);
