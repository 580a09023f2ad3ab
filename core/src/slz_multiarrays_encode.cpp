/*
 * Multi-array encoder entry point: each call returns -1, reading and writing none of its
 * arguments.
 */
#include "slz_multiarrays_encode.h"

int64_t slz_encode_multiarray(uint8_t*, uint8_t*, const uint8_t*, int64_t, const ptHistogram&, ptArenaAllocator*, int,
                              uint32_t, float, const slz_decode_cost_model*, float, float*) {
    return -1;
}
