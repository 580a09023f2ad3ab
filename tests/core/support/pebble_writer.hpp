// A writer of Pebble streams for tests and fuzz seeds: it lays out a given parse token by token
// and frames it in blocks and quanta, and draws random parses whose output comes from a
// byte-by-byte model, so the decoder is checked against something other than itself.
#pragma once

#include <cstdint>
#include <vector>

#include "granite_writer.hpp"

namespace tarvo::test {

// The tokens of one quantum whose raw bytes start at `quantum`; the last token's literals end
// the quantum and its match is empty. Distances 1 to 7 use the near form unless
// `short_far` is set, which writes them with a 2-byte offset instead.
Bytes pebble_tokens(const uint8_t* quantum, const std::vector<LzToken>& tokens, bool short_far = false);

// The whole stream of `raw`: a block header every 0x40000 bytes (reset on the first only) and
// one 2-byte quantum header per 0x4000 bytes; a quantum whose tokens would not be shorter
// than its raw bytes is stored.
struct PebbleQuantum {
  std::vector<LzToken> tokens;
  bool short_far = false;
};
Bytes pebble_stream(const Bytes& raw, const std::vector<PebbleQuantum>& quanta);

// A random parse of raw_len bytes (every token form, matches across quanta and blocks) and
// the bytes it stands for.
struct RandomPebble {
  Bytes raw;
  Bytes stream;
};
RandomPebble random_pebble(uint32_t seed, size_t raw_len);

// The hand-built tile: "ABCDEFGH" repeated by one far match with a two-byte length value.
Bytes pebble_seed_tile();
Bytes pebble_seed_pattern();

}  // namespace tarvo::test
