// Multi-arrays (type 5).
#include "slz_arrays_internal.h"

// Each call returns -1, whatever its int, buffers and lengths.
intptr_t slz_decode_multiarray(int, const uint8_t*, intptr_t, uint8_t*, intptr_t, uint8_t*, uint8_t*) {
  return -1;
}

intptr_t slz_decode_multiarray_into_at(int, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t**,
                                       intptr_t*, int, intptr_t*, bool, uint8_t*, uint8_t*) {
  return -1;
}

// Same call as slz_decode_multiarray_into_at with its leading int fixed at 0; every other argument
// is passed through in the same order.
intptr_t slz_decode_multiarray_into(const uint8_t* comp, const uint8_t* comp_end, uint8_t* region_start,
                                    uint8_t* region_end, uint8_t** dst_starts, intptr_t* dst_lens, int num_dsts,
                                    intptr_t* total_len, bool copy, uint8_t* scratch, uint8_t* scratch_end) {
  // Nothing is checked here, so null pointers or a zero count reach the _at form exactly as given,
  // and its result is returned unchanged.
  return slz_decode_multiarray_into_at(0, comp, comp_end, region_start, region_end, dst_starts, dst_lens, num_dsts,
                                       total_len, copy, scratch, scratch_end);
}
