// The Granite quantum decoder: a quantum is a run of chunks of up to 0x20000 raw bytes, each
// stored, one entropy-coded array, or an LZ chunk decoded in two phases over the scratch.
#include "decompress/slz.h"

#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_format.h"
#include "decompress/slz_arrays.h"
#include "decompress/slz_chunk.h"
#include "decompress/slz_chunk_loop.h"
#include "decompress/slz_offsets.h"

namespace {

// Bodies shorter than this are rejected before any field is read, right after the record's
// destination and scratch start are set.
constexpr int64_t kMinLzBodyBytes = 13;
constexpr int64_t kMinOffsetArraysBytes = 3;
// At least this many bytes must stay free past the excess array, and phase 1 zeroes them before
// the offsets are decoded.
constexpr int64_t kExcessSpareBytes = 64;

}  // namespace

void copy_match_overlapped(uint8_t* dest, int64_t offset, int64_t length) {
  // After the first offset bytes the output repeats itself, so each further copy can take
  // twice as much from the output's own start without overlapping.
  int64_t done = offset < length ? offset : length;
  std::memcpy(dest, dest - offset, static_cast<size_t>(done));
  // Worked case: offset 3 and length 10 copy 3 bytes from behind, then 3 bytes from dest (done 6),
  // then 4 (done 10), so each pass may double the piece size.
  while (done < length) {
    const int64_t piece = done < length - done ? done : length - done;
    std::memcpy(dest + done, dest, static_cast<size_t>(piece));
    done += piece;
  }
}

int32_t slz_decode_chunk_phase1(int32_t type, const uint8_t* body, const uint8_t* body_end, uint8_t* out, int64_t n,
                                int64_t window, uint8_t* area, uint8_t* area_end, slz_chunk_record* rec) {
  if (type != kSlzChunkSub && type != kSlzChunkRaw) return -1;
  // Raw arrays are read where they lie unless the output will overwrite them first.
  const bool overlap = out <= body_end && out + n >= body;
  rec->destination = out;
  rec->scratch_start = area;
  // The destination and scratch start are stored before this check, so they are set in the record
  // even when the body is rejected.
  if (body_end - body < kMinLzBodyBytes) return -1;

  const uint8_t* p = body;
  // With no window this chunk has no history, so its first kSlzFirstBytes bytes are stored as they
  // are; phase 2 starts its parse after them. memmove is used because the body may overlap out.
  if (window == 0) {
    std::memmove(out, p, kSlzFirstBytes);
    p += kSlzFirstBytes;
  }

  int32_t excess_flag = 0;
  int64_t h = 0;
  // The excess byte is optional and present only when it carries kSlzOptionalByteMark. With the
  // two-byte flag, a following byte adds 32 per unit: masked bits 5 and next byte 3 give h = 5 +
  // 96 = 101.
  if (p < body_end && (*p & kSlzOptionalByteMark) != 0) {
    excess_flag = *p++;
    if ((excess_flag & kSlzExcessFlagReserved) != 0) {
      PITH_ERROR("PITH ERROR : corruption : excess reserved flag bit nonzero\n");
      return -1;
    }
    h = excess_flag & kSlzExcessFlagLengthMask;
    if ((excess_flag & kSlzExcessFlagTwoBytes) != 0) {
      if (p >= body_end) {
        PITH_ERROR("PITH ERROR : corruption : truncated excess byte count\n");
        return -1;
      }
      h += 32 * static_cast<int64_t>(*p++);
    }
  }

  // Each array decoded below may advance cursor through the scratch, so the later arrays and the
  // offset tables land after the earlier ones.
  uint8_t* cursor = area;
  const uint8_t *literals, *packets, *codes, *lows = nullptr, *excess_bytes;
  int64_t literal_count, packet_count, offset_count, excess_count;
  if (!slz_decode_chunk_array(p, body_end, cursor, area_end, n, overlap, literals, literal_count)) return -1;
  if (!slz_decode_chunk_array(p, body_end, cursor, area_end, n, overlap, packets, packet_count)) return -1;

  if (body_end - p < kMinOffsetArraysBytes) return -1;
  int32_t mode = 0;
  // A leading byte at or above the mark selects the offset mode minus the bias; otherwise the mode
  // is 0 and the byte belongs to the codes array.
  if (*p >= kSlzOptionalByteMark) mode = *p++ - kSlzOffsetModeBias;
  // There is at most one offset code per packet, so packet_count bounds the codes array.
  if (!slz_decode_chunk_array(p, body_end, cursor, area_end, packet_count, false, codes, offset_count)) return -1;
  // Modes above 1 carry a second array of low parts, which must have exactly as many entries as
  // the codes.
  if (mode > 1) {
    int64_t low_count;
    if (!slz_decode_chunk_array(p, body_end, cursor, area_end, offset_count, false, lows, low_count)) return -1;
    if (low_count != offset_count) {
      PITH_ERROR("PITH ERROR : corruption : offsets_count == offsets_count_2\n");
      return -1;
    }
  }
  if (!slz_decode_chunk_array(p, body_end, cursor, area_end, n / 4, false, excess_bytes, excess_count)) return -1;

  // Offsets and excesses are 32-bit tables, each starting on a 16-byte boundary. If cursor is
  // area+37 and offset_count is 5, offsets start at area+48 and excesses at area+80.
  uint8_t* offsets_at = pt_align_up(cursor, 16);
  uint8_t* excess_at = pt_align_up(offsets_at + 4 * offset_count, 16);
  uint8_t* spare = excess_at + 4 * excess_count;
  if (spare > area_end || area_end - spare < kExcessSpareBytes) {
    PITH_ERROR("PITH ERROR : slz scratch overflow\n");
    return -1;
  }
  std::memset(spare, 0, kExcessSpareBytes);
  auto* offsets = reinterpret_cast<int32_t*>(offsets_at);
  auto* excesses = reinterpret_cast<uint32_t*>(excess_at);
  // Offsets may reach back at most n + window bytes, that is, to the window's start.
  if (slz_get_offsets_excesses(p, body_end, codes, lows, offset_count, mode, excess_bytes, excess_count, offsets,
                               excesses, n + window, excess_flag, h) < 0)
    return -1;

  // The record is filled only on success; phase 2 reads nothing but these fields.
  rec->offsets = offsets;
  rec->offset_count = offset_count;
  rec->excesses = excesses;
  rec->excess_count = excess_count;
  rec->packets = packets;
  rec->packet_count = packet_count;
  rec->literals = literals;
  rec->literal_count = literal_count;
  return 1;
}

