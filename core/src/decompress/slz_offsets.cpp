// Offsets and large excess values come as extra bits in two streams that share one region:
// one read forward from its first byte, one backward from its last, both most significant bit
// first. The writer packs them so that the two meet exactly; a reader that would pass the
// other marks a broken stream.
#include "decompress/slz_offsets.h"

#include <cstring>

#include "common/pith_runtime.h"

namespace {

constexpr int kMaxCountZeros = 18;
constexpr int kMaxLargeZeros = 12;
constexpr int kLargeLowBits = 6;
constexpr uint32_t kSmallExcessBias = 3;
constexpr uint32_t kLargeExcessBias = 258;
constexpr uint8_t kLargeExcessByte = 255;

// MSB-first reader over region bytes taken in one direction. Bytes beyond the region read as
// zero, so no read leaves the region; whether such bits belong to a valid stream is decided
// by comparing the bytes both readers have used with the region's length.
class BitReader {
 public:
  BitReader(const uint8_t* region, int64_t len, bool backward) : region_(region), len_(len), backward_(backward) {}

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
      uint64_t v;
      if (backward_) {
        std::memcpy(&v, region_ + len_ - 8 - next_, 8);
      } else {
        std::memcpy(&v, region_ + next_, 8);
        v = __builtin_bswap64(v);
      }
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

struct ReaderPair {
  BitReader forward, backward;
  int64_t len;

  ReaderPair(const uint8_t* region, int64_t n) : forward(region, n, false), backward(region, n, true), len(n) {}
  int64_t used() const { return forward.bytes_used() + backward.bytes_used(); }
  bool crossed() const { return used() > len; }
  bool met() const { return used() == len; }
};

// Offset in bytes from its code and extra bits (before the mode's scaling); -1 for an invalid
// code.
int64_t decode_offset(uint8_t code, int32_t mode, BitReader& bits) {
  if (mode == 0) {
    if (code < 240) {
      const int n = (code >> 4) + 4;
      const int64_t extra = static_cast<int64_t>(bits.read(n));
      return (((int64_t{1} << n) + extra) << 4) + (code & 15) - 248;
    }
    if (code < 254) {
      const int n = code - 224;
      return (int64_t{1} << n) + static_cast<int64_t>(bits.read(n)) + 0x7EFF00;
    }
    return -1;
  }
  if (code >= 216) return -1;
  const int n = code >> 3;
  return ((int64_t{8} + (code & 7)) << n) + static_cast<int64_t>(bits.read(n)) - 8;
}

// Reads large excess values, alternating readers from the forward one, until the next value
// would make the readers cross. Answers the count or -1.
int64_t read_large_excesses(ReaderPair& r, uint32_t* values) {
  if (r.crossed()) {
    PITH_ERROR("PITH ERROR : corruption : vb1_init <= vb2_init\n");
    PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
    return -1;
  }
  int64_t count = 0;
  for (;; ++count) {
    BitReader& reader = (count & 1) == 0 ? r.forward : r.backward;
    const BitReader& other = (count & 1) == 0 ? r.backward : r.forward;
    const int zeros = reader.leading_zeros();
    if (zeros > kMaxLargeZeros) {
      if (r.met()) return count;  // zero padding after the last value
      PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
      return -1;
    }
    const int bits = 2 * zeros + kLargeLowBits + 1;
    if (reader.bytes_used_after(bits) + other.bytes_used() > r.len) return count;
    if (count == kSlzMaxLargeExcesses) {
      PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
      return -1;
    }
    values[count] = static_cast<uint32_t>(reader.read(bits) - (uint64_t{1} << kLargeLowBits));
  }
}

bool expand_excesses(const uint8_t* bytes, int64_t count, const uint32_t* large, int64_t large_count, uint32_t* out) {
  if (large_count > count) {
    PITH_ERROR("PITH ERROR : corruption : excess_u32_count > excesses_count\n");
    return false;
  }
  // The texts tell apart the part that a fast loop would take 8 bytes at a time from the rest.
  const int64_t grouped = count & ~int64_t{7};
  int64_t next_large = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (bytes[i] != kLargeExcessByte) {
      out[i] = bytes[i] + kSmallExcessBias;
      continue;
    }
    if (next_large == large_count) {
      if (i < grouped)
        PITH_ERROR("PITH ERROR : corruption : excesses_u32_ptr <= excesses_u32_end\n");
      else
        PITH_ERROR("PITH ERROR : corruption : excesses_u32_ptr < excesses_u32_end\n");
      return false;
    }
    out[i] = kLargeExcessBias + large[next_large++];
  }
  if (next_large != large_count) {
    PITH_ERROR("PITH ERROR : corruption : excesses_u32_ptr == excesses_u32_end\n");
    return false;
  }
  return true;
}

}  // namespace

int32_t slz_get_offsets_excesses(const uint8_t* region, const uint8_t* chunk_end, const uint8_t* offset_codes,
                                 const uint8_t* low_parts, int64_t offset_count, int32_t mode,
                                 const uint8_t* excess_bytes, int64_t excess_count, int32_t* offsets_out,
                                 uint32_t* excess_out, int64_t max_offset, int32_t excess_flag, int64_t h) {
  const int64_t region_len = chunk_end - region;
  if (region_len < 0 || (excess_flag == 0 && region_len == 0)) return -1;
  if (h > region_len) {
    PITH_ERROR("PITH ERROR : corruption : excess_stream_bytes > comp_bytes\n");
    return -1;
  }
  const int64_t offsets_len = region_len - h;
  ReaderPair r(region, offsets_len);

  int64_t announced_large = -1;
  if (excess_flag == 0) {
    const int zeros = r.backward.leading_zeros();
    if (zeros > kMaxCountZeros) return -1;
    announced_large = static_cast<int64_t>(r.backward.read(2 * zeros + 1)) - 1;
  }

  // Beyond 2^31 the displacement would not fit its 32-bit slot; below 8 the parse's 8-byte
  // copies would read bytes not yet written. Neither occurs in a well-formed chunk.
  const int64_t offset_limit = max_offset < INT32_MAX ? max_offset : INT32_MAX;
  for (int64_t i = 0; i < offset_count; ++i) {
    BitReader& bits = (i & 1) == 0 ? r.forward : r.backward;
    int64_t offset = decode_offset(offset_codes[i], mode, bits);
    if (offset < 0) return -1;
    if (mode > 1) offset = offset * mode + low_parts[i];
    if (offset < kSlzMinOffset || offset > offset_limit) return -1;
    if (r.crossed()) return -1;
    offsets_out[i] = static_cast<int32_t>(-offset);
  }

  uint32_t large[kSlzMaxLargeExcesses];
  int64_t large_count = 0;
  if (excess_flag != 0 && h > 0) {
    if (!r.met()) {
      PITH_ERROR("PITH ERROR : corruption : ptr_delta == 0\n");
      return -1;
    }
    ReaderPair stream(region + offsets_len, h);
    large_count = read_large_excesses(stream, large);
    if (large_count < 0) return -1;
  } else if (excess_flag == 0 && announced_large > 0) {
    // The large values continue in the offsets' readers, forward first again.
    large_count = read_large_excesses(r, large);
    if (large_count < 0) return -1;
    if (large_count != announced_large) {
      PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
      return -1;
    }
  } else if (!r.met()) {
    PITH_ERROR("PITH ERROR : corruption : ptr_delta == 0\n");
    return -1;
  }

  return expand_excesses(excess_bytes, excess_count, large, large_count, excess_out) ? 1 : -1;
}
