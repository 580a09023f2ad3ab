// tANS arrays (type 1).
#include "slz_arrays_internal.h"

intptr_t slz_decode_tans(const uint8_t*, intptr_t, uint8_t*, intptr_t, uint8_t*, uint8_t*) {
  return -1;
}
