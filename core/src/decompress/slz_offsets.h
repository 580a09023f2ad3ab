// Match offsets and long lengths of one LZ chunk, read from the bit region at the chunk's end.
#pragma once

#include <cstdint>

// Decodes the offsets (as negative displacements) and the excess values of one chunk. Every
// offset lies in [8, max_offset]. Answers 1, or -1 on any fault.
int32_t slz_get_offsets_excesses(const uint8_t* region, const uint8_t* chunk_end, const uint8_t* offset_codes,
                                 const uint8_t* low_parts, int64_t offset_count, int32_t mode,
                                 const uint8_t* excess_bytes, int64_t excess_count, int32_t* offsets_out,
                                 uint32_t* excess_out, int64_t max_offset, int32_t excess_flag, int64_t h);
