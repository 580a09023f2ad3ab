// The Basalt decoder: one quantum of a decodeType-12 block. Its chunks have Granite's chunk
// header and forms; inside an LZ chunk, phase 1 takes the arrays apart into the chunk's scratch
// (filled from both ends) and describes them in a slzHC_chunk_arrays record, and phase 2 runs the
// packet parse of the chunk's literal mode and packet form.
#pragma once

#include <cstdint>

// The literal mode of an LZ chunk: how many literal arrays it carries and how a literal becomes
// an output byte ("sub" modes add the byte one recent offset back).
enum : int32_t {
  kSlzhcSub = 0,      // one array
  kSlzhcRaw = 1,      // one array, the bytes themselves
  kSlzhcLamsub = 2,   // the first literal of every run from the second array
  kSlzhcSuband3 = 3,  // four arrays, by the output position within the chunk modulo 4
  kSlzhcO1 = 4,       // sixteen arrays, by the top four bits of the byte before; not added
  kSlzhcSubandf = 5,  // sixteen arrays, by the output position modulo 16
};
constexpr int32_t kSlzhcChunkTypes = 6;
constexpr int kSlzhcMaxLiteralArrays = 16;
// The packets come in one array, or in eight chosen by the output position modulo 8.
constexpr int kSlzhcPacketArrays = 8;

constexpr int slzhc_literal_arrays(int32_t type) {
  constexpr int kCounts[kSlzhcChunkTypes] = {1, 1, 2, 4, 16, 16};
  return kCounts[type];
}

struct slzHC_chunk_arrays {
  uint8_t* chunk_ptr;          // the chunk this record was made for; phase 2 refuses any other
  const int32_t* offsets_ptr;  // the new offsets as negative displacements
  int64_t offsets_count;
  const uint32_t* excesses_ptr;  // literal runs take them from the front, matches from the back
  int64_t excesses_count;
  const uint8_t* literals_ptrs[kSlzhcMaxLiteralArrays];
  const uint8_t* packets_ptrs[kSlzhcPacketArrays];  // the eight-array form
  const uint8_t* packets_ptr;                       // the single array, or null in the eight-array form
  int64_t packets_count;                            // all eight arrays together in that form
  // Where each literal and packet array ends, so that phase 2 can refuse a chunk whose packets ask
  // for more bytes of an array than phase 1 decoded into it.
  const uint8_t* literals_ends[kSlzhcMaxLiteralArrays];
  const uint8_t* packets_ends[kSlzhcPacketArrays];
};

// Compressed bytes used (compLen for a valid quantum) or -1. window_pos is how far out lies into
// its window. threadPhase 1, 2 or 3 (both).
int64_t slzHC_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, int64_t compLen, int64_t window_pos,
                             uint8_t* scratch, int64_t scratch_size, int32_t threadPhase);

// 1 or -1. comp..comp_end is the LZ payload of a chunk of n output bytes at out; the data scratch
// is scratch..scratch_end.
int32_t slzHC_decode_chunk_phase1(int32_t type, const uint8_t* comp, const uint8_t* comp_end, uint8_t* out, int64_t n,
                                  int64_t window_pos, uint8_t* scratch, uint8_t* scratch_end, slzHC_chunk_arrays* rec);

// 1 or -1. Writes only out..out + n. The parse checks its literal and packet cursors once, at the
// chunk's end, so n + 8 bytes from the start of each literal and packet array must be readable,
// as phase 1's data scratch guarantees.
int32_t slzHC_decode_chunk_phase2(int32_t type, uint8_t* out, int64_t n, int64_t window_pos,
                                  const slzHC_chunk_arrays* rec);
