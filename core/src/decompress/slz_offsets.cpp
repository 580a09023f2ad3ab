// Offsets and large excess values come as extra bits in two streams that share one region:
// one read forward from its first byte, one backward from its last, both most significant bit
// first. The writer packs them so that the two meet exactly; a reader that would pass the
// other marks a broken stream.
#include "decompress/slz_offsets.h"

#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_bitreader.h"
#include "common/slz_format.h"
#include "common/slz_offset_codes.h"

namespace {

constexpr int kMaxCountZeros = 18;
constexpr int kMaxLargeZeros = 12;

// How a chunk's offset codes read, fixed once per chunk so that no offset tests it: the mode 0
// codes, the scaled codes of mode 1, and scaled codes times a larger mode plus a low part.
enum class offset_form { plain, scaled, scaled_with_low_part };

// Offset in bytes from its code and extra bits, or -1 for an invalid code.
template <offset_form kForm, typename Reader>
[[gnu::always_inline]] inline int64_t decode_offset(uint8_t code, int32_t mode, uint8_t low_part, Reader& bits) {
  if constexpr (kForm == offset_form::plain) {
    // The near codes first: with their class known the formula needs no second test.
    if (code < kSlzFarOffsetCode) {
      const int n = slz_offset_extra_bits(code);
      return slz_offset_from_code(code, n, bits.read(n));
    }
    if (code >= kSlzFirstInvalidOffsetCode) return -1;
    const int n = slz_offset_extra_bits(code);
    return slz_offset_from_code(code, n, bits.read(n));
  } else {
    if (code >= kSlzFirstInvalidScaledCode) return -1;
    const int n = slz_scaled_offset_extra_bits(code);
    const int64_t offset = slz_scaled_offset_from_code(code, n, bits.read(n));
    if constexpr (kForm == offset_form::scaled) return offset;
    return offset * mode + low_part;
  }
}

// The offsets, even ones from the forward reader and odd ones from the backward one. Whether the
// readers crossed is left to the caller: reading on past that point stays inside the region's
// copies, and a crossing, once made, lasts.
template <offset_form kForm>
bool read_offsets(slz_msb_reader_pair& r, const uint8_t* codes, const uint8_t* low_parts, int64_t count, int32_t mode,
                  int64_t limit, int32_t* out) {
  auto next = [&](auto& bits, int64_t i) __attribute__((always_inline)) {
    const int64_t offset =
        decode_offset<kForm>(codes[i], mode, kForm == offset_form::scaled_with_low_part ? low_parts[i] : 0, bits);
    out[i] = static_cast<int32_t>(-offset);
    return offset >= kSlzMinOffset && offset <= limit;  // -1 for an invalid code fails too
  };
  int64_t i = 0;
  for (; i + 1 < count; i += 2)
    if (!next(r.forward, i) || !next(r.backward, i + 1)) return false;
  return i == count || next(r.forward, i);
}

bool read_offsets_of_mode(slz_msb_reader_pair& r, const uint8_t* codes, const uint8_t* low_parts, int64_t count,
                          int32_t mode, int64_t limit, int32_t* out) {
  if (mode == 0) return read_offsets<offset_form::plain>(r, codes, low_parts, count, mode, limit, out);
  if (mode == 1) return read_offsets<offset_form::scaled>(r, codes, low_parts, count, mode, limit, out);
  return read_offsets<offset_form::scaled_with_low_part>(r, codes, low_parts, count, mode, limit, out);
}

// One large excess value from reader, unless it would make the readers cross: 1 when read, 0 at
// the end of the values, -1 for a broken stream.
template <typename Reader, typename Other>
int read_large_excess(Reader& reader, const Other& other, int64_t region_len, int64_t count, bool met,
                      uint32_t* values) {
  const int zeros = reader.leading_zeros();
  if (zeros > kMaxLargeZeros) {
    if (met) return 0;  // zero padding after the last value
    PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
    return -1;
  }
  const int bits = 2 * zeros + kSlzLargeExcessLowBits + 1;
  if (reader.bytes_used_after(bits) + other.bytes_used() > region_len) return 0;
  if (count == kSlzMaxLargeExcesses) {
    PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
    return -1;
  }
  values[count] = static_cast<uint32_t>(reader.read(bits) - (uint64_t{1} << kSlzLargeExcessLowBits));
  return 1;
}

// Reads large excess values, alternating readers from the forward one, until the next value
// would make the readers cross. Answers the count or -1.
int64_t read_large_excesses(slz_msb_reader_pair& r, uint32_t* values) {
  if (r.crossed()) {
    PITH_ERROR("PITH ERROR : corruption : vb1_init <= vb2_init\n");
    PITH_ERROR("PITH ERROR : corruption : invalid excess stream\n");
    return -1;
  }
  for (int64_t count = 0;; count += 2) {
    int status = read_large_excess(r.forward, r.backward, r.len, count, r.met(), values);
    if (status <= 0) return status < 0 ? -1 : count;
    status = read_large_excess(r.backward, r.forward, r.len, count + 1, r.met(), values);
    if (status <= 0) return status < 0 ? -1 : count + 1;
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
  auto expand = [&](int64_t i) {
    if (bytes[i] != kSlzExcessEscapeByte) {
      out[i] = bytes[i] + kSlzSmallExcessBias;
      return true;
    }
    if (next_large == large_count) {
      if (i < grouped)
        PITH_ERROR("PITH ERROR : corruption : excesses_u32_ptr <= excesses_u32_end\n");
      else
        PITH_ERROR("PITH ERROR : corruption : excesses_u32_ptr < excesses_u32_end\n");
      return false;
    }
    out[i] = kSlzLargeExcessBias + large[next_large++];
    return true;
  };
  int64_t i = 0;
  for (; i < grouped; i += 8) {
    // Most groups hold no escape byte: a byte of the inverted word is then never 0.
    const uint64_t group = pt_load_le64(bytes + i);
    const uint64_t inverted = ~group;
    if (((inverted - 0x0101010101010101) & group & 0x8080808080808080) == 0) {
      uint8_t b[8];
      std::memcpy(b, bytes + i, 8);  // a copy the stores below cannot alias, so they may go as one
      for (int k = 0; k < 8; ++k) out[i + k] = b[k] + kSlzSmallExcessBias;
      continue;
    }
    for (int k = 0; k < 8; ++k)
      if (!expand(i + k)) return false;
  }
  for (; i < count; ++i)
    if (!expand(i)) return false;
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
  const bool read = read_offsets_of_mode(r, offset_codes, low_parts, offset_count, mode, offset_limit, offsets_out);
  if (!read || (offset_count > 0 && r.crossed())) return -1;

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
