// Level-4 parse of one chunk: a greedy search over the match table that tries the three repeat
// offsets first, then the table's candidates, and looks one and two bytes ahead before it
// commits to a match. Its output is the set of streams that the chunk writer turns into bytes.
#pragma once

#include <cstdint>

#include "compress/ctmf.h"

struct slz_vtable;
struct slz_encode_state;

// One chunk's parse output; every stream lives in the encode state's parse scratch block.
struct slz_chunk_streams {
  uint8_t* literals;
  uint8_t* literals_end;
  uint8_t* sub_literals;
  uint8_t* sub_literals_end;
  uint8_t* packets;
  uint8_t* packets_end;
  uint8_t* offset_codes;
  uint8_t* offset_codes_end;
  uint32_t* offsets;
  uint32_t* offsets_end;
  uint8_t* excesses;
  uint8_t* excesses_end;
  uint32_t* excesses_u32;
  uint32_t* excesses_u32_end;
  int32_t chunk_len;
  const uint8_t* chunk_start;
  uint32_t sub_offset;
};

// Scratch bytes the streams of an L-byte chunk need, capacities and copy slack included.
int64_t slz_parse_scratch_size(int32_t chunk_len);

void slz_parse_init(slz_chunk_streams* s, slz_encode_state* state, int32_t chunk_len, const uint8_t* chunk_start);

// A match found at one position: its length and offset marker (a repeat index r as -r, a new
// distance as itself).
struct slz_match {
  int32_t length;
  int32_t marker;
};

void slz_sub_literals(uint8_t* dst, const uint8_t* src, int64_t count, uint32_t sub_offset);
// A run before a match, written in whole 16-byte pieces: up to 15 bytes past it are overwritten.
void slz_put_literals(slz_chunk_streams* s, const uint8_t* literal_start, int64_t count);
void slz_put_final_literals(slz_chunk_streams* s, const uint8_t* literal_start);

// Parses the chunk [chunk, chunk + len), of more than 128 bytes, into streams.
void granite_parse_chunk_normal(slz_chunk_streams* streams, slz_vtable* vt, slz_encode_state* state,
                                const uint8_t* window_base, const uint8_t* chunk, int32_t len, int64_t chunk_pos);

// Parses the chunk [chunk, chunk + len) into streams and hands them to the chunk writer; answers
// the writer's length, or len for a chunk too short to parse.
int64_t granite_chunk_normal(slz_vtable* vt, slz_encode_state* state, const uint8_t* window_base, const uint8_t* chunk,
                             int32_t len, uint8_t* out, uint8_t* out_end, int64_t chunk_pos, int32_t* chunk_type,
                             float* cost, const float* time_limits);
