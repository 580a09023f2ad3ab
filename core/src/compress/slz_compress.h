// The Granite encoder behind the compress entry point.
#pragma once

#include <cstdint>

struct PithLZ_CompressSettings;
struct ptArenaAllocator;

// Compresses len bytes into out and answers the bytes written; with a null input answers the
// scratch bytes such a call needs instead. The arena must be given.
int64_t granite_compress(int32_t compressor, const uint8_t* input, uint8_t* out, int64_t len, int32_t level,
                         const PithLZ_CompressSettings* settings, const uint8_t* dict_start, ptArenaAllocator* arena);
