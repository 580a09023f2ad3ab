// The chunk loop that the LZ quanta of the slz family share. A quantum is a run of chunks of up to
// 0x20000 raw bytes, each stored, one entropy-coded array, or an LZ chunk decoded in two phases:
// phase 1 takes the chunk's arrays apart into a record at the start of the chunk's scratch area,
// phase 2 parses from it. A kind (Granite; Slate and Shale; Basalt) supplies only its LZ chunk:
//   Record                                                     what phase 1 leaves for phase 2
//   compressor                                                 whose scratch need an LZ chunk has
//   phase1(type, body, body_end, chunk, n, window, area, area_end, rec)   1 or -1
//   phase2(type, chunk, n, window, out_end, rec)                          1 or -1
//   destination(rec)                                           the chunk a record was made for
//   report_scratch_too_small()    optional: the kind's own text for a scratch short of a chunk's need
// Stored chunks, entropy-only chunks, the scratch areas and the phase split are the loop's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/slz_format.h"
#include "decompress/slz.h"

// An entropy-only chunk: one coded array of exactly n bytes, itself shorter than n. Phase 1
// decodes it into the chunk's output, through the scratch when the output overlaps the input still
// to be read; without phase 1 only its header is measured. Input bytes used, or -1.
int64_t slz_decode_entropy_chunk(const uint8_t* in, const uint8_t* in_end, uint8_t* out, int64_t n, bool phase1,
                                 uint8_t* scratch, uint8_t* scratch_end);

// The cursor rule of phase 1: one array of an LZ chunk's body, decoded at the scratch cursor (at most
// `capacity` bytes, and no more than the scratch holds) or, when raw and not to be copied, left
// where it lies in the input; `begin` and `count` name the bytes either way and the cursor moves on
// by the decoded length. False when the array is refused.
bool slz_decode_chunk_array(const uint8_t*& in, const uint8_t* in_end, uint8_t*& cursor, uint8_t* scratch_end,
                            int64_t capacity, bool copy_raw, const uint8_t*& begin, int64_t& count);

namespace slz_quantum {

constexpr int64_t kMinInputLeft = 4;
constexpr int64_t kPrefetchStride = 64;  // the cache line of the processors the codec is tuned on

// Phase 1 reads an LZ chunk's body at several places at once (each array in turn, the bit region
// from both its ends) and phase 2 reads raw arrays where they lie, each stream too short for the
// processor to learn its pattern before it ends. Asking for every line of the body up front lets
// the misses overlap instead of coming one stream at a time.
inline void prefetch_body(const uint8_t* body, int64_t size) {
  for (int64_t at = 0; at < size; at += kPrefetchStride) __builtin_prefetch(body + at);
}

// Compressed bytes used, or -1.
template <class Kind>
int64_t decode_chunks(uint8_t* out, uint8_t* out_end, const uint8_t* comp, int64_t compLen, int64_t window_before,
                      uint8_t* scratch, int64_t scratch_size, int32_t threadPhase) {
  if (out >= out_end) return 0;
  const uint8_t* in = comp;
  const uint8_t* const in_end = comp + compLen;
  uint8_t* const scratch_end = scratch + scratch_size;
  uint8_t* area = scratch;
  const bool phase1 = slz_runs_phase1(threadPhase);
  const bool phase2 = slz_runs_phase2(threadPhase);

  for (uint8_t* chunk = out; chunk < out_end;) {
    const int64_t n = std::min<int64_t>(out_end - chunk, kSlzChunkLen);
    if (in_end - in < kMinInputLeft) return -1;
    const slz_chunk_header header = slz_read_chunk_header(in);
    if (header.entropy_only) {
      const int64_t used = slz_decode_entropy_chunk(in, in_end, chunk, n, phase1, area, scratch_end);
      if (used < 0) return -1;
      in += used;
      chunk += n;
      continue;
    }

    const int32_t type = header.type;
    const int64_t size = header.size;
    in += kSlzChunkHeaderBytes;
    if (size > in_end - in || size > n) return -1;
    if (size == n) {
      if (type != 0) return -1;
      if (phase1) std::memmove(chunk, in, static_cast<size_t>(n));
    } else {
      if (n < kSlzMinLzChunkLen) {
        PITH_ERROR("PITH ERROR : corruption : chunk_len >= 128\n");
        return -1;
      }
      const int64_t need = slz_decoder_scratch_size(Kind::compressor, n);
      if (area > scratch_end || scratch_end - area < need) {
        if constexpr (requires { Kind::report_scratch_too_small(); })
          Kind::report_scratch_too_small();
        else
          PITH_ERROR("PITH ERROR : decoder scratch too small\n");
        return -1;
      }
      const int64_t window = (chunk - out) + window_before;
      auto* rec = reinterpret_cast<typename Kind::Record*>(area);
      if (phase1) {
        prefetch_body(in, size);
        std::memset(rec, 0, sizeof *rec);
        if (Kind::phase1(type, in, in + size, chunk, n, window, area + sizeof *rec, area + need, rec) < 0) {
          // A later phase-2 call must not take a half-made record for this chunk's.
          std::memset(rec, 0, sizeof *rec);
          return -1;
        }
      }
      if (phase2) {
        if (Kind::destination(*rec) != chunk) return -1;
        if (Kind::phase2(type, chunk, n, window, out_end, rec) < 0) return -1;
      }
      // A later call for the other phase finds each chunk's record in an area of its own.
      if (!(phase1 && phase2)) area += (need + 15) & ~int64_t{15};
    }
    in += size;
    chunk += n;
  }
  return in - comp;
}

}  // namespace slz_quantum
