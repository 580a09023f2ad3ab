// The multi-array encoder (type 5 of the array format, concatenation form): the array is cut into
// consecutive segments whose statistics differ, each coded on its own.
#pragma once

#include <cstdint>

#include "compress/slz_arrays_encode.h"

// Writes the payload at out when its cost (payload + 5 header bytes + the segments' decode
// times) is below `bar`; answers the payload bytes and sets *cost_out. Otherwise -1, nothing
// written. `cost_floor` is slz_array_cost_floor of src when the caller has it: cuts that it shows
// cannot beat the bar are dropped before their parts are coded. `segment_histograms`, when given,
// holds what slz_multiarray_count_segments counted for src, and is used up.
int64_t slz_encode_multiarray(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                              const ptHistogram& histogram, ptArenaAllocator* arena, int level, uint32_t entropy_flags,
                              float lambda, const slz_decode_cost_model* model, float bar, float* cost_out,
                              double cost_floor = kSlzNoFloor, uint32_t (*segment_histograms)[256] = nullptr);

// How many segments the cuts of a multi-array of len bytes start from (0: it is cut in two
// without them), and their histograms, which sum to the array's.
int slz_multiarray_first_segments(int64_t len, int level);
void slz_multiarray_count_segments(const uint8_t* src, int64_t len, int level, uint32_t (*histograms)[256]);
// The histogram of src, counted as the sum of those segments' histograms, which it leaves for a
// multi-array trial to start from.
void slz_multiarray_count_by_segments(const uint8_t* src, int64_t len, int level, uint32_t (*segment_histograms)[256],
                                      uint32_t* counts);

// The most parts a multi-array of len bytes is cut into at this level (1: none is tried).
int slz_multiarray_max_parts(int64_t len, int level);

// The estimated cost of coding n bytes with this histogram as one Huffman array.
float slz_multiarray_segment_cost(const uint32_t* histogram, int64_t n, float lambda,
                                  const slz_decode_cost_model* model);

// The change in 1/256 bit of moving k bytes from one segment to another (negative: cheaper).
int32_t slz_multiarray_move_delta(const uint8_t* block, int k, const uint32_t* histogram_to, uint32_t total_to,
                                  const uint32_t* histogram_from, uint32_t total_from);
