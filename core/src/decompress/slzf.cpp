// Slate and Shale LZ chunks, phase 1: the taking apart of one chunk's streams into the scratch, and
// the quantum decoder over the chunk loop the slz family shares.
#include "decompress/slzf.h"

#include <algorithm>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_format.h"
#include "decompress/slz_arrays.h"
#include "decompress/slz_chunk_loop.h"

namespace {

// Splits one compressed chunk into the separate arrays its second phase consumes, and plugs that
// split into the shared chunk loop. slzF_decode_chunk_phase1 reads the chunk front to back in a
// fixed order: literals, packets, the first-half packet count, 16-bit offsets, the two 24-bit
// offset lists, then the excess bytes. As it goes it advances one read pointer p and one scratch
// cursor, and records in slzF_chunk_arrays where each array lies. Arrays left in the input are
// moved to scratch when input and output overlap. SlateChunks adapts both phases for
// slz_quantum::decode_chunks, which slzF_decode_quantum calls.
constexpr int64_t kMinPayload = 10;
// A 16-bit offset count equal to this value means the offsets come as two byte arrays, high and
// low, instead of raw pairs.
constexpr uint32_t kSplitOffsets = 0xFFFF;
// A 12-bit escape count equal to this value is replaced by a 16-bit count that follows.
constexpr int64_t kCountExtended = 0xFFF;
// Number of zero bytes kept after each 24-bit offset list.
constexpr int64_t kEscapePad = 32;
// From this max_offset on, 24-bit values at or above 0xC00000 take one extra byte.
constexpr int64_t kLargeWindow = 0xBFFFFF;

// Moves len bytes to the scratch cursor and repoints begin there, so callers keep one pointer
// whether or not the bytes moved; returns false when scratch is too small.
bool copy_to_scratch(const uint8_t*& begin, int64_t len, uint8_t*& cursor, uint8_t* scratch_end) {
  if (scratch_end - cursor < len) return false;
  std::memmove(cursor, begin, static_cast<size_t>(len));
  begin = cursor;
  cursor += len;
  return true;
}

bool offsets_long_enough(const uint8_t* p, const uint8_t* end) {
  for (; p < end; p += 2)
    if (pt_load_le16(p) < kSlzMinOffset) return false;
  return true;
}

}  // namespace

// Reads count offsets of 3 bytes each, or 4 for a large value, checks each against max_offset, and
// returns the bytes consumed or -1.
int64_t slzF_decode_off24(const uint8_t* comp, const uint8_t* comp_end, uint32_t* dest, int64_t count,
                          int64_t max_offset) {
  const uint8_t* p = comp;
  const bool large = max_offset >= kLargeWindow;
  for (int64_t i = 0; i < count; ++i) {
    if (comp_end - p < 3) {
      PITH_ERROR("PITH ERROR : corruption : (comp_ptr+3 <= comp_end)\n");
      return -1;
    }
    uint32_t v = pt_load_le24(p);
    p += 3;
    if (large && v >= 0xC00000) {
      if (p >= comp_end) {
        PITH_ERROR("PITH ERROR : corruption : comp_ptr < comp_end\n");
        return -1;
      }
      // The extra byte counts in steps of 0x400000, so 0xC00001 followed by 2 gives 0x1400001.
      v += uint32_t{*p++} * 0x400000u;
    }
    if (v > max_offset) {
      PITH_ERROR("PITH ERROR : corruption : (intptr_t)off24 <= max_offset\n");
      return -1;
    }
    dest[i] = v;
  }
  return p - comp;
}

