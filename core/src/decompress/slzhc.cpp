// Basalt LZ chunks, phase 1: the arrays of one chunk taken apart into its data scratch, which fills
// from both ends. The coded offset and excess arrays go to the top end, downward; the 32-bit
// offsets and excess values, then the literal and packet arrays (always copied) go to the bottom
// end, upward; the array decoders work in the space between the two. The quantum decoder is the
// chunk loop the slz family shares.
#include "decompress/slzhc.h"

#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_format.h"
#include "decompress/slz_arrays.h"
#include "decompress/slz_chunk_loop.h"
#include "decompress/slz_offsets.h"

namespace {

constexpr int64_t kMinPayload = 13;
// A packet byte of 0x80 or more opens the eight-array form: its low bits give the base-2
// logarithm of the array count, which must be 3.
constexpr uint8_t kPacketArraysMark = 0x80;
constexpr int kPacketArraysLog2 = 3;
constexpr int64_t kValueAlign = 16;

// One of the arrays that go to the top end: the top moves down by its length, raw or not, and a
// coded one is decoded there (a raw one stays in the payload and is read where it lies). With
// `measured`, the length comes from the array's header, at most `count`; otherwise the array
// must hold exactly `count` bytes.
bool take_top_array(const uint8_t*& p, const uint8_t* end, uint8_t* bottom, uint8_t*& top, bool measured,
                    int64_t& count, const uint8_t*& bytes) {
  if (measured) {
    intptr_t len = 0;
    if (slz_read_array_header(p, end, &len, count) < 0) return false;
    count = len;
  }
  if (top - bottom < count) return false;
  top -= count;
  uint8_t* dest = top;
  intptr_t len = 0;
  const intptr_t used = slz_decode_array(&dest, p, end, &len, count, false, bottom, top);
  if (used < 0 || len != count) return false;
  p += used;
  bytes = dest != nullptr ? dest : top;  // the empty array at the payload's very end names no bytes
  return true;
}

// A multi-array dealt out to `count` arrays laid one after another from `bottom`, which moves past
// them; the array decoders take the rest up to `top` for themselves. Answers false unless the
// arrays hold at most `limit` bytes together.
bool take_bottom_multiarray(const uint8_t*& p, const uint8_t* end, uint8_t*& bottom, uint8_t* top, int count,
                            int64_t limit, const uint8_t** starts, const uint8_t** ends, int64_t& total) {
  uint8_t* dst[kSlzhcMaxLiteralArrays];
  intptr_t lens[kSlzhcMaxLiteralArrays];
  intptr_t sum = 0;
  // Region and scratch are one: the multi-array decoder splits it between its destinations and
  // its own entropy, index and length arrays.
  const intptr_t used = slz_decode_multiarray_into(p, end, bottom, top, dst, lens, count, &sum, true, bottom, top);
  if (used < 0 || sum > limit) return false;
  p += used;
  uint8_t* at = bottom;
  for (int k = 0; k < count; ++k) {
    starts[k] = dst[k] != nullptr ? dst[k] : at;
    ends[k] = starts[k] + lens[k];
    at += lens[k];
  }
  bottom += sum;
  total = sum;
  return true;
}

}  // namespace

