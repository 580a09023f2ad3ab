// The RLE array encoder (type 3 of the array format).
#pragma once

#include <cstdint>

#include "compress/slz_arrays_encode.h"

// Writes an RLE payload into [out, out_end), which it also uses as its working room, when its
// cost (payload + 5 header bytes + lambda x decode time) beats *cost; answers the payload bytes.
// Gives up with len + 1 (more than any room it is given) and *cost unchanged.
int64_t slz_encode_rle(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, float lambda,
                       const slz_decode_cost_model* model, float* cost, ptArenaAllocator* arena,
                       uint32_t entropy_flags);