// Returns 1 on success and -1 when any bound is broken; type only has to be 0 or 1 here.
int32_t slzF_decode_chunk_phase1(int32_t type, const uint8_t* comp, const uint8_t* comp_end, uint8_t* out, int64_t n,
                                 int64_t window_pos, uint8_t* scratch, uint8_t* scratch_end, slzF_chunk_arrays* rec) {
  if (type > 1 || type < 0) return -1;
  // Compressed bytes inside the output (in-place decoding) would be overwritten before use.
  const bool overlap = comp <= out + n && out <= comp_end;
  const uint8_t* p = comp;
  if (comp_end - p < kMinPayload) {
    PITH_ERROR("PITH ERROR : corruption : 10 <= ptPtrDiff(comp_end - comp_ptr)\n");
    return -1;
  }
  // Only the chunk at window position 0 starts with kSlzFirstBytes raw bytes, which are copied
  // straight to out.
  if (window_pos == 0) {
    std::memmove(out, p, kSlzFirstBytes);
    p += kSlzFirstBytes;
  }
  uint8_t* cursor = scratch;

  int64_t count = 0;
  if (!slz_decode_chunk_array(p, comp_end, cursor, scratch_end, n, overlap, rec->literals_ptr, count)) return -1;
  rec->literals_end = rec->literals_ptr + count;
  if (!slz_decode_chunk_array(p, comp_end, cursor, scratch_end, n, overlap, rec->packets_ptr, rec->packets_count))
    return -1;
  rec->packets_end = rec->packets_ptr + rec->packets_count;

  // Without an explicit count, every packet belongs to the first half. Chunks longer than
  // kSlzfHalfLen give the first half's packet count explicitly, and it may not exceed the total.
  rec->packets_count1 = rec->packets_count;
  if (n > kSlzfHalfLen) {
    if (comp_end - p < 2) {
      PITH_ERROR("PITH ERROR : corruption : comp_ptr+2 <= comp_end\n");
      return -1;
    }
    rec->packets_count1 = pt_load_le16(p);
    p += 2;
    if (rec->packets_count1 > rec->packets_count) return -1;
  }

  if (comp_end - p < 2) {
    PITH_ERROR("PITH ERROR : corruption : 2 <= ptPtrDiff(comp_end - comp_ptr)\n");
    return -1;
  }
  const uint32_t c = pt_load_le16(p);
  p += 2;
  int64_t num_off16 = c;
  if (c == kSplitOffsets) {
    const uint8_t* hi;
    const uint8_t* lo;
    int64_t hi_count = 0;
    int64_t lo_count = 0;
    // Each byte array holds at most n / 2 values, and both arrays must have the same length.
    if (!slz_decode_chunk_array(p, comp_end, cursor, scratch_end, n / 2, false, hi, hi_count)) return -1;
    if (!slz_decode_chunk_array(p, comp_end, cursor, scratch_end, n / 2, false, lo, lo_count)) return -1;
    if (hi_count != lo_count) {
      PITH_ERROR("PITH ERROR : corruption : off16s_hi_count == off16s_lo_count\n");
      return -1;
    }
    num_off16 = hi_count;
    cursor = pt_align_up(cursor, 2);
    if (cursor > scratch_end || scratch_end - cursor < 2 * num_off16) {
      PITH_ERROR("PITH ERROR : corruption : 2*(intptr_t)num_off16s <= ptPtrDiff( scratch_end - scratch_ptr )\n");
      return -1;
    }
    // Interleaves low then high bytes into little-endian 16-bit offsets at a 2-aligned cursor, so
    // later reads see the same layout as the raw form.
    for (int64_t i = 0; i < num_off16; ++i) {
      cursor[2 * i] = lo[i];
      cursor[2 * i + 1] = hi[i];
    }
    rec->off16_ptr = cursor;
    cursor += 2 * num_off16;
  } else {
    if (comp_end - p < 2 * num_off16) {
      PITH_ERROR("PITH ERROR : corruption : 2*(intptr_t)num_off16s <= ptPtrDiff( comp_end - comp_ptr )\n");
      return -1;
    }
    // Raw offsets are used in place unless overlap forces a copy to scratch.
    rec->off16_ptr = p;
    if (overlap && !copy_to_scratch(rec->off16_ptr, 2 * num_off16, cursor, scratch_end)) return -1;
    p += 2 * num_off16;
  }
  rec->off16_end = rec->off16_ptr + 2 * num_off16;
  // Every 16-bit offset, from either form, must be at least kSlzMinOffset.
  if (!offsets_long_enough(rec->off16_ptr, rec->off16_end)) {
    PITH_ERROR("PITH ERROR : corruption : off16 >= 8\n");
    return -1;
  }

  if (comp_end - p < 3) {
    PITH_ERROR("PITH ERROR : corruption : 3 <= ptPtrDiff( comp_end - comp_ptr )\n");
    return -1;
  }
  const uint32_t v = pt_load_le24(p);
  p += 3;
  // The 24 bits hold the two escape counts, with the first half's in the high 12 bits; 0xFFF in
  // either field is replaced by a 16-bit count read next, the first half's first.
  int64_t count1 = v >> 12;
  int64_t count2 = v & 0xFFF;
  for (int64_t* half_count : {&count1, &count2}) {
    if (*half_count != kCountExtended) continue;
    if (comp_end - p < 2) {
      PITH_ERROR("PITH ERROR : corruption : 2 <= ptPtrDiff( comp_end - comp_ptr )\n");
      return -1;
    }
    *half_count = pt_load_le16(p);
    p += 2;
  }
  cursor = pt_align_up(cursor, 4);
  // Each list gets its count plus 8 zero words; count1 = 3 and count2 = 2 give (3 + 2 + 16) * 4 =
  // 84 bytes, with escapes2 starting at word 11. With no escapes, a single zeroed 32-byte pad
  // serves both lists.
  const int64_t escape_bytes = v == 0 ? kEscapePad : (count1 + count2 + 16) * 4;
  if (cursor > scratch_end || scratch_end - cursor < escape_bytes) {
    PITH_ERROR("PITH ERROR : corruption : scratch_bytes_needed <= ptPtrDiff( scratch_end - scratch_ptr )\n");
    return -1;
  }
  auto* escapes1 = reinterpret_cast<uint32_t*>(cursor);
  if (v == 0) {
    std::memset(cursor, 0, kEscapePad);
    rec->escape_offsets1 = rec->escape_offsets2 = escapes1;
    rec->escape_count1 = rec->escape_count2 = 0;
    cursor += kEscapePad;
  } else {
    uint32_t* escapes2 = escapes1 + count1 + kEscapePad / 4;
    std::memset(escapes1 + count1, 0, kEscapePad);
    std::memset(escapes2 + count2, 0, kEscapePad);
    const int64_t used1 = slzF_decode_off24(p, comp_end, escapes1, count1, window_pos);
    if (used1 < 0) return -1;
    p += used1;
    // The second half starts kSlzfHalfLen further into the window, so its offsets may reach that
    // much further back.
    const int64_t used2 = slzF_decode_off24(p, comp_end, escapes2, count2, window_pos + kSlzfHalfLen);
    if (used2 < 0) return -1;
    p += used2;
    rec->escape_offsets1 = escapes1;
    rec->escape_offsets2 = escapes2;
    rec->escape_count1 = count1;
    rec->escape_count2 = count2;
    cursor += escape_bytes;
  }

  // Everything left in the chunk is the excess stream; its length is comp_end - p whether or not
  // it was copied.
  rec->excesses_ptr = p;
  if (overlap && !copy_to_scratch(rec->excesses_ptr, comp_end - p, cursor, scratch_end)) return -1;
  rec->excesses_end = rec->excesses_ptr + (comp_end - p);
  rec->chunk_ptr = out;
  rec->scratch_start = scratch;
  return 1;
}

