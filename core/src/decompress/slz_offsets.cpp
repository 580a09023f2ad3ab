// Offsets and large excess values come as extra bits in two streams that share one region:
// one read forward from its first byte, one backward from its last, both most significant bit
// first. The writer packs them so that the two meet exactly; a reader that would pass the
// other marks a broken stream.
#include "decompress/slz_offsets.h"

#include "common/pith_runtime.h"
#include "common/slz_bitreader.h"
#include "common/slz_format.h"
#include "common/slz_offset_codes.h"

namespace {

constexpr int kMaxCountZeros = 18;
constexpr int kMaxLargeZeros = 12;

// Offset in bytes from its code and extra bits (before the mode's scaling); -1 for an invalid
// code.
int64_t decode_offset(uint8_t code, int32_t mode, slz_msb_reader& bits) {
  if (mode == 0) {
    // The near codes first: with their class known the formula needs no second test.
    if (code < kSlzFarOffsetCode) {
      const int n = slz_offset_extra_bits(code);
      return slz_offset_from_code(code, n, bits.read(n));
    }
    if (code >= kSlzFirstInvalidOffsetCode) return -1;
    const int n = slz_offset_extra_bits(code);
    return slz_offset_from_code(code, n, bits.read(n));
  }
  if (code >= kSlzFirstInvalidScaledCode) return -1;
  const int n = slz_scaled_offset_extra_bits(code);
  return slz_scaled_offset_from_code(code, n, bits.read(n));
}

// Reads large excess values, alternating readers from the forward one, until the next value
// would make the readers cross. Answers the count or -1.
int64_t read_large_excesses(slz_msb_reader_pair& r, uint32_t* values) {
  if (r.crossed()) {
    PITH_ERROR("PITH ERROR : corruption : vb1_init <= vb2_init\n");
    PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
    return -1;
  }
  int64_t count = 0;
  for (;; ++count) {
    slz_msb_reader& reader = (count & 1) == 0 ? r.forward : r.backward;
    const slz_msb_reader& other = (count & 1) == 0 ? r.backward : r.forward;
    const int zeros = reader.leading_zeros();
    if (zeros > kMaxLargeZeros) {
      if (r.met()) return count;  // zero padding after the last value
      PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
      return -1;
    }
    const int bits = 2 * zeros + kSlzLargeExcessLowBits + 1;
    if (reader.bytes_used_after(bits) + other.bytes_used() > r.len) return count;
    if (count == kSlzMaxLargeExcesses) {
      PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
      return -1;
    }
    values[count] = static_cast<uint32_t>(reader.read(bits) - (uint64_t{1} << kSlzLargeExcessLowBits));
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
    if (bytes[i] != kSlzExcessEscapeByte) {
      out[i] = bytes[i] + kSlzSmallExcessBias;
      continue;
    }
    if (next_large == large_count) {
      if (i < grouped)
        PITH_ERROR("PITH ERROR : corruption : excesses_u32_ptr <= excesses_u32_end\n");
      else
        PITH_ERROR("PITH ERROR : corruption : excesses_u32_ptr < excesses_u32_end\n");
      return false;
    }
    out[i] = kSlzLargeExcessBias + large[next_large++];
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
  slz_msb_reader_pair r(region, offsets_len);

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
    slz_msb_reader& bits = (i & 1) == 0 ? r.forward : r.backward;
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
    slz_msb_reader_pair stream(region + offsets_len, h);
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
