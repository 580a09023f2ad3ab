// Slate and Shale phase 2: the packet parse of one chunk, one 64 KiB half at a time. Every copy
// is exact, so no write runs ahead of the packet that makes it; the room tests that decide
// which streams are valid are those of the format.
#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_format.h"
#include "decompress/slzf.h"

namespace {

// Forward in 8-byte steps: for a distance of 8 or more the same as a byte-by-byte copy.
void copy_match(uint8_t* to, const uint8_t* from, int64_t len) {
  for (; len >= 8; len -= 8, to += 8, from += 8) std::memcpy(to, from, 8);
  for (; len > 0; --len) *to++ = *from++;
}

template <bool kSubLiterals>
void put_literals(uint8_t* to, const uint8_t* lits, int64_t len, int64_t last) {
  if constexpr (kSubLiterals) {
    for (int64_t i = 0; i < len; ++i) to[i] = static_cast<uint8_t>(lits[i] + to[i + last]);
  } else {
    std::memcpy(to, lits, static_cast<size_t>(len));
  }
}

struct ParseState {
  const uint8_t *lit, *lit_end;
  const uint8_t *off, *off_end;
  const uint32_t *esc, *esc_end;
  const uint8_t *ex, *ex_end;
  int64_t last;  // negative displacement of the last match

  // A used-up stream, or a long value cut short, reads as 0.
  int64_t excess() {
    if (ex >= ex_end) return 0;
    const uint32_t b = *ex++;
    if (b < 252) return b;
    if (ex_end - ex < 2) return 0;
    const uint32_t w = pt_load_le16(ex);
    ex += 2;
    return b + 4 * int64_t{w};
  }

  // The next 16-bit offset becomes the last match's displacement.
  bool take_off16() {
    if (off_end - off < 2) {
      PITH_ERROR("PITH ERROR : corruption : ( off16_ptr <= off16_end )\n");
      return false;
    }
    last = -int64_t{pt_load_le16(off)};
    off += 2;
    return true;
  }
};

bool match_in_window(const uint8_t* to, int64_t last, const uint8_t* window_base) {
  if ((to - window_base) + last < 0) {
    PITH_ERROR("PITH ERROR : corruption : mp >= window_base\n");
    return false;
  }
  return true;
}

// Escape packet b of 2 to 23: a match from an escape offset, measured from the half's start.
bool escape_source(ParseState& s, uint8_t* half, uint8_t* to, const uint8_t*& mp) {
  if (s.esc >= s.esc_end) {
    PITH_ERROR("PITH ERROR : corruption : (escape_offset_ptr < escape_offset_end)\n");
    return false;
  }
  mp = half - *s.esc++;
  s.last = mp - to;
  // An offset into bytes not yet written would copy whatever the buffer held.
  if (-s.last < kSlzMinOffset) {
    PITH_ERROR("PITH ERROR : corruption : mp + 8 <= to_ptr\n");
    return false;
  }
  return true;
}

// kAtWindowStart: the half opens its window, so phase 1 wrote its first 8 bytes and only here can
// a 16-bit offset reach before the window. Pointer differences are signed throughout: an earlier
// packet of the first half may have carried to_ptr past parse_chunk_end.
template <bool kSubLiterals, bool kAtWindowStart>
bool slzF_decode_parse(uint8_t* half, int64_t half_len, uint8_t* overrun_end, const uint8_t* window_base,
                       const uint8_t* packets, const uint8_t* packets_end, ParseState& s) {
  uint8_t* to = kAtWindowStart ? half + kSlzFirstBytes : half;
  uint8_t* const parse_end = half + half_len;
  for (const uint8_t* pk = packets; pk < packets_end;) {
    const uint32_t b = *pk++;
    if (b >= 24) {
      const int64_t lrl = b & 7;
      const int64_t ml = (b >> 3) & 15;
      if (overrun_end - to < 8) {
        PITH_ERROR("PITH ERROR : corruption : (to_ptr+8 <= overrun_chunk_end)\n");
        return false;
      }
      if (s.lit_end - s.lit < lrl) {
        PITH_ERROR("PITH ERROR : corruption : ( literals_ptr <= literals_end )\n");
        return false;
      }
      put_literals<kSubLiterals>(to, s.lit, lrl, s.last);
      to += lrl;
      s.lit += lrl;
      if ((b & 0x80) == 0 && !s.take_off16()) return false;
      if (kAtWindowStart && !match_in_window(to, s.last, window_base)) return false;
      if (overrun_end - to < 16) {
        PITH_ERROR("PITH ERROR : corruption : (to_ptr+16 <= overrun_chunk_end)\n");
        return false;
      }
      copy_match(to, to + s.last, ml);
      to += ml;
    } else if (b == 0) {
      const int64_t lrl = 64 + s.excess();
      if (lrl > parse_end - to) {
        PITH_ERROR("PITH ERROR : corruption : (lrl <= ptPtrDiff(parse_chunk_end-to_ptr))\n");
        return false;
      }
      if (lrl > s.lit_end - s.lit) {
        PITH_ERROR("PITH ERROR : corruption : (lrl <= ptPtrDiff(literals_end-literals_ptr))\n");
        return false;
      }
      put_literals<kSubLiterals>(to, s.lit, lrl, s.last);
      to += lrl;
      s.lit += lrl;
    } else if (b == 1) {
      const int64_t ml = 91 + s.excess();
      if (parse_end - to < ml + 8) {
        if (parse_end - to < ml) {
          PITH_ERROR("PITH ERROR : corruption : ( ml <= ptPtrDiff(parse_chunk_end-to_ptr) )\n");
          return false;
        }
        if (overrun_end - to < ml + 8) {
          PITH_ERROR("PITH ERROR : corruption : ( ml+8 <= ptPtrDiff(overrun_chunk_end-to_ptr) )\n");
          return false;
        }
      }
      if (!s.take_off16()) return false;
      if (kAtWindowStart && !match_in_window(to, s.last, window_base)) return false;
      copy_match(to, to + s.last, ml);
      to += ml;
    } else {
      // Only offset 0 is admitted in the first half of a window, and it names no byte.
      if (kAtWindowStart) return false;
      const int64_t ml = b == 2 ? 29 + s.excess() : int64_t{b} + 5;
      const uint8_t* mp = nullptr;
      if (!escape_source(s, half, to, mp)) return false;
      if (b == 2 && parse_end - to < ml + 16) {
        if (parse_end - to < ml) {
          PITH_ERROR("PITH ERROR : corruption : ( ml <= ptPtrDiff(parse_chunk_end-to_ptr) )\n");
          return false;
        }
        if (overrun_end - to < ml + 16) {
          PITH_ERROR("PITH ERROR : corruption : ( ml+16 <= ptPtrDiff(overrun_chunk_end-to_ptr) )\n");
          return false;
        }
      }
      if (b != 2 && parse_end - to < 36) {
        if (parse_end - to < ml) {
          PITH_ERROR("PITH ERROR : corruption : ml <= ptPtrDiff(parse_chunk_end - to_ptr)\n");
          return false;
        }
        if (overrun_end - to < ml + 16) {
          PITH_ERROR("PITH ERROR : corruption : ml+16 <= ptPtrDiff(overrun_chunk_end - to_ptr)\n");
          return false;
        }
      }
      copy_match(to, mp, ml);
      to += ml;
    }
  }
  if (to > parse_end) return false;
  const int64_t rest = parse_end - to;
  if (rest > s.lit_end - s.lit) {
    PITH_ERROR("PITH ERROR : corruption : (literals_ptr+lrl <= literals_end)\n");
    return false;
  }
  put_literals<kSubLiterals>(to, s.lit, rest, s.last);
  s.lit += rest;
  return true;
}

using ParseLoop = bool (*)(uint8_t*, int64_t, uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, ParseState&);

ParseLoop pick_loop(int32_t type, bool at_window_start) {
  if (type == kSlzChunkRaw) return at_window_start ? slzF_decode_parse<false, true> : slzF_decode_parse<false, false>;
  return at_window_start ? slzF_decode_parse<true, true> : slzF_decode_parse<true, false>;
}

}  // namespace

