/*
 * Drives the Granite encoder: granite_setup_vtable fills the slz_vtable, then slz_compress_vtable
 * opens an arena scope and an encode state, and slz_compress_vtable_sub cuts the input into blocks
 * of PITHLZ_BLOCK_LEN. Each block gets a block header and one quantum; a block of one repeated
 * byte becomes a header-only quantum, and any other is encoded chunk by chunk, each chunk taking
 * the cheapest of storing, one entropy-coded array or the vtable's LZ parse. Costs add bytes to
 * lambda times modelled decode time, and a block not both smaller and cheaper than storing is
 * rewritten as a memcpy block.
 */
#include "compress/slz_vtable.h"

#include <algorithm>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptlz_shared.h"
#include "common/slz_format.h"
#include "compress/slz_arrays_encode.h"
#include "compress/slz_cost_model.h"
#include "compress/slz_lazy_parse.h"

namespace {

// Shorter blocks are stored; shorter chunks are stored rather than parsed.
constexpr int64_t kMinCompressedBlock = 128;
constexpr int64_t kMinParsedChunk = 32;
constexpr int kEntropyOnlyLimit = 1;

// Cost of storing n bytes: the bytes plus lambda times their raw decode time, plus the same 3 that
// slz_encode_block_vtable adds to a parse's cost, so the two compare on equal terms.
float stored_cost(const slz_vtable* vt, int64_t n) {
  return vt->lambda * vt->cost_model->time_raw(n) + static_cast<float>(n) + 3.0f;
}

uint8_t* write_stored_chunk(uint8_t* o, const uint8_t* chunk, int64_t n) {
  slz_write_stored_chunk_header(o, n);
  std::memcpy(o + kSlzChunkHeaderBytes, chunk, static_cast<size_t>(n));
  return o + kSlzChunkHeaderBytes + n;
}

void release_block(void* ptr, int64_t size, ptArenaAllocator* arena) {
  if (ptr == nullptr) return;
  if (arena != nullptr)
    arena->Free(ptr, size);
  else
    pith_free(ptr);
}

}  // namespace

// The first call fixes the capacity at exactly the size asked; later calls only change size and
// assert that it stays within that capacity. The arena is tried first, and block->arena records it
// only when it actually served.
void slz_scratchblock::extend(slz_scratchblock* block, int64_t size, ptArenaAllocator* arena) {
  if (block->capacity > 0) {
    PITH_ASSERT_MSG(size <= block->capacity, "size <= m_capacity");
    block->size = size;
    return;
  }
  void* p = arena != nullptr ? arena->Alloc(size, 1) : nullptr;
  block->arena = p != nullptr ? arena : nullptr;
  if (p == nullptr) p = pith_alloc_or_die(size, 16);
  block->ptr = p;
  block->size = size;
  block->capacity = size;
}

// Frees capacity bytes, not size, since that is what was allocated; resetting the block makes a
// second release do nothing, through the null test in release_block.
void slz_scratchblock::release(slz_scratchblock* block) {
  release_block(block->ptr, block->capacity, block->arena);
  *block = slz_scratchblock{};
}

slz_vtable::~slz_vtable() {
  if (mf_block != nullptr && mf_block_arena != nullptr) mf_block_arena->Free(mf_block, mf_block_size);
  mf_block = nullptr;
  if (release_match_finder != nullptr && match_finder != nullptr) release_match_finder(match_finder);
  match_finder = nullptr;
}

slz_encode_state::~slz_encode_state() {
  // Reverse order of allocation, as a plain arena requires.
  slz_scratchblock::release(&entropy_trial);
  slz_scratchblock::release(&parse_scratch);
}

// Saves the arena's top and headered start before BeginHeadered, so the destructor can put both
// back.
ptArenaScope::ptArenaScope(ptArenaAllocator* a) : arena(a), saved_top(a->top), saved_headered_start(a->headered_start) {
  a->BeginHeadered();
}

ptArenaScope::~ptArenaScope() {
  arena->top = saved_top;
  arena->headered_start = saved_headered_start;
}

int ptAllBytesEqual(const uint8_t* bytes, int64_t len) {
  if (len <= 16) {
    for (int64_t i = 1; i < len; ++i)
      if (bytes[i] != bytes[0]) return 0;
    return 1;
  }
  uint8_t first[16];
  std::memset(first, bytes[0], 16);
  if (std::memcmp(bytes, first, 16) != 0) return 0;
  for (int64_t i = 16; i + 16 <= len; i += 16)
    if (std::memcmp(bytes + i, first, 16) != 0) return 0;
  // The last slice overlaps earlier ones to cover a length that is not a multiple of 16: for len
  // 40 the slices are 0-15, 16-31 and 24-39.
  return std::memcmp(bytes + len - 16, first, 16) == 0 ? 1 : 0;
}

