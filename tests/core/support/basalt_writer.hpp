// A writer of Basalt streams for tests, benchmarks and fuzz seeds: LZ chunks laid out from their
// parts, and parses (literal runs and matches) written in every literal mode, packet form and
// offset mode, with random parses whose output is built byte by byte beside them, so the decoder
// is checked against something other than itself.
#pragma once

#include <cstdint>
#include <vector>

#include "granite_writer.hpp"

namespace tarvo::test {

// The parts of one LZ chunk, each written as it stands.
struct BasaltChunk {
  uint32_t type = 1;  // 0 sub, 1 raw, 2 lamsub, 3 suband3, 4 o1, 5 subandf
  Bytes first8;       // only in the first chunk of a window
  Bytes offsets;      // the offset mode byte if any, the offset codes, the low parts above mode 1
  Bytes excess;       // a whole array
  Bytes literals;     // a whole array (types 0 and 1), or a bare multi-array
  Bytes packets;      // a whole array, or 0x83 and a bare multi-array of eight
  Bytes region;       // the bit region
};

// Chunk header and payload.
Bytes basalt_chunk(const BasaltChunk& c);
// Block header 8C 0C (0C 0C without reset), a 3-byte quantum header and the chunks.
Bytes basalt_block(const Bytes& chunks, bool reset = true);

struct BasaltOptions {
  uint32_t type = 1;
  bool eight_packet_arrays = false;
  int offset_mode = 0;                // 0: no mode byte; 1 to 128, with low parts above 1
  bool coded_arrays = false;          // arrays through the Granite array encoder where that is shorter
  bool interval_multiarrays = false;  // multi-arrays dealt out in intervals where the form allows
  bool compact_headers = false;       // compact raw headers wherever the layout admits them
};

// One array: raw (compact when allowed and asked for), or what the Granite array encoder makes
// of it when asked for coded arrays and that is shorter.
Bytes basalt_array(const Bytes& data, const BasaltOptions& options, bool compact_allowed);
// A bare multi-array dealt out to `arrays` (identity form, or intervals from two entropy arrays).
Bytes basalt_multiarray(const std::vector<Bytes>& arrays, const BasaltOptions& options);

// The LZ chunk of n raw bytes at `chunk`, which may reach `window` bytes back: the tokens cover it
// from its first parsed byte (the 9th when window is 0); the bytes after the last match are the
// final run. Aborts on tokens that the format cannot hold or that do not describe the bytes.
Bytes basalt_lz_chunk(const uint8_t* chunk, size_t n, size_t window, const std::vector<LzToken>& tokens,
                      const BasaltOptions& options = {});

// The whole stream of `raw` with a block every 0x40000 bytes (reset on the first only) and a chunk
// every 0x20000, each parsed by `parse` (chunk, n, window) into tokens; chunks and quanta that
// would not be shorter than their bytes are stored.
using ChunkParse = std::vector<LzToken> (*)(const uint8_t* chunk, size_t n, size_t window);
Bytes basalt_stream(const Bytes& raw, const BasaltOptions& options, ChunkParse parse);

struct RandomBasalt {
  Bytes raw;
  Bytes stream;
};
// A random parse of raw_len bytes (long runs and matches with large excess values, all seven
// recent offsets, matches across chunks and blocks) and the bytes it stands for.
RandomBasalt random_basalt(uint32_t seed, size_t raw_len, const BasaltOptions& options = {});

// The hand-laid tile: "ABCDEFGH", one long match 8 back, 16 literals; slate_seed_pattern()'s bytes.
Bytes basalt_seed_tile();

}  // namespace tarvo::test