namespace {

// Binds the Slate record type, compressor id and both phases for the shared chunk loop;
// destination reports where phase1 placed the chunk.
struct SlateChunks {
  using Record = slzF_chunk_arrays;
  static constexpr PithLZ_Compressor compressor = PithLZ_Compressor_Slate;
  static int32_t phase1(int32_t type, const uint8_t* body, const uint8_t* body_end, uint8_t* out, int64_t n,
                        int64_t window, uint8_t* area, uint8_t* area_end, Record* rec) {
    return slzF_decode_chunk_phase1(type, body, body_end, out, n, window, area, area_end, rec);
  }
  static int32_t phase2(int32_t type, uint8_t* out, int64_t n, int64_t window, uint8_t* out_end, const Record* rec) {
    return slzF_decode_chunk_phase2(type, out, n, window, out_end, rec);
  }
  static const uint8_t* destination(const Record& rec) { return rec.chunk_ptr; }
};

}  // namespace

// Forwards to the shared chunk loop with the Slate bindings.
int64_t slzF_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, int64_t compLen, int64_t window_pos,
                            uint8_t* scratch, int64_t scratch_size, int32_t threadPhase) {
  return slz_quantum::decode_chunks<SlateChunks>(out, out_end, comp, compLen, window_pos, scratch, scratch_size,
                                                 threadPhase);
}
