/*
 * Builds Granite LZ chunks, blocks and fixed tiles for tests. lz_chunk replays tokens against the
 * raw bytes with a three-entry recent-offset list and packs each token into one packet byte. It
 * collects the literals (raw or sub deltas), new offset codes and excess values along the way. It
 * writes the offset and large-value bits as a counted region or behind an excess flag, then frames
 * the body; granite_block wraps chunks in a block. random_lz_tile generates the bytes and the
 * tokens together, so the decoded output is known.
 */
#include "granite_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "lz_bit_region.hpp"

namespace tarvo::test {
namespace {

constexpr size_t kTile = 16384;

}  // namespace

void put_be16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put_le16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_be24(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 16));
  put_be16(out, v & 0xFFFF);
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A 3-byte big-endian length comes first, so arrays must stay below 2^24 bytes.
Bytes raw_array(const Bytes& bytes) {
  Bytes out;
  put_be24(out, static_cast<uint32_t>(bytes.size()));
  append(out, bytes);
  return out;
}

Bytes lz_chunk(const uint8_t* chunk, size_t n, size_t window, const std::vector<LzToken>& tokens,
               const LzChunkOptions& options) {
  Bytes literals, packets, codes, excess_bytes;
  std::vector<uint32_t> large;
  std::vector<OffsetCode> new_offsets;
  uint32_t recent[3] = {8, 8, 8};
  // last is the previous match's offset; sub literals subtract the byte that lies last bytes back,
  // starting at 8.
  uint32_t last = 8;
  size_t pos = window == 0 ? 8 : 0;

  auto take_literals = [&](size_t count) {
    for (size_t i = 0; i < count; ++i, ++pos)
      literals.push_back(options.sub ? static_cast<uint8_t>(chunk[pos] - chunk[pos - last]) : chunk[pos]);
  };

  for (const LzToken& t : tokens) {
    uint8_t packet = 0;
    // Run code in bits 0 and 1 (3 means excess), match code in bits 2 to 5, recent choice in bits
    // 6 and 7 (3 means new); run 2 and length 5 with recent[1] give 2 | 12 | 64 = 0x4E.
    if (t.literal_run < 3) {
      packet |= static_cast<uint8_t>(t.literal_run);
    } else {
      packet |= 3;
      put_excess(t.literal_run, excess_bytes, large);
    }
    if (pos + t.literal_run + 16 > n) std::abort();
    take_literals(t.literal_run);

    int choice = 3;
    for (int k = 0; k < 3; ++k)
      if (recent[k] == t.offset) {
        choice = k;
        break;
      }
    if (choice == 3) {
      new_offsets.push_back(options.mode_byte ? mode1_code(t.offset) : mode0_code(t.offset));
      codes.push_back(new_offsets.back().code);
    }
    // Moves the chosen entry to the front; a new offset drops recent[2].
    for (int k = choice == 3 ? 2 : choice; k > 0; --k) recent[k] = recent[k - 1];
    recent[0] = t.offset;
    packet |= static_cast<uint8_t>(choice << 6);

    if (t.match_len <= 16) {
      packet |= static_cast<uint8_t>((t.match_len - 2) << 2);
    } else {
      // Length 17 gives excess 3; such long matches must end 8 bytes before the chunk's end.
      packet |= 15 << 2;
      put_excess(t.match_len - 14, excess_bytes, large);
      if (pos + t.match_len + 8 > n) std::abort();
    }
    // The tokens must describe the bytes: a match repeats what lies offset bytes back.
    if (t.offset > pos + window) std::abort();
    for (uint32_t i = 0; i < t.match_len; ++i)
      if (chunk[pos + i] != chunk[static_cast<ptrdiff_t>(pos + i) - t.offset]) std::abort();
    pos += t.match_len;
    last = t.offset;
    packets.push_back(packet);
  }
  take_literals(n - pos);

  Bytes region;
  Bytes flag;
  if (options.excess_flag) {
    BitWriter forward, backward;
    for (size_t i = 0; i < new_offsets.size(); ++i)
      ((i & 1) == 0 ? forward : backward).put(new_offsets[i].extra, new_offsets[i].bits);
    region = join_region(forward, backward);
    BitWriter large_forward, large_backward;
    for (size_t i = 0; i < large.size(); ++i) put_large((i & 1) == 0 ? large_forward : large_backward, large[i]);
    const Bytes stream = join_region(large_forward, large_backward);
    append(region, stream);
    const size_t h = stream.size();
    // The flag records the large stream's size h: under 32 in one byte, otherwise the low 5 bits
    // of h − 32 in the first byte and the rest in a second byte. With h = 100, the bytes are 0xA4,
    // 0x02.
    if (h < 32) {
      flag.push_back(static_cast<uint8_t>(0x80 | h));
    } else {
      flag.push_back(static_cast<uint8_t>(0x80 | 0x20 | ((h - 32) & 31)));
      flag.push_back(static_cast<uint8_t>((h - 32) >> 5));
    }
  } else {
    region = counted_region(new_offsets, large);
  }

  Bytes body;
  if (window == 0) body.insert(body.end(), chunk, chunk + 8);
  append(body, flag);
  append(body, raw_array(literals));
  append(body, raw_array(packets));
  // With mode_byte, the byte 0x80 comes before the offset codes.
  if (options.mode_byte) body.push_back(0x80);
  append(body, raw_array(codes));
  append(body, raw_array(excess_bytes));
  append(body, region);

  return lz_chunk_frame(options.sub ? 0 : 1, body);
}