void granite_setup_vtable(slz_vtable* vt, int32_t compressor, int64_t len, int32_t level,
                          const PithLZ_CompressSettings* settings, const uint8_t* dict_start, const uint8_t* input,
                          ptArenaAllocator* arena) {
  int32_t table_bits = slz_match_table_bits(len, std::max(level, 2), settings, 16, 20, 17, 24);
  vt->compressor = compressor;
  vt->level = level;
  vt->block_decode_type = PithLZ_DecodeType_Granite;
  vt->cost_model = slz_get_decode_cost_model();
  vt->lambda = slz_lambda_from_tradeoff(settings->spaceSpeedTradeoffBytes);
  vt->chunk_len = kSlzChunkLen;
  vt->settings = settings;
  vt->try_entropy_only = level >= 3 ? 1 : 0;
  vt->entropy_flags = kSlzEntropyFlagsLevel4;
  granite_ctmf_init(vt, dict_start, input, table_bits, arena);
  vt->parse = granite_chunk_normal;
}

int64_t slz_vtable_scratch_size(const slz_vtable* vt, int64_t len) {
  int64_t a = std::min<int64_t>(len, vt->chunk_len);
  int64_t size = vt->match_table_bytes + 6 * a + 0x4000;
  if (vt->entropy_flags & 0x0A) size += a + 0x2000;
  if (vt->entropy_flags & 0x10) size += a + std::min<int64_t>(a, 0x4000) + 0x4000;
  if (vt->entropy_flags & 0x20) size += 12 * a + 0x20000;
  return size;
}

int64_t slz_compress_vtable(slz_vtable* vt, const uint8_t* input, uint8_t* out, int64_t len, const uint8_t* dict_start,
                            ptArenaAllocator* arena) {
  ptArenaScope scope(arena);
  int64_t written;
  {
    // The state lives in an inner scope so its destructor hands its scratch blocks back to the
    // arena while ptArenaScope is still open.
    slz_encode_state state(arena);
    const uint8_t* window_base = dict_start != nullptr ? dict_start : input;
    written = slz_compress_vtable_sub(vt, &state, input, out, len, window_base, arena);
  }
  return written;
}

int64_t slz_compress_vtable_sub(slz_vtable* vt, slz_encode_state* state, const uint8_t* input, uint8_t* out,
                                int64_t len, const uint8_t* window_base, ptArenaAllocator* arena) {
  ptProfileScope profile("slz_compress_vts");
  const PithLZ_CompressSettings* settings = vt->settings;
  uint8_t* o = out;
  for (int64_t done = 0; done < len;) {
    int64_t w = std::min<int64_t>(len - done, PITHLZ_BLOCK_LEN);
    const uint8_t* b = input + done;
    int64_t from_base = b - window_base;
    int reset = 0;
    // A block resets at the window's start and, with seekChunkReset, at each offset from the
    // window base that is a multiple of both PITHLZ_BLOCK_LEN and seekChunkLen.
    if (b == window_base)
      reset = 1;
    else if (settings->seekChunkReset && from_base % PITHLZ_BLOCK_LEN == 0 && from_base % settings->seekChunkLen == 0)
      reset = 1;
    o += slz_compress_vtable_block_outer(vt, state, o, o + PithLZ_CompressedSizeBound(vt->compressor, w), b, from_base,
                                         w, reset, window_base, arena);
    done += w;
  }
  return o - out;
}

int64_t slz_compress_vtable_block_outer(slz_vtable* vt, slz_encode_state* state, uint8_t* out, uint8_t* out_end,
                                        const uint8_t* block, int64_t block_pos, int64_t block_len, int reset,
                                        const uint8_t* window_base, ptArenaAllocator* arena) {
  LZBlockHeader bh{};
  bh.version = 4;
  bh.decodeType = vt->block_decode_type;
  bh.memcpy = false;
  bh.reset = reset != 0;
  bh.checksum = false;
  uint8_t* o = LZBlockHeader_Write(bh, out);

  LZQuantumHeader qh{};
  // A block of one repeated byte is written as a quantum header with compLen 0 whose checksum
  // field carries that byte; the decoder fills the block from its low byte.
  if (ptAllBytesEqual(block, block_len)) {
    qh.compLen = 0;
    qh.checksum = block[0];
    return (o - out) + LZQuantumHeader_Write18(o, qh, false, block_len);
  }

  // Written first with a provisional compLen so its length is known and the encoded data can go
  // right after it; it is rewritten below once the real length is known.
  qh.compLen = static_cast<int32_t>(block_len - 1);
  int64_t qh_len = LZQuantumHeader_Write18(o, qh, false, block_len);
  float j = kSlzCostUnavailable;
  int64_t comp_len =
      slz_encode_block_vtable(vt, state, window_base, block, block_len, o + qh_len, out_end, block_pos, &j, arena);
  // Falls back to storing when the encoder gave up (it answers block_len + 1 for blocks under
  // kMinCompressedBlock), produced no fewer bytes than the block, or cost no less than storing it.
  if (comp_len >= block_len || j >= stored_cost(vt, block_len)) {
    bh.memcpy = true;
    o = LZBlockHeader_Write(bh, out);
    std::memcpy(o, block, static_cast<size_t>(block_len));
    return (o - out) + block_len;
  }
  // Rewritten in place over the provisional header; the total still counts qh_len from the first
  // write.
  qh.compLen = static_cast<int32_t>(comp_len);
  LZQuantumHeader_Write18(o, qh, false, block_len);
  return (o - out) + qh_len + comp_len;
}

