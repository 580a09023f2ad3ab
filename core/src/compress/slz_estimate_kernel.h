// The sums of the entropy estimate, written once and compiled for every processor path: included
// by the variant files under x86/, inside the target options of their path (after a prelude of
// the headers below, so that nothing shared is compiled for a wider instruction set).
// Eight counts go through the presence and code-length sums at a time in the compiler's vector
// extension; the table lookups of the entropy sum stay one count at a time, in two chains. Every
// sum is an exact integer, so every path gives the same terms.
// The run list of present and absent symbols is costed run by run on the baseline, and from
// whole-set bit counts where the path has a population count instruction (the baseline's
// software count would be slower than the runs).
#pragma once

#if defined(SLZ_KERNEL_PATH_AVX2) && !defined(SLZ_KERNEL_TARGET_ACTIVE)
#error "the AVX2 kernels must be compiled between their target switches"
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ptbits.h"
#include "compress/slz_encode_kernels.h"

namespace {
namespace slz_estimate {

typedef uint32_t u32x8 __attribute__((vector_size(32)));
typedef int32_t i32x8 __attribute__((vector_size(32)));
typedef float f32x8 __attribute__((vector_size(32)));

constexpr int kLanes = 8;
// Counts below this convert to float exactly, so the float's exponent is floor(log2(count)).
constexpr uint32_t kFloatExactCount = 1u << 24;

inline uint64_t entropy_of(uint32_t count, uint32_t scale, const uint32_t* table) {
  return uint64_t{count} * table[(count * scale) >> 17];
}

// One count at a time from `from` on, without branches: an absent count adds 0 everywhere.
inline void terms_one_by_one(const uint32_t* counts, int from, int num_counts, uint32_t scale, const uint32_t* table,
                             slz_estimate_terms* terms) {
  for (int i = from; i < num_counts; ++i) {
    const uint32_t g = counts[i];
    const uint32_t nonzero = g != 0;
    terms->length_bits += nonzero * (2 * pt_floor_log2(g | 1) + 1);
    terms->entropy += entropy_of(g, scale, table);
    terms->present += nonzero;
  }
}

inline void estimate_terms(const uint32_t* counts, int num_counts, uint32_t total, uint32_t scale,
                           const uint32_t* table, slz_estimate_terms* terms) {
  int i = 0;
  if (total < kFloatExactCount) {
    const u32x8 one = {1, 1, 1, 1, 1, 1, 1, 1};
    const u32x8 exponent_bias = {127, 127, 127, 127, 127, 127, 127, 127};
    u32x8 length_bits = {};
    u32x8 absent = {};  // -1 per absent count
    uint64_t entropy_even = 0;
    uint64_t entropy_odd = 0;
    const u32x8 scales = {scale, scale, scale, scale, scale, scale, scale, scale};
    for (; i + kLanes <= num_counts; i += kLanes) {
      u32x8 g;
      std::memcpy(&g, counts + i, sizeof g);
      uint32_t at[kLanes];
      const u32x8 index = (g * scales) >> 17;
      std::memcpy(at, &index, sizeof at);
#pragma GCC unroll 4
      for (int k = 0; k < kLanes; k += 2) {
        entropy_even += uint64_t{counts[i + k]} * table[at[k]];
        entropy_odd += uint64_t{counts[i + k + 1]} * table[at[k + 1]];
      }
      const u32x8 is_absent = (u32x8)(g == 0);
      const f32x8 f = __builtin_convertvector((i32x8)(g | one), f32x8);
      const u32x8 log2 = ((u32x8)f >> 23) - exponent_bias;
      length_bits += (log2 + log2 + one) & ~is_absent;
      absent += is_absent;
    }
    uint32_t absent_count = 0;
    for (int k = 0; k < kLanes; ++k) {
      terms->length_bits += length_bits[k];
      absent_count -= absent[k];
    }
    terms->entropy += entropy_even + entropy_odd;
    terms->present += static_cast<uint32_t>(i) - absent_count;
  }
  terms_one_by_one(counts, i, num_counts, scale, table, terms);
}

// Bit i of the four words set when counts[i] is not 0, for the first num_counts of at most 256
// counts (the rest 0). Each word is gathered in a register, 16 counts at a time: or-ing into
// memory would chain every group on the store before it.
inline void present_words(const uint32_t* counts, int num_counts, uint64_t* words) {
  for (int w = 0; w < 4; ++w) {
    const int base = w << 6;
    const int end = std::min(num_counts, base + 64);
    uint64_t m = 0;
    int i = base;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + at)); };
    for (; i + 16 <= end; i += 16) {
      const __m128i a = _mm_packs_epi32(_mm_cmpeq_epi32(load(i), zero), _mm_cmpeq_epi32(load(i + 4), zero));
      const __m128i b = _mm_packs_epi32(_mm_cmpeq_epi32(load(i + 8), zero), _mm_cmpeq_epi32(load(i + 12), zero));
      const uint64_t absent = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
      m |= (absent ^ 0xFFFF) << (i - base);
    }
#endif
    for (; i < end; ++i) m |= uint64_t{counts[i] != 0} << (i - base);
    words[w] = m;
  }
}

