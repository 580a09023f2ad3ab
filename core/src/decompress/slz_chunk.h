// What the two phases of an LZ chunk hand each other: phase 1 entropy-decodes the chunk's
// arrays and offsets into the scratch and fills the record; phase 2 runs the parse over them.
#pragma once

#include <cstdint>

#include "common/slz_format.h"

// The first bytes of a chunk's scratch area; phase 2 finds everything through it.
struct slz_chunk_record {
  uint8_t* destination;  // phase 2 refuses a record made for another chunk
  uint8_t* scratch_start;
  const int32_t* offsets;  // negative displacements
  int64_t offset_count;
  const uint32_t* excesses;
  int64_t excess_count;
  const uint8_t* packets;
  int64_t packet_count;
  const uint8_t* literals;  // in the scratch, or in the input for a raw array read in place
  int64_t literal_count;
};
static_assert(sizeof(slz_chunk_record) == 80);

// Writes the chunk's bytes from `first` (the chunk start, or 8 bytes on when phase 1 stored the
// first 8) to chunk_end. Matches may reach back to window_start, no further.
bool slz_decode_parse_raw(const slz_chunk_record& rec, uint8_t* first, uint8_t* chunk_start, uint8_t* chunk_end,
                          const uint8_t* window_start);
bool slz_decode_parse_sub(const slz_chunk_record& rec, uint8_t* first, uint8_t* chunk_start, uint8_t* chunk_end,
                          const uint8_t* window_start);

// Phase 1 of one LZ chunk of n raw bytes at `out`, with `window` bytes before it that matches
// may reach. Uses the area [area, area_end) after the record. 1 or -1.
int32_t slz_decode_chunk_phase1(int32_t type, const uint8_t* body, const uint8_t* body_end, uint8_t* out, int64_t n,
                                int64_t window, uint8_t* area, uint8_t* area_end, slz_chunk_record* rec);
// Phase 2 of the same chunk from its record. 1 or -1.
int32_t slz_decode_chunk_phase2(int32_t type, uint8_t* out, int64_t n, int64_t window, const slz_chunk_record* rec);
