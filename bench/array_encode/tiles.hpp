// The benchmark input: 16,384-byte BC3 and BC7 tiles of 128x128 texels cut from the art corpus,
// and literal-like arrays made from the same art.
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

// At most `max_tiles` of each kind, one from the middle of each image; empty lists when there is
// no art to be had.
ArrayCorpus load_array_corpus(size_t max_tiles);
