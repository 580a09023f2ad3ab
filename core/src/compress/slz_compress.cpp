/*
 * Sets up the encoder's vtable inside an arena scope. With a null input it answers the scratch
 * size that setup implies; otherwise it answers the bytes slz_compress_vtable writes.
 */
#include "compress/slz_compress.h"

#include "compress/slz_vtable.h"

int64_t granite_compress(int32_t compressor, const uint8_t* input, uint8_t* out, int64_t len, int32_t level,
                         const PithLZ_CompressSettings* settings, const uint8_t* dict_start, ptArenaAllocator* arena) {
  ptArenaScope scope(arena);
  slz_vtable vt;
  granite_setup_vtable(&vt, compressor, len, level, settings, dict_start, input, arena);
  if (input == nullptr) return slz_vtable_scratch_size(&vt, len);
  return slz_compress_vtable(&vt, input, out, len, dict_start, arena);
}