Bytes lz_chunk_frame(uint32_t type, const Bytes& body) {
  Bytes out;
  // Top bit set, type from bit 19, body size in the low bits; type 1 with a 0x100-byte body gives
  // 0x880100.
  put_be24(out, 0x800000 | type << 19 | static_cast<uint32_t>(body.size()));
  append(out, body);
  return out;
}

Bytes lz_block(uint8_t decode_type, const Bytes& chunks, bool reset) {
  Bytes out = {static_cast<uint8_t>(reset ? 0x8C : 0x0C), decode_type};
  // The quantum header holds the chunks' size minus one.
  put_be24(out, static_cast<uint32_t>(chunks.size() - 1));
  append(out, chunks);
  return out;
}

Bytes stored_chunk(const uint8_t* bytes, size_t n) {
  Bytes out;
  // The same top bit, with no type bits, and n bytes that are copied as they are.
  put_be24(out, 0x800000u | static_cast<uint32_t>(n));
  out.insert(out.end(), bytes, bytes + n);
  return out;
}

Bytes granite_block(const Bytes& chunks, bool reset) {
  Bytes out = {static_cast<uint8_t>(reset ? 0x8C : 0x0C), 0x06};
  put_be24(out, static_cast<uint32_t>(chunks.size() - 1) | 0x0C0000);
  append(out, chunks);
  return out;
}

RandomLzTile random_lz_tile(uint32_t seed, size_t n, const LzChunkOptions& options) {
  std::mt19937 rng(seed);
  auto below = [&](uint32_t bound) { return static_cast<uint32_t>(rng() % bound); };
  RandomLzTile t;
  t.raw.resize(n);
  // A small alphabet keeps sub-literal deltas and matches meaningful.
  for (size_t i = 0; i < 8; ++i) t.raw[i] = static_cast<uint8_t>(below(16));
  std::vector<LzToken> tokens;
  uint32_t recent[3] = {8, 8, 8};
  size_t pos = 8;
  while (pos + 40 < n) {
    // One draw in eight gives a run of 3 to 302, otherwise 0 to 3; the run is then clipped to
    // leave 16 bytes.
    uint32_t run = below(8) == 0 ? 3 + below(300) : below(4);
    run = static_cast<uint32_t>(std::min<size_t>(run, n - 16 - pos));
    for (uint32_t i = 0; i < run; ++i) t.raw[pos++] = static_cast<uint8_t>(below(16));
    if (pos + 16 > n) break;
    uint32_t offset;
    const uint32_t pick = below(4);
    if (pick < 3)
      offset = recent[pick];
    else
      offset = 8 + below(static_cast<uint32_t>(pos - 8 + 1));
    // One draw in six gives a long match of 17 to 416, shortened to 16 when it would break the
    // 8-byte end margin.
    uint32_t len = below(6) == 0 ? 17 + below(400) : 2 + below(15);
    if (len > 16 && pos + len + 8 > n) len = 16;
    for (uint32_t i = 0; i < len; ++i, ++pos) t.raw[pos] = t.raw[pos - offset];
    int choice = 3;
    for (int k = 0; k < 3; ++k)
      if (recent[k] == offset) {
        choice = k;
        break;
      }
    for (int k = choice == 3 ? 2 : choice; k > 0; --k) recent[k] = recent[k - 1];
    recent[0] = offset;
    tokens.push_back({run, offset, len});
  }
  for (; pos < n; ++pos) t.raw[pos] = static_cast<uint8_t>(below(16));
  // lz_chunk checks the tokens against the generated bytes again, so a generator error aborts.
  t.stream = granite_block(lz_chunk(t.raw.data(), n, 0, tokens, options));
  return t;
}

Bytes stored_tile(const Bytes& raw) {
  Bytes out = {0xCC, 0x06};
  append(out, raw);
  return out;
}

Bytes memset_tile(uint8_t fill) { return {0x8C, 0x06, 0x07, 0xFF, 0xFF, fill}; }

Bytes rle_fill_tile(uint8_t fill) { return {0x8C, 0x06, 0x0C, 0x00, 0x05, 0x30, 0xFF, 0xFC, 0x00, 0x01, fill}; }

// s is split across the last two bytes: its high six bits sit in the low bits of one byte, its low
// two bits in the top bits of the next.
Bytes huffman_fill_tile(uint8_t s) {
  return {0x8C,
          0x06,
          0x0C,
          0x00,
          0x07,
          0x20,
          0xFF,
          0xFC,
          0x00,
          0x03,
          0x00,
          static_cast<uint8_t>(0x40 | (s >> 2)),
          static_cast<uint8_t>((s << 6) & 0xFF)};
}

Bytes long_match_pattern() {
  Bytes raw(kTile);
  for (size_t i = 0; i < kTile; ++i) raw[i] = static_cast<uint8_t>(i % 8);
  return raw;
}

Bytes long_match_tile(const LzChunkOptions& options) {
  const Bytes raw = long_match_pattern();
  // One token: no literals and offset 8, with length 16368, which ends exactly 8 bytes before the
  // tile's end; those 8 bytes form the final run.
  return granite_block(lz_chunk(raw.data(), kTile, 0, {{0, 8, kTile - 16}}, options));
}

Bytes long_match_tile_raw() {
  return {0x8C, 0x06, 0x0C, 0x00, 0x24, 0x88, 0x00, 0x22, 0,    1,    2,    3,    4,    5,
          6,    7,    0x00, 0x00, 0x08, 0,    1,    2,    3,    4,    5,    6,    7,    0x00,
          0x00, 0x01, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x01, 0xF9, 0x00, 0x40};
}

}  // namespace tarvo::test
