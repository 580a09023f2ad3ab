// The tANS table description and the decoding table.
//
// The table spreads each symbol of count c over c states: its entries x = c .. 2c - 1 read
// L_bits - floor(log2 x) bits, so that every state leads back into 0 .. L - 1. Symbols of count 2
// or more take the first N = L - (singles) slots, item by item round four quarters, which places
// each symbol's states evenly; the singles take the last slots and read a whole state.
#include "decompress/slz_tans.h"

#include <algorithm>

#include "common/ptbits.h"
#include "decompress/slz_arrays_huff.h"
#include "decompress/slz_arrays_internal.h"

namespace {

// Reads a tANS table description from an array header into per-symbol counts, then spreads those
// counts into a decoding table. slz_tans_read_table uses one header bit to choose between two
// forms: a coded count list, or a short sparse list that one last symbol completes with the
// remaining states. Both forms require the counts to total L, and both end with count-1 symbols in
// singles and the others in packed pairs. slz_tans_table_init must lay out the scratch before
// slz_tans_build_decode_table fills its L entries from those counts.
void add_count(slz_tans_counts* counts, int sym, uint32_t count) {
  if (count == 1)
    counts->singles[counts->num_singles++] = uint8_t(sym);
  else
    counts->pairs[counts->num_pairs++] = uint32_t(sym) << 16 | std::min<uint32_t>(count, 0xFFFF);
}

// Q sets a floor of extra bits for every count. All num + F unary values are decoded at once:
// those from the start give each listed symbol its extra-bit count above Q, and those from values
// + num go to slz_decode_symbol_ranges, which names the symbols the counts belong to.
bool read_count_list(slz_header_bits& r, int l_bits, slz_tans_counts* counts) {
  int Q = int(slz_header_bits_read(r, 3));
  int num = int(slz_header_bits_read(r, 8)) + 1;
  if (num < 2) return false;
  int F = slz_read_range_count(r, num);
  uint8_t values[SLZ_MAX_UNARY_VALUES + 16];
  if (slz_decode_unary_values(values, num + F, r) < 0) return false;
  slz_symbol_range ranges[SLZ_MAX_SYMBOL_RANGES];
  int nranges = slz_decode_symbol_ranges(ranges, num, F, values + num, r);
  if (nranges < 0) return false;

  // Each count is coded against a running estimate c of the counts so far.
  int c = 6;
  uint32_t sum = 0;
  int k = 0;
  for (int i = 0; i < nranges; ++i) {
    for (int sym = ranges[i].first; sym < ranges[i].first + ranges[i].count; ++sym) {
      int nextra = values[k++] + Q;
      if (nextra > 15) {
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : nextra <= 15\n");
        return false;
      }
      // U counts on from 2^nextra - 2^Q, so a larger nextra reaches larger values; with Q = 0 and
      // nextra = 2, U is 3 plus two read bits, so 3 .. 6.
      int U = (1 << nextra) - (1 << Q) + int(slz_header_bits_read(r, nextra));
      int p = c >> 2;
      // Values up to 2p are zigzag offsets around p, and larger ones stand as they are. With c = 6
      // and p = 1, U = 0 gives v = 1 (count 2) and U = 3 gives v = 3 (count 4). After that, c
      // becomes 6 - 1 + min(3, 2) = 7, because the estimate loses a quarter and gains v capped at
      // 2p.
      int v = U <= 2 * p ? slz_zigzag_decode(U) + p : U;
      uint32_t count = uint32_t(v) + 1;
      c = c - (c >> 2) + std::min(v, 2 * p);
      add_count(counts, sym, count);
      sum += count;
    }
  }
  if (sum != (1u << l_bits)) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : count_sum == L\n");
    return false;
  }
  return true;
}

