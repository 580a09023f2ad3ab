// The Huffman array encoder (types 2 and 4 of the array format).
#pragma once

#include <cstdint>

#include "compress/slz_arrays_encode.h"

// The payload of a Huffman array of one symbol: the sparse code-length list that names it alone.
inline constexpr int64_t kSlzSingleSymbolHuffPayload = 3;
inline void slz_write_single_symbol_huff(uint8_t* out, uint8_t symbol) {
  out[0] = 0x00;
  out[1] = static_cast<uint8_t>(0x40 | (symbol >> 2));
  out[2] = static_cast<uint8_t>(symbol << 6);
}

// Writes the payload of a Huffman array (one section, or two halves when *type_out is 4) at out
// when its cost, payload + 5 header bytes + lambda x decode time, beats *cost. Answers the
// payload bytes, or -1 with nothing written and *cost unchanged.
int64_t slz_encode_huff(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, const ptHistogram& histogram,
                        float lambda, const slz_decode_cost_model* model, float* cost, float time_limit, int* type_out,
                        uint32_t entropy_flags, ptArenaAllocator* arena);
