// The Granite encoder's context for one compress call, its scratch blocks, and the block and
// chunk drivers that choose per chunk between storing, one entropy-coded array and an LZ chunk.
#pragma once

#include <cstdint>

#include "compress/ctmf.h"

struct PithLZ_CompressSettings;
struct ptArenaAllocator;
struct slz_decode_cost_model;
struct LZQuantumHeader;

// A block of scratch memory that is allocated once and then only resized within its capacity.
struct slz_scratchblock {
  void* ptr = nullptr;
  int64_t size = 0;
  int64_t capacity = 0;
  ptArenaAllocator* arena = nullptr;

  static void extend(slz_scratchblock* block, int64_t size, ptArenaAllocator* arena);
  static void release(slz_scratchblock* block);
};

struct slz_encode_state;

using slz_parse_fn = int64_t (*)(slz_vtable* vt, slz_encode_state* state, const uint8_t* window_base,
                                 const uint8_t* chunk, int32_t len, uint8_t* out, uint8_t* out_end, int64_t chunk_pos,
                                 int32_t* chunk_type, float* cost, const float* time_limits);

struct slz_vtable {
  int32_t compressor = 0;
  int32_t level = 0;
  const slz_decode_cost_model* cost_model = nullptr;
  const PithLZ_CompressSettings* settings = nullptr;
  int32_t chunk_len = 0;
  granite_ctmf* match_finder = nullptr;
  int64_t match_table_bytes = 0;
  void (*release_match_finder)(void*) = nullptr;
  float lambda = 0.0f;
  uint32_t entropy_flags = 0;
  uint8_t try_entropy_only = 0;
  int32_t block_decode_type = 0;
  slz_parse_fn parse = nullptr;
  // Where the match finder's record lies when it came from the arena.
  ptArenaAllocator* mf_block_arena = nullptr;
  void* mf_block = nullptr;
  int64_t mf_block_size = 0;

  slz_vtable() = default;
  slz_vtable(const slz_vtable&) = delete;
  slz_vtable& operator=(const slz_vtable&) = delete;
  ~slz_vtable();
};

struct slz_encode_state {
  ptArenaAllocator* arena = nullptr;
  slz_scratchblock parse_scratch;
  slz_scratchblock entropy_trial;

  explicit slz_encode_state(ptArenaAllocator* a) : arena(a) {}
  slz_encode_state(const slz_encode_state&) = delete;
  slz_encode_state& operator=(const slz_encode_state&) = delete;
  ~slz_encode_state();
};

// Lets every block allocated inside it be freed out of order, and hands all of them back when
// it closes, so a compress call leaves its arena as it found it.
struct ptArenaScope {
  ptArenaAllocator* arena;
  uint8_t* saved_top;
  uint8_t* saved_headered_start;

  explicit ptArenaScope(ptArenaAllocator* a);
  ptArenaScope(const ptArenaScope&) = delete;
  ptArenaScope& operator=(const ptArenaScope&) = delete;
  ~ptArenaScope();
};

int ptAllBytesEqual(const uint8_t* bytes, int64_t len);

void granite_setup_vtable(slz_vtable* vt, int32_t compressor, int64_t len, int32_t level,
                          const PithLZ_CompressSettings* settings, const uint8_t* dict_start, const uint8_t* input,
                          ptArenaAllocator* arena);

int64_t slz_compress_vtable(slz_vtable* vt, const uint8_t* input, uint8_t* out, int64_t len, const uint8_t* dict_start,
                            ptArenaAllocator* arena);

int64_t slz_compress_vtable_sub(slz_vtable* vt, slz_encode_state* state, const uint8_t* input, uint8_t* out,
                                int64_t len, const uint8_t* window_base, ptArenaAllocator* arena);

int64_t slz_compress_vtable_block_outer(slz_vtable* vt, slz_encode_state* state, uint8_t* out, uint8_t* out_end,
                                        const uint8_t* block, int64_t block_pos, int64_t block_len, int reset,
                                        const uint8_t* window_base, ptArenaAllocator* arena);

int64_t slz_encode_block_vtable(slz_vtable* vt, slz_encode_state* state, const uint8_t* window_base,
                                const uint8_t* block, int64_t block_len, uint8_t* out, uint8_t* out_end,
                                int64_t block_pos, float* cost, ptArenaAllocator* arena);

int64_t slz_vtable_scratch_size(const slz_vtable* vt, int64_t len);
