// The Granite chunk decoder: one quantum of a decodeType-6 block into its raw bytes.
#pragma once

#include <cstdint>

#include "pithlz.h"

// Largest chunk of a quantum.
constexpr int64_t kSlzChunkLen = 0x20000;
// Fixed part of one chunk's decoder scratch; the rest grows with the chunk's length.
constexpr int64_t kSlzScratchFixed = 0xD020;

// threadPhase 1 runs phase 1 (entropy decoding, stored copies, fills), 2 runs phase 2 (the
// parse, whole matches), 3 both.
inline bool slz_runs_phase1(int32_t threadPhase) { return (threadPhase & 1) != 0; }
inline bool slz_runs_phase2(int32_t threadPhase) { return (threadPhase & 2) != 0; }

// Scratch one LZ chunk of n raw bytes needs (n outside 1..0x1FFFF counts as 0x20000).
int64_t slz_decoder_scratch_size(PithLZ_Compressor compressor, int64_t n);

// Input bytes used (compLen for a valid quantum) or -1. Matches may reach `window_before` bytes
// back from `out`, no further. threadPhase 1, 2 or 3 (both).
int64_t slz_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, int64_t compLen,
                           const uint8_t* comp_end, int64_t window_before, uint8_t* scratch, int64_t scratch_size,
                           int32_t threadPhase);

// Same result as copying `length` bytes one by one from `offset` bytes back, so an offset
// below the length repeats the pattern.
void copy_match_overlapped(uint8_t* dest, int64_t offset, int64_t length);
