// A small writer of Granite streams for tests, benchmarks and fuzz seeds: it lays out blocks,
// quantum headers and chunks byte by byte from the layout, with every array stored raw, so the
// decoder can be checked without the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo::test {

using Bytes = std::vector<uint8_t>;

// One step of an LZ parse: a literal run, then a match of `match_len` bytes from `offset` back.
struct LzToken {
  uint32_t literal_run;
  uint32_t offset;
  uint32_t match_len;
};

struct LzChunkOptions {
  bool sub = false;          // chunk type 0: literals are deltas against the byte one last offset back
  bool excess_flag = false;  // large excess values in a stream of their own, announced by a flag byte
  bool mode_byte = false;    // offsets in mode 1, announced by an offset mode byte
};

void put_be16(Bytes& out, uint32_t v);
void put_le16(Bytes& out, uint32_t v);
void put_be24(Bytes& out, uint32_t v);
void append(Bytes& out, const Bytes& more);

// A raw array: 3-byte header and the bytes.
Bytes raw_array(const Bytes& bytes);

// Chunk header and body of an LZ chunk whose n raw bytes start at `chunk` and that may reach
// `window` bytes back. The tokens cover the chunk from its first parsed byte (the 9th when
// window is 0); the bytes after the last match are the trailing literals.
Bytes lz_chunk(const uint8_t* chunk, size_t n, size_t window, const std::vector<LzToken>& tokens,
               const LzChunkOptions& options = {});

// An LZ chunk of the slz family: its header (the type and the body's length) and the body.
Bytes lz_chunk_frame(uint32_t type, const Bytes& body);
// A block of the kind with that decodeType (0x8C or, without reset, 0x0C first) and one quantum of
// the chunks under a normal 3-byte quantum header, as the kinds without Granite's flags write it.
Bytes lz_block(uint8_t decode_type, const Bytes& chunks, bool reset);
// A stored chunk: header 0x800000 | n and the bytes.
Bytes stored_chunk(const uint8_t* bytes, size_t n);

// Block header 8C 06 (or 0C 06 without reset), a normal 3-byte quantum header and the chunks.
Bytes granite_block(const Bytes& chunks, bool reset = true);

// A tile-sized output and its stream, from a seeded random parse that uses every packet form
// (recent offsets, new offsets, escaped runs and lengths, large excess values).
struct RandomLzTile {
  Bytes raw;
  Bytes stream;
};
RandomLzTile random_lz_tile(uint32_t seed, size_t n, const LzChunkOptions& options = {});

// The hand-built tile streams, each decoding to 16,384 bytes.
Bytes stored_tile(const Bytes& raw);
Bytes memset_tile(uint8_t fill);
Bytes rle_fill_tile(uint8_t fill);
Bytes huffman_fill_tile(uint8_t symbol);
// 8 bytes 00..07 repeated 2,048 times with one long match (large excess value).
Bytes long_match_tile(const LzChunkOptions& options = {});
Bytes long_match_tile_raw();  // the vector exactly as laid out by hand
Bytes long_match_pattern();   // what it decodes to

}  // namespace tarvo::test