int32_t slz_decode_chunk_phase2(int32_t type, uint8_t* out, int64_t n, int64_t window, const slz_chunk_record* rec) {
  if (type != kSlzChunkSub && type != kSlzChunkRaw) return -1;
  // When phase 1 copied the stored leading bytes, the parse starts after them. Matches may still
  // reach window bytes before out.
  uint8_t* first = window == 0 ? out + kSlzFirstBytes : out;
  const uint8_t* window_start = out - window;
  const bool ok = type == kSlzChunkRaw ? slz_decode_parse_raw(*rec, first, out, out + n, window_start)
                                       : slz_decode_parse_sub(*rec, first, out, out + n, window_start);
  return ok ? 1 : -1;
}

namespace {

// Adapts the two phases to slz_quantum::decode_chunks: Record and destination let it keep phase-1
// results per chunk and hand them to phase 2.
struct GraniteChunks {
  using Record = slz_chunk_record;
  static constexpr PithLZ_Compressor compressor = PithLZ_Compressor_Granite;
  static int32_t phase1(int32_t type, const uint8_t* body, const uint8_t* body_end, uint8_t* out, int64_t n,
                        int64_t window, uint8_t* area, uint8_t* area_end, Record* rec) {
    return slz_decode_chunk_phase1(type, body, body_end, out, n, window, area, area_end, rec);
  }
  // The parse stays inside its chunk, so the quantum's end is not needed.
  static int32_t phase2(int32_t type, uint8_t* out, int64_t n, int64_t window, uint8_t*, const Record* rec) {
    return slz_decode_chunk_phase2(type, out, n, window, rec);
  }
  static const uint8_t* destination(const Record& rec) { return rec.destination; }
};

}  // namespace

int64_t slz_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, int64_t compLen, int64_t window_before,
                           uint8_t* scratch, int64_t scratch_size, int32_t threadPhase) {
  return slz_quantum::decode_chunks<GraniteChunks>(out, out_end, comp, compLen, window_before, scratch, scratch_size,
                                                   threadPhase);
}
