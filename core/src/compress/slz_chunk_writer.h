// Turns one parsed chunk into the body of an LZ chunk: the stream's first bytes, the literal,
// packet, offset-code and excess arrays, and the bit region of offset extra bits and large
// excesses. It also chooses "raw" or "sub" literals and prices the chunk for the block encoder.
#pragma once

#include <cstdint>

struct slz_vtable;
struct slz_encode_state;
struct slz_chunk_streams;
struct slz_decode_cost_model;
struct ptArenaAllocator;

int64_t slz_encode_chunk(float* cost, int32_t* chunk_type, uint8_t* out, uint8_t* out_end, slz_vtable* vt,
                         slz_encode_state* state, const slz_chunk_streams* s, int64_t chunk_pos,
                         const float* time_limits);

// The offset-code array, in offset mode 0 (the only mode written: no offset mode byte), priced
// with the decode time of its offsets' extra bits.
int64_t slz_encode_offsets(uint8_t* out, uint8_t* out_end, const uint8_t* codes, int64_t count, uint32_t entropy_flags,
                           float lambda, const slz_decode_cost_model* model, float* cost, float time_limit,
                           ptArenaAllocator* arena, int32_t level);

// Writes the bit region (offset extra bits and large excesses, from both ends) and answers its
// length, or -1 when it does not fit.
int64_t slz_encode_excesses(uint8_t* out, uint8_t* out_end, const uint8_t* codes, const uint32_t* offsets,
                            int64_t count, const uint32_t* excesses_u32, int64_t u32_count);