int32_t slzHC_decode_chunk_phase1(int32_t type, const uint8_t* comp, const uint8_t* comp_end, uint8_t* out, int64_t n,
                                  int64_t window_pos, uint8_t* scratch, uint8_t* scratch_end, slzHC_chunk_arrays* rec) {
  if (type < 0 || type >= kSlzhcChunkTypes) return -1;
  rec->chunk_ptr = out;
  if (comp_end - comp < kMinPayload) return -1;
  const uint8_t* p = comp;
  if (window_pos == 0) {
    std::memmove(out, p, kSlzFirstBytes);
    p += kSlzFirstBytes;
  }
  uint8_t* top = scratch_end;

  int32_t mode = 0;
  if (*p >= kSlzOptionalByteMark) mode = *p++ - kSlzOffsetModeBias;
  int64_t offsets_count = n / 3;
  const uint8_t* codes = nullptr;
  if (!take_top_array(p, comp_end, scratch, top, true, offsets_count, codes)) return -1;
  const uint8_t* lows = nullptr;
  if (mode > 1) {
    int64_t lows_count = offsets_count;
    if (!take_top_array(p, comp_end, scratch, top, false, lows_count, lows)) return -1;
  }
  int64_t excesses_count = n / 5;
  const uint8_t* excess_bytes = nullptr;
  if (!take_top_array(p, comp_end, scratch, top, true, excesses_count, excess_bytes)) return -1;

  auto* offsets = reinterpret_cast<int32_t*>(pt_align_up(scratch, kValueAlign));
  auto* excesses =
      reinterpret_cast<uint32_t*>(pt_align_up(reinterpret_cast<uint8_t*>(offsets + offsets_count), kValueAlign));
  uint8_t* bottom = reinterpret_cast<uint8_t*>(excesses + excesses_count);
  // Past the top end the bottom part is beyond its bound of 2 n too: refused before anything is
  // decoded over the top arrays.
  if (bottom > top) {
    PITH_ERROR("PITH ERROR : corruption : ptPtrDiff( scratch_ptr - scratch_space ) <= 2*chunk_len\n");
    return -1;
  }

  const int literal_arrays = slzhc_literal_arrays(type);
  if (literal_arrays == 1) {
    int64_t count = 0;
    if (!slz_decode_chunk_array(p, comp_end, bottom, top, n, true, rec->literals_ptrs[0], count)) return -1;
    rec->literals_ends[0] = rec->literals_ptrs[0] + count;
  } else {
    int64_t total = 0;
    if (!take_bottom_multiarray(p, comp_end, bottom, top, literal_arrays, n, rec->literals_ptrs, rec->literals_ends,
                                total))
      return -1;
  }

  if (p >= comp_end) {
    PITH_ERROR("PITH ERROR : corruption : comp_ptr < chunk_comp_end\n");
    return -1;
  }
  if (*p >= kPacketArraysMark) {
    if ((*p++ & 0x7F) != kPacketArraysLog2) {
      PITH_ERROR("PITH ERROR : corruption : num_packets_arrays == (1<<3)\n");
      return -1;
    }
    if (!take_bottom_multiarray(p, comp_end, bottom, top, kSlzhcPacketArrays, n / 2, rec->packets_ptrs,
                                rec->packets_ends, rec->packets_count))
      return -1;
    rec->packets_ptr = nullptr;
  } else {
    if (!slz_decode_chunk_array(p, comp_end, bottom, top, n / 2, true, rec->packets_ptr, rec->packets_count)) return -1;
    rec->packets_ptrs[0] = rec->packets_ptr;
    rec->packets_ends[0] = rec->packets_ptr + rec->packets_count;
  }

  if (bottom - scratch > 2 * n) {
    PITH_ERROR("PITH ERROR : corruption : ptPtrDiff( scratch_ptr - scratch_space ) <= 2*chunk_len\n");
    return -1;
  }
  if (slz_get_offsets_excesses(p, comp_end, codes, lows, offsets_count, mode, excess_bytes, excesses_count, offsets,
                               excesses, window_pos + n, 0, 0) < 0) {
    PITH_ERROR("PITH ERROR : slz_get_offsets_excesses failed\n");
    return -1;
  }
  rec->offsets_ptr = offsets;
  rec->offsets_count = offsets_count;
  rec->excesses_ptr = excesses;
  rec->excesses_count = excesses_count;
  return 1;
}

namespace {

struct BasaltChunks {
  using Record = slzHC_chunk_arrays;
  static constexpr PithLZ_Compressor compressor = PithLZ_Compressor_Basalt;
  static void report_scratch_too_small() { PITH_ERROR("PITH ERROR : Basalt decoder scratch too small\n"); }
  static int32_t phase1(int32_t type, const uint8_t* body, const uint8_t* body_end, uint8_t* out, int64_t n,
                        int64_t window, uint8_t* area, uint8_t* area_end, Record* rec) {
    return slzHC_decode_chunk_phase1(type, body, body_end, out, n, window, area, area_end, rec);
  }
  // The parse stays inside its chunk, so the quantum's end is not needed.
  static int32_t phase2(int32_t type, uint8_t* out, int64_t n, int64_t window, uint8_t*, const Record* rec) {
    return slzHC_decode_chunk_phase2(type, out, n, window, rec);
  }
  static const uint8_t* destination(const Record& rec) { return rec.chunk_ptr; }
};

}  // namespace

int64_t slzHC_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, int64_t compLen, int64_t window_pos,
                             uint8_t* scratch, int64_t scratch_size, int32_t threadPhase) {
  return slz_quantum::decode_chunks<BasaltChunks>(out, out_end, comp, compLen, window_pos, scratch, scratch_size,
                                                  threadPhase);
}
