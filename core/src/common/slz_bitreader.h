// The bit readers of the stream formats. Header fields and code lengths are read most significant
// bit first, bytes in order; offsets, large excess values and multi-array interval lengths come
// as two such streams over one region, one read from its start and one from its end; Huffman and
// tANS symbols are read least significant bit first, forward or backward. Every reader sees 0 bits
// past the bytes it was given and never touches a byte outside them: whether bits read from
// there belong to a valid stream is for its caller to decide.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/ptbits.h"

// ---- header fields: MSB first, at any bit position -----------------------------------------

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
    w = pt_load_be64(r.start + byte);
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

// ---- two streams over one region: MSB first, from either end -------------------------------

// One direction's reader: bytes taken from the region's start upward (Backward false), or from
// its end downward. The direction is part of the type, so a caller alternating between the two
// names each one and no read tests it. The reader's state is the count of bits read: each read
// loads the 8 bytes holding its bits afresh, so no read waits for the one before it except
// through that count.
template <bool Backward>
class slz_msb_reader {
 public:
  // At least this many of the stream's next bits are in every window.
  static constexpr int kWindowBits = 57;

  slz_msb_reader(const uint8_t* region, int64_t len) : region_(region), len_(len) {
    // The last 8 bytes before the stream's end and 8 zero bytes after them, in load order, so
    // that a load near the end comes from here with no test of its own.
    if (len >= 8) {
      std::memcpy(tail_ + (Backward ? 8 : 0), region + (Backward ? 0 : len - 8), 8);
      return;
    }
    for (int64_t i = 0; i < len; ++i) tail_[Backward ? 8 + i : 8 - len + i] = region[i];
  }

  // n from 0 to kWindowBits.
  uint64_t peek(int n) const { return window() >> 1 >> (63 - n); }
  // Exact up to kWindowBits - 1; past the stream's end every bit is 0 and the answer is 64.
  int leading_zeros() const {
    const uint64_t w = window();
    return w == 0 ? 64 : __builtin_clzll(w);
  }
  void skip(int n) { bits_ += n; }
  uint64_t read(int n) {
    const uint64_t v = peek(n);
    skip(n);
    return v;
  }
  // A partly used byte counts as used.
  int64_t bytes_used() const { return (bits_ + 7) >> 3; }
  int64_t bytes_used_after(int bits) const { return (bits_ + bits + 7) >> 3; }

  // For loops that check their room once: whether a window taken after up to `bits` more bits
  // still loads from the region itself, and such a window.
  bool in_place(int64_t bits) const { return bits_ < 8 * (len_ - 7) - bits; }
  uint64_t window_in_place() const { return load(region_ + (Backward ? len_ - 8 - (bits_ >> 3) : bits_ >> 3)); }

 private:
  // The next bits from the top bit down. Far from the end the bytes come from the region itself;
  // near it, from the copied tail, where the bytes past the end read as 0.
  uint64_t window() const {
    const int64_t byte = bits_ >> 3;
    const int64_t clamped = byte < len_ ? byte : len_;
    const bool far = byte + 8 <= len_;
    const int64_t at = far ? (Backward ? len_ - 8 - byte : byte) : (Backward ? len_ - clamped : clamped - len_ + 8);
    return load((far ? region_ : tail_) + at);
  }
  uint64_t load(const uint8_t* src) const { return (Backward ? pt_load_le64(src) : pt_load_be64(src)) << (bits_ & 7); }

  const uint8_t* region_;
  int64_t len_;
  int64_t bits_ = 0;  // bits read so far
  uint8_t tail_[16] = {};
};

// The writer packs the two streams so that they meet exactly; readers that would pass each other
// mark a broken stream.
struct slz_msb_reader_pair {
  slz_msb_reader<false> forward;
  slz_msb_reader<true> backward;
  int64_t len;

  slz_msb_reader_pair(const uint8_t* region, int64_t n) : forward(region, n), backward(region, n), len(n) {}
  int64_t used() const { return forward.bytes_used() + backward.bytes_used(); }
  bool crossed() const { return used() > len; }
  bool met() const { return used() == len; }
};

// ---- symbol streams: LSB first -------------------------------------------------------------

// n valid bits, the next bit in bit 0. Above them the bits may hold the bytes that follow: each
// refill ORs those same bytes in at the same places. A refill loads 8 bytes at p (forward) or
// before p (backward), so the caller keeps both inside the stream's memory.
struct slz_lsb_bits {
  uint64_t bits;
  unsigned n;
};

[[gnu::always_inline]] inline void slz_lsb_refill_forward(slz_lsb_bits& b, const uint8_t*& p) {
  b.bits |= pt_load_le64(p) << b.n;
  p += (63 - b.n) >> 3;
  b.n |= 56;
}

[[gnu::always_inline]] inline void slz_lsb_refill_backward(slz_lsb_bits& b, const uint8_t*& p) {
  b.bits |= pt_load_be64(p - 8) << b.n;
  p -= (63 - b.n) >> 3;
  b.n |= 56;
}