#if defined(SLZ_KERNEL_PATH_AVX2)

// Four 64-bit words as one 256-bit set, bit i of the set in word i / 64.
struct bits256 {
  uint64_t w0, w1, w2, w3;
};

inline bits256 operator&(bits256 a, bits256 b) { return {a.w0 & b.w0, a.w1 & b.w1, a.w2 & b.w2, a.w3 & b.w3}; }

inline uint32_t count_bits(bits256 a) {
  return static_cast<uint32_t>(__builtin_popcountll(a.w0) + __builtin_popcountll(a.w1) + __builtin_popcountll(a.w2) +
                               __builtin_popcountll(a.w3));
}

// Bit i of the result is bit i + S of a (0 past the end).
template <int S>
inline bits256 shift_down(bits256 a) {
  if constexpr (S == 0) {
    return a;
  } else if constexpr (S < 64) {
    return {(a.w0 >> S) | (a.w1 << (64 - S)), (a.w1 >> S) | (a.w2 << (64 - S)), (a.w2 >> S) | (a.w3 << (64 - S)),
            a.w3 >> S};
  } else if constexpr (S == 64) {
    return {a.w1, a.w2, a.w3, 0};
  } else if constexpr (S < 128) {
    return {(a.w1 >> (S - 64)) | (a.w2 << (128 - S)), (a.w2 >> (S - 64)) | (a.w3 << (128 - S)), a.w3 >> (S - 64), 0};
  } else {
    static_assert(S == 128, "runs are at most 256 long");
    return {a.w2, a.w3, 0, 0};
  }
}

// Bit i set where a run of the set starts: set, with bit i - 1 clear.
inline bits256 run_starts(bits256 a) {
  return {a.w0 & ~(a.w0 << 1), a.w1 & ~((a.w1 << 1) | (a.w0 >> 63)), a.w2 & ~((a.w2 << 1) | (a.w1 >> 63)),
          a.w3 & ~((a.w3 << 1) | (a.w2 >> 63))};
}

