// The bit readers of the stream formats. Header fields and code lengths are read most significant
// bit first, bytes in order; offsets, large excess values and multi-array interval lengths come
// as two such streams over one region, one read from its start and one from its end; Huffman and
// tANS symbols are read least significant bit first, forward or backward. Every reader sees 0 bits
// past the bytes it was given and never touches a byte outside them: whether bits read from
// there belong to a valid stream is for its caller to decide.
#pragma once

#include <cstdint>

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

// One direction's reader: bytes taken from the region's start upward, or from its end downward.
class slz_msb_reader {
 public:
  slz_msb_reader(const uint8_t* region, int64_t len, bool backward) : region_(region), len_(len), backward_(backward) {}

  // Up to 57 bits are visible after a refill.
  uint64_t peek(int n) {
    refill();
    return n == 0 ? 0 : window_ >> (64 - n);
  }
  int leading_zeros() {
    refill();
    return window_ == 0 ? 64 : __builtin_clzll(window_);
  }
  void skip(int n) {
    window_ = n == 64 ? 0 : window_ << n;
    count_ -= n;
    consumed_ += n;
  }
  uint64_t read(int n) {
    const uint64_t v = peek(n);
    skip(n);
    return v;
  }
  // A partly used byte counts as used.
  int64_t bytes_used() const { return (consumed_ + 7) >> 3; }
  int64_t bytes_used_after(int bits) const { return (consumed_ + bits + 7) >> 3; }

 private:
  uint8_t byte_at(int64_t i) const {
    if (i >= len_) return 0;
    return backward_ ? region_[len_ - 1 - i] : region_[i];
  }
  void refill() {
    if (next_ + 8 <= len_) {
      // Whole 8-byte loads while far from the end; bits beyond the count are the stream's
      // next bits, so loading them again later changes nothing.
      const uint64_t v = backward_ ? pt_load_le64(region_ + len_ - 8 - next_) : pt_load_be64(region_ + next_);
      window_ |= v >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      window_ |= static_cast<uint64_t>(byte_at(next_)) << (56 - count_);
      ++next_;
      count_ += 8;
    }
  }

  const uint8_t* region_;
  int64_t len_;
  bool backward_;
  int64_t next_ = 0;
  uint64_t window_ = 0;
  int count_ = 0;
  int64_t consumed_ = 0;
};

// The writer packs the two streams so that they meet exactly; readers that would pass each other
// mark a broken stream.
struct slz_msb_reader_pair {
  slz_msb_reader forward, backward;
  int64_t len;

  slz_msb_reader_pair(const uint8_t* region, int64_t n)
      : forward(region, n, false), backward(region, n, true), len(n) {}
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
