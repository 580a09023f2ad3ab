/*
 * Lays out Pebble streams from explicit parses: pebble_tokens writes a quantum's tokens and
 * pebble_stream adds block and quantum headers, storing any quantum the tokens don't shrink.
 * random_pebble draws a parse while building the raw bytes by copying each match byte by byte,
 * then passes both to pebble_stream.
 */
#include "pebble_writer.hpp"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace tarvo::test {

namespace {

constexpr size_t kQuantum = 0x4000;
constexpr size_t kBlock = 0x40000;
constexpr uint32_t kMaxLengthValue = 16383;

void put_length_value(Bytes& out, uint32_t v) {
  if (v > kMaxLengthValue) throw std::invalid_argument("pebble length value");
  // Below 0xC0 the value takes one byte; otherwise it takes 0xC0 plus the high bits, then the low
  // byte, so 300 gives C1 2C and the limit 16383 gives FF FF.
  if (v < 0xC0) {
    out.push_back(static_cast<uint8_t>(v));
    return;
  }
  out.push_back(static_cast<uint8_t>(0xC0 + (v >> 8)));
  out.push_back(static_cast<uint8_t>(v));
}

void put_token(Bytes& out, const uint8_t* literals, const LzToken& t, bool short_far) {
  const uint32_t lit_code = t.literal_run < 15 ? t.literal_run : 15;
  const bool near = t.offset < 8 && !short_far;
  uint32_t match_code = 15;
  // The high nibble is 0 only for the closing empty match, length minus 4 for far matches of 4 to
  // 18, and 15 otherwise; a low nibble of 15 escapes a run of 15 or more.
  if (t.match_len == 0 || (!near && t.match_len <= 18)) match_code = t.match_len == 0 ? 0 : t.match_len - 4;
  out.push_back(static_cast<uint8_t>(match_code << 4 | lit_code));
  if (lit_code == 15) put_length_value(out, t.literal_run - 15);
  out.insert(out.end(), literals, literals + t.literal_run);
  if (t.match_len == 0) return;
  if (t.match_len < 4 || t.offset == 0 || t.offset > 0xFFFF) throw std::invalid_argument("pebble match");
  // The near byte holds k and the distance under its top bit; k of 15 means a length value of
  // length minus 19 follows.
  if (near) {
    const uint32_t k = t.match_len <= 18 ? t.match_len - 4 : 15;
    out.push_back(static_cast<uint8_t>(0x80 | k << 3 | t.offset));
    if (k == 15) put_length_value(out, t.match_len - 19);
  } else if (match_code < 15) {
    put_le16(out, t.offset);
  } else {
    // Far lengths 19 to 145 fit in e, with 19 giving 0. From 146 on, e is 0x7F and a length value
    // of length minus 146 follows the offset, so the longest match is 16529.
    const uint32_t e = t.match_len < 146 ? t.match_len - 19 : 0x7F;
    out.push_back(static_cast<uint8_t>(e));
    put_le16(out, t.offset);
    if (e == 0x7F) put_length_value(out, t.match_len - 146);
  }
}

}  // namespace

Bytes pebble_tokens(const uint8_t* quantum, const std::vector<LzToken>& tokens, bool short_far) {
  Bytes out;
  size_t pos = 0;
  for (const LzToken& t : tokens) {
    put_token(out, quantum + pos, t, short_far);
    pos += t.literal_run + t.match_len;
  }
  return out;
}

Bytes pebble_stream(const Bytes& raw, const std::vector<PebbleQuantum>& quanta) {
  Bytes out;
  size_t q = 0;
  for (size_t pos = 0; pos < raw.size(); pos += kQuantum, ++q) {
    if (pos % kBlock == 0) {
      out.push_back(pos == 0 ? 0x8C : 0x0C);
      out.push_back(0x02);
    }
    const size_t n = std::min(kQuantum, raw.size() - pos);
    const Bytes body = pebble_tokens(raw.data() + pos, quanta.at(q).tokens, quanta.at(q).short_far);
    // The header holds the body length minus one, for example 0x0063 for 100 bytes; 0xBFFF marks a
    // stored quantum.
    if (body.size() < n) {
      put_be16(out, static_cast<uint32_t>(body.size() - 1));
      append(out, body);
    } else {
      put_be16(out, 0xBFFF);
      out.insert(out.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
    }
  }
  return out;
}

RandomPebble random_pebble(uint32_t seed, size_t raw_len) {
  std::mt19937 rng(seed);
  auto pick = [&rng](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  RandomPebble r;
  std::vector<PebbleQuantum> quanta;
  // A small alphabet keeps some literal runs compressible-looking without mattering to the decoder.
  const uint32_t alphabet = pick(2, 255);
  for (size_t start = 0; start < raw_len; start += kQuantum) {
    const size_t end = std::min(start + kQuantum, raw_len);
    PebbleQuantum q;
    q.short_far = pick(0, 3) == 0;
    while (r.raw.size() < end) {
      const uint32_t left = static_cast<uint32_t>(end - r.raw.size());
      uint32_t lits = pick(0, 9) == 0 ? pick(15, 400) : pick(0, 14);
      // Nothing lies behind the stream's first byte, so its first token starts with a literal.
      if (r.raw.empty() && lits == 0) lits = 1;
      lits = std::min(lits, left);
      const uint32_t after = left - lits;
      // A match must leave one byte for the literals that end the quantum.
      if (after < 5) lits = left;
      for (uint32_t i = 0; i < lits; ++i) r.raw.push_back(static_cast<uint8_t>(pick(0, alphabet)));
      // For example, 10 left with 7 drawn leaves 3 after, which is under 5, so all 10 close the
      // quantum with an empty match.
      if (lits == left) {
        q.tokens.push_back({lits, 0, 0});
        break;
      }
      // Distances reach over all output so far, across quanta and blocks, up to the 2-byte limit.
      const uint32_t reach = static_cast<uint32_t>(std::min<size_t>(r.raw.size(), 0xFFFF));
      uint32_t offset = pick(0, 2) == 0 ? pick(1, std::min<uint32_t>(reach, 7)) : pick(1, reach);
      if (pick(0, 7) == 0) offset = reach;
      const uint32_t cap = std::min<uint32_t>(after - 1, 146 + kMaxLengthValue);
      const uint32_t kind = pick(0, 9);
      uint32_t len = kind < 6 ? pick(4, 18) : kind < 9 ? pick(19, 200) : pick(4, cap);
      len = std::min(len, cap);
      // Copying byte by byte lets a distance shorter than the length repeat bytes.
      for (uint32_t i = 0; i < len; ++i) r.raw.push_back(r.raw[r.raw.size() - offset]);
      q.tokens.push_back({lits, offset, len});
    }
    quanta.push_back(std::move(q));
  }
  r.stream = pebble_stream(r.raw, quanta);
  return r;
}

Bytes pebble_seed_tile() {
  return {0x8C, 0x02, 0x00, 0x0F, 0xF8, 'A',  'B',  'C',  'D',  'E',
          'F',  'G',  'H',  0x7F, 0x08, 0x00, 0xFF, 0x65, 0x01, 'I'};
}

Bytes pebble_seed_pattern() {
  Bytes raw;
  // The 2,047 groups plus the closing one make 16,384 bytes.
  for (int i = 0; i < 2047; ++i) raw.insert(raw.end(), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
  raw.insert(raw.end(), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'I'});
  return raw;
}

}  // namespace tarvo::test
