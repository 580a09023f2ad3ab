// What the array decoders share among themselves: error reports and the depth-carrying forms of
// the entry points that nested arrays recurse through.
#pragma once

#include <cstdint>

#include "common/pith_runtime.h"
#include "decompress/slz_arrays.h"

// Reports one "PITH ERROR : " text (a literal) through the codec's error convention.
#define SLZ_ARRAY_REPORT(text) PITH_ERROR(text)

// depth counts the arrays that enclose this one; the public entry points start at 0.
intptr_t slz_decode_array_at(int depth, uint8_t** to_ptr, const uint8_t* comp, const uint8_t* comp_end,
                             intptr_t* to_len, intptr_t capacity, bool copy_raw, uint8_t* scratch,
                             uint8_t* scratch_end);
intptr_t slz_decode_array_typed_at(int depth, int type, uint8_t** to_ptr, const uint8_t* comp, const uint8_t* comp_end,
                                   intptr_t* to_len, intptr_t capacity, uint8_t* scratch, uint8_t* scratch_end);
intptr_t slz_decode_multiarray_into_at(int depth, const uint8_t* comp, const uint8_t* comp_end, uint8_t* region_start,
                                       uint8_t* region_end, uint8_t** dst_starts, intptr_t* dst_lens, int num_dsts,
                                       intptr_t* total_len, bool copy, uint8_t* scratch, uint8_t* scratch_end);

// Payload decoders: each answers the payload bytes it used (which the caller requires to be
// comp_len) or -1.
intptr_t slz_decode_huff(const uint8_t* payload, intptr_t comp_len, uint8_t* to, intptr_t raw_len, bool split);

// The Huffman decoder's processor paths, which give the same answers: the split arrays' pass
// counts leading zeros with LZCNT where the feature word marks an AMD Zen processor. The decoder
// takes the widest supported path, chosen once.
enum slz_huff_path : int { slz_huff_path_plain, slz_huff_path_lzcnt };
inline constexpr slz_huff_path kSlzHuffPaths[] = {slz_huff_path_plain, slz_huff_path_lzcnt};
bool slz_huff_path_supported(slz_huff_path path);
intptr_t slz_decode_huff_on(slz_huff_path path, const uint8_t* payload, intptr_t comp_len, uint8_t* to,
                            intptr_t raw_len, bool split);
intptr_t slz_decode_tans(const uint8_t* payload, intptr_t comp_len, uint8_t* to, intptr_t raw_len, uint8_t* scratch,
                         uint8_t* scratch_end);
intptr_t slz_decode_rle(int depth, const uint8_t* payload, intptr_t comp_len, uint8_t* to, intptr_t raw_len,
                        uint8_t* scratch, uint8_t* scratch_end);
intptr_t slz_decode_multiarray(int depth, const uint8_t* payload, intptr_t comp_len, uint8_t* to, intptr_t raw_len,
                               uint8_t* scratch, uint8_t* scratch_end);