int32_t slzF_decode_chunk_phase2(int32_t type, uint8_t* out, int64_t n, int64_t window_pos, uint8_t* quantum_end,
                                 const slzF_chunk_arrays* rec) {
  ParseState s{rec->literals_ptr, rec->literals_end, rec->off16_ptr,
               rec->off16_end,    nullptr,           nullptr,
               rec->excesses_ptr, rec->excesses_end, -8};
  const uint8_t* window_base = out - window_pos;

  const uint8_t* const packets_mid = rec->packets_ptr + rec->packets_count1;
  s.esc = rec->escape_offsets1;
  s.esc_end = rec->escape_offsets1 + rec->escape_count1;
  if (!pick_loop(type, window_pos == 0)(out, n < kSlzfHalfLen ? n : kSlzfHalfLen, quantum_end, window_base,
                                        rec->packets_ptr, packets_mid, s))
    return -1;
  if (n > kSlzfHalfLen) {
    s.esc = rec->escape_offsets2;
    s.esc_end = rec->escape_offsets2 + rec->escape_count2;
    if (!pick_loop(type, false)(out + kSlzfHalfLen, n - kSlzfHalfLen, quantum_end, window_base, packets_mid,
                                rec->packets_ptr + rec->packets_count, s))
      return -1;
  }

  if (s.off != s.off_end) {
    PITH_ERROR("PITH ERROR : corruption : arrays->off16_ptr == arrays->off16_end\n");
    return -1;
  }
  if (s.lit != s.lit_end) {
    PITH_ERROR("PITH ERROR : corruption : arrays->literals_ptr == arrays->literals_end\n");
    return -1;
  }
  if (s.ex != s.ex_end) {
    PITH_ERROR("PITH ERROR : corruption : arrays->excesses_ptr == arrays->excesses_end\n");
    return -1;
  }
  return 1;
}
