// Offsets and large excess values come as extra bits in two streams that share one region:
// one read forward from its first byte, one backward from its last, both most significant bit
// first. The writer packs them so that the two meet exactly; a reader that would pass the
// other marks a broken stream.
#include "decompress/slz_offsets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The codes whose extra bits a pass takes from a shared window: those of mode 0 below 240, whose
// offsets step by 16 per unit of extra bits, and those of mode 1 with at least one extra bit
// (the others give no offset of 8 or more). Each entry holds the code's negated offset with its
// extra bits 0, the extra-bit count, and 64 less that count, where the bits stand in a window.
// Every other code counts as more bits than a window holds, so that its pass reads each offset
// through the formula.
struct window_code {
  uint32_t negated_base;
  uint8_t bits;
  uint8_t shift;
};

constexpr uint8_t kNotInWindow = 64;

template <offset_form kForm>
constexpr int kWindowStepLog2 = kForm == offset_form::plain ? 4 : 0;

template <offset_form kForm>
constexpr std::array<window_code, 256> window_code_table() {
  std::array<window_code, 256> table{};
  for (uint32_t c = 0; c < 256; ++c) {
    const bool plain = kForm == offset_form::plain;
    const int n = plain ? slz_offset_extra_bits(c) : slz_scaled_offset_extra_bits(c);
    const bool shared = plain ? c < kSlzFarOffsetCode : c < kSlzFirstInvalidScaledCode && n > 0;
    const int64_t base = plain ? slz_offset_from_code(c, n, 0) : slz_scaled_offset_from_code(c, n, 0);
    table[c] = shared ? window_code{static_cast<uint32_t>(-base), static_cast<uint8_t>(n), static_cast<uint8_t>(64 - n)}
                      : window_code{0, kNotInWindow, 0};
  }
  return table;
}

template <offset_form kForm>
constexpr std::array<window_code, 256> kWindowCodes = window_code_table<kForm>();

constexpr int64_t kOffsetsPerPass = 6;
// The most extra bits one offset of the plain or scaled form takes.
constexpr int kMaxExtraBits = 29;

// Offsets six at a time, three from each reader, while every window of a pass loads from the
// region itself: one window for a reader's three when their bits fit in it (as codes below 240
// do), else one window each. Answers how many offsets were read, or -1 for a refused one.
template <offset_form kForm>
int64_t read_offset_passes(slz_msb_reader_pair& r, const uint8_t* codes, int64_t count, int64_t limit, int32_t* out) {
  static_assert(kForm != offset_form::scaled_with_low_part);
  // Locals, so that the stores to out cannot be taken to change the readers.
  auto forward = r.forward;
  auto backward = r.backward;
  // A table code gives no offset below 8, so only the largest offset needs a test, after the
  // passes: a refused offset changes nothing but the answer.
  int32_t lowest = std::numeric_limits<int32_t>::max();
  bool refused = false;
  // Offsets at, at + 2 and at + 4.
  auto three = [&](auto& bits, int64_t at) __attribute__((always_inline)) {
    const window_code& e0 = kWindowCodes<kForm>[codes[at]];
    const window_code& e1 = kWindowCodes<kForm>[codes[at + 2]];
    const window_code& e2 = kWindowCodes<kForm>[codes[at + 4]];
    const int used = e0.bits + e1.bits + e2.bits;
    if (used <= bits.kWindowBits) [[likely]] {
      uint64_t w = bits.window_in_place();
      const uint32_t v0 = static_cast<uint32_t>(w >> e0.shift);
      w <<= e0.bits;
      const uint32_t v1 = static_cast<uint32_t>(w >> e1.shift);
      w <<= e1.bits;
      const uint32_t v2 = static_cast<uint32_t>(w >> e2.shift);
      bits.skip(used);
      const auto n0 = static_cast<int32_t>(e0.negated_base - (v0 << kWindowStepLog2<kForm>));
      const auto n1 = static_cast<int32_t>(e1.negated_base - (v1 << kWindowStepLog2<kForm>));
      const auto n2 = static_cast<int32_t>(e2.negated_base - (v2 << kWindowStepLog2<kForm>));
      out[at] = n0;
      out[at + 2] = n1;
      out[at + 4] = n2;
      lowest = std::min({lowest, n0, n1, n2});
      return;
    }
    struct {
      decltype(bits)& reader;
      uint64_t read(int n) {
        const uint64_t v = reader.window_in_place() >> 1 >> (63 - n);
        reader.skip(n);
        return v;
      }
    } in_place{bits};
    for (int64_t k = at; k <= at + 4; k += 2) {
      const int64_t offset = decode_offset<kForm>(codes[k], 0, 0, in_place);
      out[k] = static_cast<int32_t>(-offset);
      refused |= offset < kSlzMinOffset || offset > limit;
    }
  };
  int64_t i = 0;
  for (; i + kOffsetsPerPass <= count && forward.in_place(2 * kMaxExtraBits) && backward.in_place(2 * kMaxExtraBits);
       i += kOffsetsPerPass) {
    three(forward, i);
    three(backward, i + 1);
  }
  if (refused || lowest < -limit) return -1;
  r.forward = forward;
  r.backward = backward;
  return i;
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
  if constexpr (kForm != offset_form::scaled_with_low_part) {
    i = read_offset_passes<kForm>(r, codes, count, limit, out);
    if (i < 0) return false;
  }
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

// Sixteen excess bytes widened to values as if none were an escape, and the escapes' places among
// them, one bit each.
[[gnu::always_inline]] inline uint32_t widen_sixteen(const uint8_t* bytes, uint32_t* out) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi32(kSlzSmallExcessBias);
  const __m128i low = _mm_unpacklo_epi8(v, zero);
  const __m128i high = _mm_unpackhi_epi8(v, zero);
  auto* to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_add_epi32(_mm_unpacklo_epi16(low, zero), bias));
  _mm_storeu_si128(to + 1, _mm_add_epi32(_mm_unpackhi_epi16(low, zero), bias));
  _mm_storeu_si128(to + 2, _mm_add_epi32(_mm_unpacklo_epi16(high, zero), bias));
  _mm_storeu_si128(to + 3, _mm_add_epi32(_mm_unpackhi_epi16(high, zero), bias));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kSlzExcessEscapeByte)))));
#else
  uint32_t escapes = 0;
  for (int k = 0; k < 16; ++k) {
    out[k] = bytes[k] + kSlzSmallExcessBias;
    escapes |= static_cast<uint32_t>(bytes[k] == kSlzExcessEscapeByte) << k;
  }
  return escapes;
#endif
}

bool expand_excesses(const uint8_t* bytes, int64_t count, const uint32_t* large, int64_t large_count, uint32_t* out) {
  if (large_count > count) {
    PITH_ERROR("PITH ERROR : corruption : excess_u32_count > excesses_count\n");
    return false;
  }
  // The texts tell apart the part that a fast loop would take 8 bytes at a time from the rest.
  const int64_t grouped = count & ~int64_t{7};
  int64_t next_large = 0;
  auto escape = [&](int64_t i) {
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
  for (; i + 16 <= count; i += 16)
    for (uint32_t escapes = widen_sixteen(bytes + i, out + i); escapes != 0; escapes &= escapes - 1)
      if (!escape(i + std::countr_zero(escapes))) return false;
  for (; i < count; ++i) {
    out[i] = bytes[i] + kSlzSmallExcessBias;
    if (bytes[i] == kSlzExcessEscapeByte && !escape(i)) return false;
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
