// A writer of Slate/Shale streams for tests and fuzz seeds: LZ chunks laid out from their parts,
// and random parses written as packets, with the output they stand for built byte by byte beside
// them, so the decoder is checked against something other than itself.
#pragma once

#include <cstdint>
#include <vector>

#include "granite_writer.hpp"

namespace tarvo::test {

// The parts of one LZ chunk, each written as it stands (arrays raw unless given coded).
struct SlateChunk {
  uint32_t type = 1;            // 0 sub, 1 raw
  Bytes first8;                 // only in the first chunk of a window
  Bytes literals;               // a whole array, header included
  Bytes packets;                // a whole array, header included
  int32_t packets_count1 = -1;  // written when 0 or more (chunks over 0x10000 bytes)
  Bytes offsets;                // count word and offsets, or the split form's marker and arrays
  Bytes escapes = {0, 0, 0};    // the count word v and its offsets
  Bytes excess;
};

Bytes slate_chunk(const SlateChunk& c);

// Plain 16-bit offsets: count word and values.
Bytes slate_plain_offsets(const std::vector<uint32_t>& offsets);
// The split form: marker, high-byte array, low-byte array (raw unless coded).
Bytes slate_split_offsets(const std::vector<uint32_t>& offsets, bool coded = false);
// One excess value in the stream's form.
void put_slate_excess(Bytes& out, uint32_t value);

// Block header 8C 0A (0C 0A without reset), a 3-byte quantum header and the chunks.
Bytes slate_block(const Bytes& chunks, bool reset = true);

struct RandomSlate {
  Bytes raw;
  Bytes stream;
};
struct SlateOptions {
  uint32_t type = 1;
  bool split_offsets = false;
  bool coded_arrays = false;  // literal, packet and split offset arrays through the Granite array encoder
};
// A random parse of raw_len bytes in blocks of 0x40000 and chunks of 0x20000 (long runs and
// matches, last-offset packets, both halves, escape matches in halves far into the window,
// matches across chunks and blocks).
RandomSlate random_slate(uint32_t seed, size_t raw_len, const SlateOptions& options = {});

// The hand-built tile: "ABCDEFGH" repeated by one long match, then 16 literals.
Bytes slate_seed_tile();
Bytes slate_seed_pattern();

}  // namespace tarvo::test
