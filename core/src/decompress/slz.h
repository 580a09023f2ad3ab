// The Granite chunk decoder: one quantum of a decodeType-6 block into its raw bytes.
#pragma once

#include <cstdint>

#include "pithlz.h"

// threadPhase 1 runs phase 1 (entropy decoding, stored copies, fills), 2 runs phase 2 (the
// parse, whole matches), 3 both.
inline bool slz_runs_phase1(int32_t threadPhase) { return (threadPhase & 1) != 0; }
inline bool slz_runs_phase2(int32_t threadPhase) { return (threadPhase & 2) != 0; }

// Input bytes used (compLen for a valid quantum) or -1. Matches may reach `window_before` bytes
// back from `out`, no further. threadPhase 1, 2 or 3 (both).
int64_t slz_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, int64_t compLen, int64_t window_before,
                           uint8_t* scratch, int64_t scratch_size, int32_t threadPhase);

// Same result as copying `length` bytes one by one from `offset` bytes back, so an offset
// below the length repeats the pattern.
void copy_match_overlapped(uint8_t* dest, int64_t offset, int64_t length);