// Adds 2 floor(log2 L) over the present runs and 2 floor(log2(L + 1)) over the absent ones, one
// power of two of the length at a time: a run counts at level K when it is at least 2^K long
// (present) or 2^K - 1 long (absent), that is when its start begins that many members in a row.
// On entry `present_full` and `absent_full` hold the places that begin 2^(K - 1) members in a
// row and `wide` those that begin 2^(K - 1) - 1 absent ones; each level doubles the spans. The
// levels stop at the first that counts no run: the spans only shrink.
template <int K>
inline void count_run_levels(bits256 present_full, bits256 absent_full, bits256 wide, bits256 present_starts,
                             bits256 absent_starts, uint32_t& bits) {
  if constexpr (K <= 8) {
    constexpr int kHalf = 1 << (K - 1);
    wide = wide & shift_down<kHalf - 1>(absent_full);
    present_full = present_full & shift_down<kHalf>(present_full);
    absent_full = absent_full & shift_down<kHalf>(absent_full);
    const bits256 present_long = present_starts & present_full;
    const bits256 absent_long = absent_starts & wide;
    const bits256 any = {present_long.w0 | absent_long.w0, present_long.w1 | absent_long.w1,
                         present_long.w2 | absent_long.w2, present_long.w3 | absent_long.w3};
    if ((any.w0 | any.w1 | any.w2 | any.w3) == 0) return;
    bits += 2 * (count_bits(present_long) + count_bits(absent_long));
    count_run_levels<K + 1>(present_full, absent_full, wide, present_starts, absent_starts, bits);
  }
}

#endif

// The bits of the run list of present and absent symbols over the first num_counts (at most 256)
// counts: the runs alternate from an absent one (empty when the first symbol is present; no
// other run is empty); a present run of L costs 2 floor(log2 L) + 1 bits, an absent one
// 2 floor(log2((L - 1) / 2 + 1)) + 2, which is 2 floor(log2(L + 1)).
inline uint32_t run_list_bits(const uint32_t* counts, int num_counts) {
  uint64_t words[4];
  present_words(counts, num_counts, words);
#if defined(SLZ_KERNEL_PATH_AVX2)
  auto in_range = [&](int w) {
    const int valid = std::clamp(num_counts - (w << 6), 0, 64);
    return valid == 64 ? ~uint64_t{0} : (uint64_t{1} << valid) - 1;
  };
  const bits256 present = {words[0], words[1], words[2], words[3]};
  const bits256 absent = {~words[0] & in_range(0), ~words[1] & in_range(1), ~words[2] & in_range(2),
                          ~words[3] & in_range(3)};
  // Long arrays hold every symbol: one present run, whose levels would all count it.
  if ((absent.w0 | absent.w1 | absent.w2 | absent.w3) == 0 && num_counts > 0)
    return 2 * static_cast<uint32_t>(pt_floor_log2(static_cast<uint32_t>(num_counts))) + 1;
  const bits256 present_starts = run_starts(present);
  uint32_t bits = count_bits(present_starts);
  const bits256 everything = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
  count_run_levels<1>(present, absent, everything, present_starts, run_starts(absent), bits);
  return bits;
#else
  // Run by run from where the presence bits change, so scattered absent symbols cost no
  // mispredicted branches; each run's cost is picked without a branch, since the run lengths
  // follow no pattern.
  uint32_t bits = 0;
  int run_start = 0;
  uint32_t run_present = 0;  // before the first count: absent
  auto add_run = [&](int end) {
    const uint32_t len = static_cast<uint32_t>(end - run_start);
    const uint32_t present_run = 2 * pt_floor_log2(len | 1) + 1;
    const uint32_t absent_run = 2 * pt_floor_log2((len - 1) / 2 + 1) + 2;
    const uint32_t run = run_present ? present_run : absent_run;
    bits += run & (0u - static_cast<uint32_t>(len != 0));
    run_start = end;
    run_present ^= 1;
  };
  uint64_t carry = 0;
  for (int w = 0; w < 4 && (w << 6) < num_counts; ++w) {
    const int bits_here = std::min(64, num_counts - (w << 6));
    const uint64_t valid = bits_here == 64 ? ~uint64_t{0} : (uint64_t{1} << bits_here) - 1;
    const uint64_t m = words[w] & valid;
    uint64_t changes = (m ^ ((m << 1) | carry)) & valid;
    carry = m >> 63;
    for (; changes != 0; changes &= changes - 1) add_run((w << 6) + __builtin_ctzll(changes));
  }
  add_run(num_counts);
  return bits;
#endif
}

}  // namespace slz_estimate
}  // namespace
