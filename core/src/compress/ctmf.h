// Cache-table match finder of the level-4 parse: one flat array of 32-bit entries in buckets of
// four, each position hashed over 4 and over 8 bytes, each bucket holding the four newest
// positions of its hash, newest first. The table remembers positions only; the parse measures
// every candidate against the input itself, so a stale or aliased entry costs a comparison and
// never a wrong match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ptbits.h"

struct ptArenaAllocator;
struct PithLZ_CompressSettings;
struct slz_vtable;

// Ways: hashes per position; LongHashBytes: bytes of the second hash; BucketEntries: entries per
// bucket. The encoder uses the one instance below; the parameters are fixed by its stream output.
template <typename Entry, int Ways, int LongHashBytes, int BucketEntries>
struct CTMF {
  static_assert(sizeof(Entry) == 4 && Ways == 2 && LongHashBytes == 8 && BucketEntries == 4,
                "only the level-4 table is implemented");

  static constexpr uint32_t kPositionBits = 26;
  static constexpr uint32_t kPositionMask = (1u << kPositionBits) - 1;
  static constexpr uint32_t kCheckMask = ~kPositionMask;
  static constexpr uint64_t kHashMul = 0xCF1BBCDCB7A56463ull;
  static constexpr int kEntries = BucketEntries;

  ptArenaAllocator* arena;
  Entry* table;
  void* table_block;
  int32_t table_bits;
  uint32_t bucket_mask;
  const uint8_t* base_ptr;
  const uint8_t* next_ptr;
  Entry* next_bucket4;
  Entry* next_bucket8;
  uint64_t hash_mul;
  uint32_t next_hash;

  uint32_t hash4(uint64_t v) const {
    uint32_t h = static_cast<uint32_t>((v * hash_mul) >> 32);
    return (h << table_bits) | (h >> ((32 - table_bits) & 31));
  }
  Entry* bucket4(uint32_t h) const { return table + (h & bucket_mask); }
  Entry* bucket8(uint64_t v) const {
    return table + (static_cast<uint32_t>((v * kHashMul) >> (64 - table_bits)) & ~3u);
  }
  uint32_t entry_for(const uint8_t* p, uint32_t h) const {
    return (h & kCheckMask) | (static_cast<uint32_t>(p - base_ptr) & kPositionMask);
  }

  // One 16-byte store where the processor has one: a bucket read whole right after a push of
  // four separate stores would wait for them to leave the store queue.
  static void push(Entry* bucket, uint32_t entry) {
#if defined(__SSE2__)
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bucket));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bucket),
                     _mm_or_si128(_mm_slli_si128(old, 4), _mm_cvtsi32_si128(static_cast<int>(entry))));
#else
    bucket[3] = bucket[2];
    bucket[2] = bucket[1];
    bucket[1] = bucket[0];
    bucket[0] = entry;
#endif
  }

  // Computes the hashes of q one step ahead of their use, so that its buckets are in the cache
  // by the time the parse reads them.
  void set_next(const uint8_t* q) {
    uint64_t v = pt_load_le64(q);
    next_ptr = q;
    next_hash = hash4(v);
    next_bucket4 = bucket4(next_hash);
    next_bucket8 = bucket8(v);
    __builtin_prefetch(next_bucket4);
    __builtin_prefetch(next_bucket8);
  }

  // Inserts the pending position into both of its buckets (twice into one shared bucket).
  void insert_next_both() {
    uint32_t e = entry_for(next_ptr, next_hash);
    push(next_bucket4, e);
    push(next_bucket8, e);
  }

  // Inserts p into its 4-byte bucket only, hashing it afresh.
  void insert4(const uint8_t* p) {
    uint32_t h = hash4(pt_load_le64(p));
    push(bucket4(h), entry_for(p, h));
  }

  // Distance of a table entry from p, modulo the 26-bit position range.
  uint32_t distance(const uint8_t* p, uint32_t entry) const {
    return (static_cast<uint32_t>(p - base_ptr) - entry) & kPositionMask;
  }
};

using granite_ctmf = CTMF<unsigned int, 2, 8, 4>;

int32_t ptLog2NearestF(float x);

int32_t slz_match_table_bits(int64_t raw_len, int32_t level, const PithLZ_CompressSettings* settings, int32_t low_min,
                             int32_t low_max, int32_t min_bits, int32_t max_bits);

// Creates the table record for one compress call and hangs it on the context; with no input only
// records the table's size for the scratch query.
void granite_ctmf_init(slz_vtable* vt, const uint8_t* dict_start, const uint8_t* input, int32_t table_bits,
                       ptArenaAllocator* arena);

void CTMF_alloc_table(granite_ctmf* mf, ptArenaAllocator* arena, int64_t entries, int32_t alignment);
void CTMF_free_table(granite_ctmf* mf);
void CTMF_release_with_record(void* mf);
void CTMF_release_table_only(void* mf);
