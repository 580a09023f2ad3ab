/*
 * Sizes and builds the cache-table match finder. slz_match_table_bits picks the table's log2 size
 * from the input length, the level and the settings. granite_ctmf_init creates the record and its
 * zeroed table, taking each from the arena when it has room and from the heap otherwise. The
 * release function it hangs on the context matches where the record came from, and CTMF_free_table
 * matches where the table came from.
 */
#include "compress/ctmf.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "common/pith_runtime.h"
#include "compress/slz_vtable.h"

namespace {

// The first hash of a position covers this many of its bytes.
constexpr int32_t kShortHashBytes = 4;
constexpr int32_t kTableAlign = 64;

// Table bytes plus kTableAlign bytes of slack for aligning an arena block up to 64, rounded down
// to 16: 4096 entries give 16384 + 79 = 16463, which becomes 16448.
int64_t table_block_bytes(int64_t entries) { return (4 * entries + kTableAlign + 15) & ~int64_t{15}; }

}  // namespace

// Adds a constant to the float's bits before reading the exponent field, so a large enough
// mantissa carries into the next exponent. For example, 1024.0 gives 10.
int32_t ptLog2NearestF(float x) { return static_cast<int32_t>((std::bit_cast<uint32_t>(x) + 0x257D86u) >> 23) - 127; }

int32_t slz_match_table_bits(int64_t raw_len, int32_t level, const PithLZ_CompressSettings* settings, int32_t low_min,
                             int32_t low_max, int32_t min_bits, int32_t max_bits) {
  int64_t n = std::clamp<int64_t>(raw_len, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  // Under seek-chunk reset each chunk is compressed on its own, so the table never has to cover
  // more than one chunk.
  if (settings->seekChunkReset && settings->seekChunkLen < n) n = settings->seekChunkLen;
  int32_t b = ptLog2NearestF(static_cast<float>(n));
  if (level > 2)
    b = std::max(std::min(b, max_bits), min_bits);
  else
    b = std::max(std::min(b - 1, low_max), low_min);
  // A matchTableSizeLog2 of 0 or less keeps the computed size. Above 100 it forces t - 100,
  // clamped to 8..28. Otherwise it only caps the size, clamped to 12..26. With b = 20, t = 18
  // gives 18 and t = 120 gives 20.
  int32_t t = settings->matchTableSizeLog2;
  if (t <= 0) return b;
  if (t > 100) return std::clamp(t - 100, 8, 28);
  return std::clamp(std::min(b, t), 12, 26);
}

void CTMF_alloc_table(granite_ctmf* mf, ptArenaAllocator* arena, int64_t entries, int32_t alignment) {
  mf->table_block = nullptr;
  mf->table = nullptr;
  if (arena != nullptr) {
    void* block = arena->Alloc(table_block_bytes(entries), 1);
    if (block != nullptr) {
      mf->table_block = block;
      // Rounds the block address up to the alignment, which must be a power of two. For alignments
      // up to kTableAlign, the slack counted in table_block_bytes keeps the table inside the
      // block.
      uintptr_t a = (reinterpret_cast<uintptr_t>(block) + alignment - 1) & ~uintptr_t(alignment - 1);
      mf->table = reinterpret_cast<uint32_t*>(a);
    }
  }
  if (mf->table == nullptr) {
    mf->table = static_cast<uint32_t*>(pith_alloc_or_die(4 * entries, alignment));
  }
  // The arena is recorded even when the heap served the table. In that case table_block stays
  // null, which is what CTMF_free_table tests to choose pith_free.
  mf->arena = arena;
}

void CTMF_free_table(granite_ctmf* mf) {
  if (mf->table == nullptr) return;
  if (mf->arena != nullptr && mf->table_block != nullptr) {
    if (mf->arena->headered_start != nullptr)
      mf->arena->Free(mf->table_block, table_block_bytes(int64_t{1} << mf->table_bits));
    mf->table_block = nullptr;
  } else {
    pith_free(mf->table);
  }
  mf->table = nullptr;
}

// Used for a record that came from the heap: frees its table and then the record itself.
void CTMF_release_with_record(void* record) {
  auto* mf = static_cast<granite_ctmf*>(record);
  CTMF_free_table(mf);
  pith_free(mf);
}

// Used for a record that came from the arena: releases only the table and never frees the record.
void CTMF_release_table_only(void* record) { CTMF_free_table(static_cast<granite_ctmf*>(record)); }

void granite_ctmf_init(slz_vtable* vt, const uint8_t* dict_start, const uint8_t* input, int32_t table_bits,
                       ptArenaAllocator* arena) {
  const int64_t entries = int64_t{1} << table_bits;
  vt->match_table_bytes = 4 * entries;
  // A null input is the scratch-size query, so only the table bytes are recorded and no record is
  // made.
  if (input == nullptr) return;

  granite_ctmf* mf = nullptr;
  if (arena != nullptr) mf = static_cast<granite_ctmf*>(arena->Alloc(sizeof(granite_ctmf), 1));
  if (mf != nullptr) {
    vt->mf_block_arena = arena;
    vt->mf_block = mf;
    vt->mf_block_size = sizeof(granite_ctmf);
    vt->release_match_finder = CTMF_release_table_only;
  } else {
    mf = static_cast<granite_ctmf*>(pith_alloc_or_die(sizeof(granite_ctmf), 16));
    vt->release_match_finder = CTMF_release_with_record;
  }
  // Fields not set below, such as the pending buckets and hash, start at zero or null.
  std::memset(static_cast<void*>(mf), 0, sizeof(granite_ctmf));

  mf->table_bits = table_bits;
  mf->next_ptr = nullptr;
  // entries - 4 clears the two low bits, so hash4 always lands on the start of a bucket of four.
  // For example, 2^16 entries give the mask 0xFFFC.
  mf->bucket_mask = static_cast<uint32_t>(entries - 4);
  // Shifting the multiplier up 32 bits lets only the low four bytes of the 64-bit load reach the
  // top half of the product, so hash4 covers just kShortHashBytes bytes.
  mf->hash_mul = granite_ctmf::kHashMul << (8 * (8 - kShortHashBytes));
  CTMF_alloc_table(mf, arena, entries, kTableAlign);
  std::memset(mf->table, 0, static_cast<size_t>(4 * entries));
  // A dictionary before the input is matched against but never preloaded: positions count
  // from its start, so the table's zero entries point at its first byte.
  mf->base_ptr = dict_start != nullptr ? dict_start : input;
  vt->match_finder = mf;
}
