// The compress entry point's parts: settings defaults and validation, the store path and the
// dispatch to the encoder of each compressor.
#pragma once

#include <cstdint>

#include "pithlz.h"

struct ptArenaAllocator;

PithLZ_CompressSettings PithLZ_CompressSettings_Default();
void PithLZ_CompressSettings_Validate(PithLZ_CompressSettings* settings);

void* PithLZ_MallocScratch(int64_t size);

// The stored form: one memcpy block per 0x40000 bytes; answers the bytes written.
int64_t PithLZ_Compress_None(PithLZ_Compressor compressor, const uint8_t* raw, int64_t raw_len, uint8_t* comp,
                             const uint8_t* dict_start, const PithLZ_CompressSettings* settings);

// Compressed length, or with a null input the scratch bytes the encoder needs.
int64_t PithLZ_Compress_Dispatch(PithLZ_Compressor compressor, const uint8_t* raw, int64_t raw_len, uint8_t* comp,
                                 int32_t level, const PithLZ_CompressSettings* settings, const uint8_t* dict_start,
                                 ptArenaAllocator* arena);
