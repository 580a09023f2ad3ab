// The tANS table: its description in an array header (a count list or a sparse list), the symbol
// counts it gives, and the decoding table spread from those counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/slz_bitreader.h"

constexpr int SLZ_TANS_MIN_L_BITS = 8;
constexpr int SLZ_TANS_MAX_L_BITS = 11;

// Symbols with count 1, and (symbol << 16) | count for the others, each in increasing symbol
// order. The counts sum to L.
struct slz_tans_counts {
  uint32_t num_singles;
  uint32_t num_pairs;
  uint8_t singles[256];
  uint32_t pairs[256];
};

// One decoding-table entry: mask = 2^nbits - 1; the next state is base + the next nbits bits.
struct slz_tans_entry {
  uint32_t mask;
  uint8_t nbits;
  uint8_t symbol;
  uint16_t base;
};
static_assert(sizeof(slz_tans_entry) == 8);

struct slz_tans_table {
  uint32_t L;
  uint32_t l_bits;
  slz_tans_entry* entries;
};

// Reads the table description after the L_bits field; false on any rule broken (reported).
bool slz_tans_read_table(slz_header_bits& r, int l_bits, slz_tans_counts* counts);

// Scratch bytes for the table of 2^l_bits entries (its record and the entries, 16-aligned).
intptr_t slz_tans_table_bytes(int l_bits);

// Places the table record at memory (16-aligned) and the entries after it; null when bytes is
// less than slz_tans_table_bytes.
slz_tans_table* slz_tans_table_init(void* memory, intptr_t bytes, int l_bits);

void slz_tans_build_decode_table(slz_tans_table* table, const slz_tans_counts& counts);

void slz_tans_sort_pairs(uint32_t* first, uint32_t* end);