int64_t slz_encode_block_vtable(slz_vtable* vt, slz_encode_state* state, const uint8_t* window_base,
                                const uint8_t* block, int64_t block_len, uint8_t* out, uint8_t* out_end,
                                int64_t block_pos, float* cost, ptArenaAllocator* arena) {
  if (block_len < kMinCompressedBlock) return block_len + 1;
  const slz_decode_cost_model* model = vt->cost_model;
  float j_block = 0.0f;
  uint8_t* o = out;
  for (int64_t done = 0; done < block_len;) {
    const int64_t n = std::min<int64_t>(block_len - done, vt->chunk_len);
    const uint8_t* chunk = block + done;
    if (out_end - o < n + kSlzChunkHeaderBytes) {
      PITH_ERROR("PITH ERROR : slz_encode_block_vtable: not enough room for uncomp chunk.\n");
      return block_len + 1;
    }
    const float j_stored = stored_cost(vt, n);
    chunk_time_limits limits;
    model->fill_time_limits(&limits);

    if (n < kMinParsedChunk) {
      o = write_stored_chunk(o, chunk, n);
      j_block += j_stored;
    } else if (ptAllBytesEqual(chunk, n)) {
      float c = kSlzCostUnavailable;
      int64_t w = slz_encode_array_uniform(o, out_end, chunk, n, vt->entropy_flags, vt->lambda, model, &c);
      if (w < 0) {
        o = write_stored_chunk(o, chunk, n);
        j_block += j_stored;
      } else {
        o += w;
        j_block += c;
      }
    } else {
      int32_t chunk_type = -1;
      float parse_cost = kSlzCostUnavailable;
      // The parse writes straight after the chunk header's place, so choosing it later needs only
      // the header written at o.
      int64_t parse_len = vt->parse(vt, state, window_base, chunk, static_cast<int32_t>(n), o + kSlzChunkHeaderBytes,
                                    out_end, block_pos + (chunk - block), &chunk_type, &parse_cost, limits.limit);
      const float j_parse = parse_cost + 3.0f;

      float j_entropy = kSlzCostUnavailable;
      uint8_t* trial = nullptr;
      int64_t trial_len = -1;
      if (vt->try_entropy_only) {
        // c enters holding the cheaper of the parse and storing costs, and after the call it is
        // read as the trial's cost.
        float bound = std::min(j_parse, j_stored);
        const int64_t trial_size = n + n / 16 + 256;
        slz_scratchblock::extend(&state->entropy_trial, trial_size, state->arena);
        trial = static_cast<uint8_t*>(state->entropy_trial.ptr);
        float c = bound;
        trial_len = slz_encode_array(trial, trial + trial_size, chunk, n, vt->entropy_flags, vt->lambda, model, &c,
                                     limits.limit[kEntropyOnlyLimit], arena, vt->level, nullptr);
        // A trial counts only when it produced bytes and fewer than the chunk; otherwise j_entropy
        // keeps kSlzCostUnavailable.
        if (trial_len > 0 && trial_len < n) j_entropy = c;
      }

      // The parse wins when it beats storing, is not beaten by the entropy trial (ties go to the
      // parse) and is shorter than the chunk; the other two branches overwrite whatever the parse
      // left at o.
      if (j_stored > j_parse && j_entropy >= j_parse && parse_len < n) {
        slz_write_lz_chunk_header(o, chunk_type, parse_len);
        o += kSlzChunkHeaderBytes + parse_len;
        j_block += j_parse;
      } else if (j_stored > j_entropy) {
        std::memcpy(o, trial, static_cast<size_t>(trial_len));
        o += trial_len;
        j_block += j_entropy;
      } else {
        o = write_stored_chunk(o, chunk, n);
        j_block += j_stored;
      }
    }
    done += n;
  }
  *cost = j_block;
  return o - out;
}
