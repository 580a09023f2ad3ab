// The Pebble decoder: one quantum of a decodeType-2 block, a byte-oriented LZ stream of
// literal runs and matches with no entropy coding.
#pragma once

#include <cstdint>

// Compressed bytes consumed (from comp, possibly past the quantum's own bytes, never past
// comp_end) or -1. Matches reach back no further than window_start. The sliding-window form
// is not decoded: it answers -1 without writing.
int64_t Pebble_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, const uint8_t* comp_end,
                              bool sliding_window, const uint8_t* window_start);
