// The header bit reader of the array decoders: fields most significant bit first, bytes in
// order, and 0 bits wherever it reads past the bytes it was given. Whether such a header is
// valid is for the reader's caller to decide (it ends past the payload, which every caller
// refuses), so the reader itself never fails and never touches a byte outside its region.
#pragma once

#include <cstdint>
#include <cstring>

struct slz_header_bits {
  const uint8_t* start;
  intptr_t len;     // readable bytes from start
  intptr_t bitpos;  // bits read so far; may pass len * 8
};

inline slz_header_bits slz_header_bits_at(const uint8_t* start, intptr_t len) { return {start, len, 0}; }

// The 64 bits from the current position on, the next bit in the top bit.
inline uint64_t slz_header_bits_window(const slz_header_bits& r) {
  intptr_t byte = r.bitpos >> 3;
  uint64_t w = 0;
  if (byte + 8 <= r.len) {
    std::memcpy(&w, r.start + byte, 8);
    w = __builtin_bswap64(w);
  } else {
    for (int i = 0; i < 8; ++i) w = (w << 8) | (byte + i < r.len ? r.start[byte + i] : 0u);
  }
  return w << (r.bitpos & 7);
}

// Reads n bits (0 to 32).
inline uint32_t slz_header_bits_read(slz_header_bits& r, int n) {
  if (n == 0) return 0;
  uint32_t v = uint32_t(slz_header_bits_window(r) >> (64 - n));
  r.bitpos += n;
  return v;
}

// Bytes used so far, a partly read byte counted whole.
inline intptr_t slz_header_bits_bytes(const slz_header_bits& r) { return (r.bitpos + 7) >> 3; }
