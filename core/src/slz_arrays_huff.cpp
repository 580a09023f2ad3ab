// Huffman arrays (types 2 and 4).
#include "slz_arrays_internal.h"

intptr_t slz_decode_huff(const uint8_t*, intptr_t, uint8_t*, intptr_t, bool) {
  return -1;
}
