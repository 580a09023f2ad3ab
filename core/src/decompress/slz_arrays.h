// Entropy-coded arrays: the unit in which every chunk kind stores its byte sequences. A header
// names the coding, the decoded length and the stored length; the payload follows. The chunk
// decoders read arrays only through the functions below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/slz_array_format.h"

// Nested arrays (RLE literals, multi-array members) are decoded recursively. No encoder needs
// more than a handful of levels; the cap keeps a hostile stream from exhausting the stack.
constexpr int SLZ_ARRAY_MAX_DEPTH = 16;

// One parsed array header.
struct slz_array_header {
  int type;           // slz_array_type
  int header_len;     // 2 (compact raw), 3 (raw or compact coded) or 5 (coded)
  intptr_t raw_len;   // decoded length
  intptr_t comp_len;  // payload bytes after the header; equals raw_len for a raw array
};

// Measures the array at comp without decoding it: answers its total length (header and payload)
// and stores its decoded length in *raw_len, or answers -1.
intptr_t slz_read_array_header(const uint8_t* comp, const uint8_t* comp_end, intptr_t* raw_len, intptr_t capacity);

// Decodes the array at comp. *to_ptr names where decoded bytes go; a raw array without copy_raw is
// not copied: *to_ptr is pointed at its bytes inside the input instead (which the caller must then
// only read), and at null for the all-zero empty header. The sub-decoders take working memory from
// scratch..scratch_end. Answers the bytes of the array, storing the decoded length in *to_len, or -1.
intptr_t slz_decode_array(uint8_t** to_ptr, const uint8_t* comp, const uint8_t* comp_end, intptr_t* to_len,
                          intptr_t capacity, bool copy_raw, uint8_t* scratch, uint8_t* scratch_end);

// The same for a coded header whose type (1 to 5) the caller has already read from byte 0. When
// *to_ptr equals scratch, the decoded bytes occupy the start of the scratch.
intptr_t slz_decode_array_typed(int type, uint8_t** to_ptr, const uint8_t* comp, const uint8_t* comp_end,
                                intptr_t* to_len, intptr_t capacity, uint8_t* scratch, uint8_t* scratch_end);

// Decodes the interval form of a multi-array at comp into num_dsts destination arrays laid out one
// after another from region_start (at most region_end). Fills dst_starts[k] and dst_lens[k], stores
// the summed length of the entropy arrays in *total_len, and answers the bytes of the multi-array,
// or -1. In the identity form, copy makes raw entropy arrays be copied into the region; without it
// their destination start points at their bytes in the input. When region_start equals scratch, the
// scratch is split between the region and the working memory.
intptr_t slz_decode_multiarray_into(const uint8_t* comp, const uint8_t* comp_end, uint8_t* region_start,
                                    uint8_t* region_end, uint8_t** dst_starts, intptr_t* dst_lens, int num_dsts,
                                    intptr_t* total_len, bool copy, uint8_t* scratch, uint8_t* scratch_end);