// Sparse form: up to eight listed symbols, each count the previous one plus a max_delta_bits
// delta, so counts never decrease; then one more symbol, mps, takes every state left over.
bool read_sparse_list(slz_header_bits& r, int l_bits, slz_tans_counts* counts) {
  const uint32_t L = 1u << l_bits;
  int n = int(slz_header_bits_read(r, 3)) + 1;
  int max_delta_bits = int(slz_header_bits_read(r, 4));
  if (max_delta_bits == 0) {
    SLZ_ARRAY_REPORT("PITH ERROR : max_delta_bits == 0\n");
    return false;
  }
  if (max_delta_bits > l_bits) {
    SLZ_ARRAY_REPORT("PITH ERROR : max_delta_bits > L_bits\n");
    return false;
  }
  bool seen[256] = {};
  uint32_t cur = 0;
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    int sym = int(slz_header_bits_read(r, 8));
    if (seen[sym]) {
      SLZ_ARRAY_REPORT("PITH ERROR : corruption : ! seen[sym]\n");
      return false;
    }
    cur += slz_header_bits_read(r, max_delta_bits);
    // Deltas only add, so only the first count can be zero here, and a zero count would give a
    // symbol no states.
    if (cur == 0) {
      SLZ_ARRAY_REPORT("PITH ERROR : corruption : cur > 0\n");
      return false;
    }
    seen[sym] = true;
    add_count(counts, sym, cur);
    sum += cur;
    if (sum >= L) {
      SLZ_ARRAY_REPORT("PITH ERROR : corruption : sum < L\n");
      return false;
    }
  }
  int mps = int(slz_header_bits_read(r, 8));
  if (seen[mps]) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : ! seen[mps]\n");
    return false;
  }
  uint32_t rest = L - sum;
  // The remainder must be at least the largest listed count and at least 2, so mps is always a
  // pair and is stored directly without add_count.
  if (rest < cur || rest < 2) {
    SLZ_ARRAY_REPORT("PITH ERROR : last too small\n");
    return false;
  }
  counts->pairs[counts->num_pairs++] = uint32_t(mps) << 16 | rest;
  // Counts arrive in delta order, not symbol order, so both lists are sorted here; pairs sort by
  // symbol because the symbol sits in the high bits.
  std::sort(counts->singles, counts->singles + counts->num_singles);
  slz_tans_sort_pairs(counts->pairs, counts->pairs + counts->num_pairs);
  return true;
}

}  // namespace

bool slz_tans_read_table(slz_header_bits& r, int l_bits, slz_tans_counts* counts) {
  counts->num_singles = 0;
  counts->num_pairs = 0;
  // The lists are emptied first because add_count only appends.
  if (slz_header_bits_read(r, 1)) return read_count_list(r, l_bits, counts);
  return read_sparse_list(r, l_bits, counts);
}

// Each entry takes 8 bytes. Since 8 << l_bits is a multiple of 16, adding 31 and clearing the low
// four bits gives the entries plus 16 bytes, e.g. 2064 for l_bits = 8.
intptr_t slz_tans_table_bytes(int l_bits) { return ((intptr_t(8) << l_bits) + 31) & ~intptr_t(15); }

slz_tans_table* slz_tans_table_init(void* memory, intptr_t bytes, int l_bits) {
  if (bytes < slz_tans_table_bytes(l_bits)) return nullptr;
  auto* table = static_cast<slz_tans_table*>(memory);
  table->L = 1u << l_bits;
  table->l_bits = uint32_t(l_bits);
  table->entries = reinterpret_cast<slz_tans_entry*>(static_cast<uint8_t*>(memory) + sizeof(slz_tans_table));
  return table;
}

void slz_tans_build_decode_table(slz_tans_table* table, const slz_tans_counts& counts) {
  const uint32_t L = table->L;
  const int l_bits = int(table->l_bits);
  slz_tans_entry* e = table->entries;
  // Pair symbols fill slots 0 .. N - 1, split into four quarters whose sizes differ by at most
  // one; N = 10 gives sizes 3, 3, 2, 2 and starts 0, 3, 6, 8.
  const uint32_t N = L - counts.num_singles;
  uint32_t next[4];
  uint32_t start = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    next[k] = start;
    start += N / 4 + (k < N % 4 ? 1 : 0);
  }
  uint32_t S = 0;
  for (uint32_t i = 0; i < counts.num_pairs; ++i) {
    uint32_t sym = counts.pairs[i] >> 16;
    uint32_t c = counts.pairs[i] & 0xFFFF;
    uint32_t x = c;
    // Items S .. S + c - 1 go round the quarters; the ones in quarter k are consecutive there.
    for (uint32_t k = 0; k < 4; ++k) {
      // Counts the items among S .. S + c - 1 that are congruent to k mod 4; S = 0 and c = 1 give
      // 1 for k = 0 and 0 for the other quarters.
      uint32_t in_quarter = (c + ((S - k - 1) & 3)) / 4;
      for (uint32_t j = 0; j < in_quarter; ++j, ++x) {
        int nbits = l_bits - pt_floor_log2(x);
        // Because x runs c .. 2c - 1, x << nbits lands in L .. 2L - 1, so base lies in 0 .. L - 1.
        // With L = 256 and c = 3, x = 3 reads 7 bits from base 128, and x = 4 and 5 read 6 bits
        // from bases 0 and 64, together covering all 256 states.
        e[next[k]++] = {(1u << nbits) - 1, uint8_t(nbits), uint8_t(sym), uint16_t((x << nbits) - L)};
      }
    }
    S += c;
  }
  for (uint32_t i = 0; i < counts.num_singles; ++i) e[N + i] = {L - 1, uint8_t(l_bits), counts.singles[i], 0};
}

// Insertion sort into increasing value order.
void slz_tans_sort_pairs(uint32_t* first, uint32_t* end) {
  for (uint32_t* p = first + 1; p < end; ++p) {
    uint32_t v = *p;
    uint32_t* q = p;
    for (; q > first && q[-1] > v; --q) *q = q[-1];
    *q = v;
  }
}
