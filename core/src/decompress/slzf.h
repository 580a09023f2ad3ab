// The Slate and Shale decoder: one quantum of a decodeType-10 block. Each chunk is decoded in
// two phases: phase 1 takes the chunk's streams apart into the scratch and describes them in a
// slzF_chunk_arrays record, phase 2 runs the packet parse that writes the output.
#pragma once

#include <cstdint>

// An LZ chunk is parsed in halves of this many raw bytes, each with its own packets and escape
// offsets.
constexpr int64_t kSlzfHalfLen = 0x10000;

struct slzF_chunk_arrays {
  uint8_t* chunk_ptr;
  uint8_t* scratch_start;
  const uint8_t* excesses_ptr;
  const uint8_t* excesses_end;
  const uint8_t* packets_ptr;
  int64_t packets_count;
  int64_t packets_count1;
  const uint8_t* literals_ptr;
  const uint8_t* literals_end;
  // Little-endian 16-bit values, read bytewise: in place they need not be aligned.
  const uint8_t* off16_ptr;
  const uint8_t* off16_end;
  const uint32_t* escape_offsets1;
  const uint32_t* escape_offsets2;
  int64_t escape_count1;
  int64_t escape_count2;
  const uint32_t* escape_offset_ptr;
  const uint32_t* escape_offset_end;
  const uint8_t* packets_end;
};

// Compressed bytes used (compLen for a valid quantum) or -1. window_pos is how far out lies
// into its window. threadPhase 1, 2 or 3 (both).
int64_t slzF_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, int64_t compLen, int64_t window_pos,
                            uint8_t* scratch, int64_t scratch_size, int32_t threadPhase);

// 1 or -1. comp..comp_end is the LZ payload of a chunk of n output bytes at out.
int32_t slzF_decode_chunk_phase1(int32_t type, const uint8_t* comp, const uint8_t* comp_end, uint8_t* out, int64_t n,
                                 int64_t window_pos, uint8_t* scratch, uint8_t* scratch_end, slzF_chunk_arrays* rec);

// 1 or -1. No write passes quantum_end.
int32_t slzF_decode_chunk_phase2(int32_t type, uint8_t* out, int64_t n, int64_t window_pos, uint8_t* quantum_end,
                                 const slzF_chunk_arrays* rec);

// Reads count escape offsets, none above max_offset; answers the bytes read or -1.
int64_t slzF_decode_off24(const uint8_t* comp, const uint8_t* comp_end, uint32_t* dest, int64_t count,
                          int64_t max_offset);
