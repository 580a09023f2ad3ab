// Byte histograms and the entropy estimate that the array encoders and the chunk writer use to
// judge a byte sequence before coding it.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "compress/slz_arrays_encode.h"
#include "compress/slz_encode_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this length the four-table kernel costs more than it saves.
constexpr int64_t kHistogramKernelMinLen = 192;

// Table i takes bytes i and i + 4 of every 8-byte word.
inline void count_word(uint32_t (*tables)[256], uint64_t word, uint32_t weight) {
  tables[0][word & 0xFF] += weight;
  tables[1][(word >> 8) & 0xFF] += weight;
  tables[2][(word >> 16) & 0xFF] += weight;
  tables[3][(word >> 24) & 0xFF] += weight;
  tables[0][(word >> 32) & 0xFF] += weight;
  tables[1][(word >> 40) & 0xFF] += weight;
  tables[2][(word >> 48) & 0xFF] += weight;
  tables[3][word >> 56] += weight;
}

// Four tables, so that a run of one value does not wait on a single counter.
using CountTables = uint32_t[4][256];

// Adds the bytes of src[0, len) to the tables.
void count_into(CountTables& tables, const uint8_t* src, int64_t len) {
  const uint8_t* p = src;
  const uint8_t* const pairs_end = src + (len & ~int64_t{15});
  for (; p != pairs_end; p += 16) {
    const uint64_t a = pt_load_le64(p);
    const uint64_t b = pt_load_le64(p + 8);
    if (a == b) {
      // A word of one repeated value is common in block-compressed images.
      if (a == (a & 0xFF) * 0x0101010101010101ull)
        tables[0][a & 0xFF] += 16;
      else
        count_word(tables, a, 2);
    } else {
      count_word(tables, a, 1);
      count_word(tables, b, 1);
    }
  }
  for (const uint8_t* end = src + len; p != end; ++p) ++tables[0][*p];
}

// The four tables' count of place i.
inline uint32_t table_sum(const CountTables& tables, int i) {
  return tables[0][i] + tables[1][i] + tables[2][i] + tables[3][i];
}

#if defined(__SSE2__)
inline __m128i load4(const uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// The four tables' counts of places i to i + 3.
inline __m128i table_sums4(const CountTables& tables, int i) {
  return _mm_add_epi32(_mm_add_epi32(load4(tables[0] + i), load4(tables[1] + i)),
                       _mm_add_epi32(load4(tables[2] + i), load4(tables[3] + i)));
}
#endif

}  // namespace

void ptHistogram_CountBytes(const uint8_t* src, int64_t len, uint32_t* counts, uint32_t accumulate_and_num_counts) {
  const bool accumulate = (accumulate_and_num_counts >> 16) != 0;
  const int num_counts = static_cast<int>(accumulate_and_num_counts & 0xFFFF);
  alignas(64) CountTables tables = {};
  count_into(tables, src, len);
  int i = 0;
#if defined(__SSE2__)
  // Summed one count at a time, the tables took longer than a short array's bytes.
  for (; i + 4 <= num_counts; i += 4) {
    __m128i sum = table_sums4(tables, i);
    if (accumulate) sum = _mm_add_epi32(sum, load4(counts + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + i), sum);
  }
#endif
  for (; i < num_counts; ++i) {
    const uint32_t sum = table_sum(tables, i);
    counts[i] = accumulate ? counts[i] + sum : sum;
  }
}

void slz_histogram_parts(const uint8_t* src, int64_t len, int64_t part_len, int parts, uint32_t (*histograms)[256],
                         uint32_t* counts) {
  // The tables are cleared once and count on from part to part: a part's histogram is what its
  // bytes added to the tables' sums, and the last sums are the whole array's. Clearing the tables
  // for every part, and adding the parts up after, had cost a short part as much as its bytes.
  alignas(64) CountTables tables = {};
  std::fill(counts, counts + 256, 0u);
  for (int part = 0; part < parts; ++part) {
    const int64_t start = part * part_len;
    count_into(tables, src + start, part + 1 < parts ? part_len : len - start);
    uint32_t* const histogram = histograms[part];
    int i = 0;
#if defined(__SSE2__)
    for (; i < 256; i += 4) {
      const __m128i sum = table_sums4(tables, i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(histogram + i), _mm_sub_epi32(sum, load4(counts + i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + i), sum);
    }
#endif
    for (; i < 256; ++i) {
      const uint32_t sum = table_sum(tables, i);
      histogram[i] = sum - counts[i];
      counts[i] = sum;
    }
  }
}

void slz_histogram(const uint8_t* src, int64_t len, uint32_t* counts, int num_counts, bool accumulate) {
  if (len >= kHistogramKernelMinLen) {
    ptHistogram_CountBytes(src, len, counts, (uint32_t{accumulate} << 16) | static_cast<uint32_t>(num_counts));
    return;
  }
  if (!accumulate) std::fill(counts, counts + num_counts, 0u);
  for (int64_t i = 0; i < len; ++i)
    if (src[i] < num_counts) ++counts[src[i]];
}

uint32_t ptHistogram_MaxCount(const uint32_t* counts) {
  uint32_t lane[4] = {0, 0, 0, 0};
#if defined(__SSE2__)
  // SSE2 has no unsigned maximum, and without one the lanes below went through memory one count
  // at a time. Its signed compare orders counts as unsigned ones once their top bits are flipped;
  // two sets of lanes keep the compares from waiting on each other.
  const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
  auto load = [&](int at) {
    return _mm_xor_si128(load4(counts + at), flip);
  };
  auto larger = [](__m128i a, __m128i b) {
    const __m128i a_greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_greater, a), _mm_andnot_si128(a_greater, b));
  };
  __m128i even = load(0);
  __m128i odd = load(4);
  for (int i = 8; i < 256; i += 8) {
    even = larger(even, load(i));
    odd = larger(odd, load(i + 4));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), _mm_xor_si128(larger(even, odd), flip));
#else
  for (int i = 0; i < 256; i += 4)
    for (int j = 0; j < 4; ++j) lane[j] = std::max(lane[j], counts[i + j]);
#endif
  return std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
}

// out may be one of the inputs (counts are added in place); element i depends on element i only,
// so the loops vectorise without checks for overlap.
#if defined(__GNUC__) && !defined(__clang__)
#define SLZ_ELEMENTWISE_LOOP _Pragma("GCC ivdep")
#else
#define SLZ_ELEMENTWISE_LOOP
#endif

void ptHistogram_Add(uint32_t* out, const uint32_t* a, const uint32_t* b) {
  SLZ_ELEMENTWISE_LOOP
  for (int i = 0; i < 256; ++i) out[i] = a[i] + b[i];
}

void ptHistogram_Sub(uint32_t* out, const uint32_t* a, const uint32_t* b) {
  SLZ_ELEMENTWISE_LOOP
  for (int i = 0; i < 256; ++i) out[i] = a[i] - b[i];
}

void ptHistogram_MoveBytes(const uint8_t* src, int64_t n, uint32_t* from, uint32_t* to) {
  for (int64_t i = 0; i < n; ++i) {
    --from[src[i]];
    ++to[src[i]];
  }
}

const uint32_t* slz_entropy_estimate_table() {
  static const std::array<uint32_t, kSlzEntropyTableEntries> table = [] {
    std::array<uint32_t, kSlzEntropyTableEntries> t{};
    t[0] = 116496;
    for (int i = 1; i <= 8192; ++i) t[i] = static_cast<uint32_t>(std::llround(8192.0 * std::log2(8192.0 / i)));
    return t;
  }();
  return table.data();
}

namespace {

uint32_t estimate_array_bits(const slz_encode_kernel_table& kernels, const uint32_t* counts, int num_counts,
                             uint32_t total) {
  if (total < 32) {
    if (total == 0) return 24;
    for (int i = 0; i < num_counts; ++i)
      if (counts[i] != 0) return counts[i] == total ? 48 : 8 * total + 24;
    return 8 * total + 24;
  }
  const uint32_t* const table = slz_entropy_estimate_table();
  const uint32_t scale = (uint32_t{1} << 30) / total;
  slz_estimate_terms terms{};
  kernels.estimate_terms(counts, num_counts, total, scale, table, &terms);
  if (terms.present == 1) return 48;
  const uint32_t header_bits = kernels.run_list_bits(counts, num_counts);
  return std::min(8 * terms.present, header_bits) + terms.length_bits + static_cast<uint32_t>(terms.entropy >> 13) + 40;
}

// The floor's blocks: longer ones cost more per cut of a multi-array, shorter ones undercount
// the bytes' entropy.
constexpr int64_t kFloorBlock = 512;
static_assert(kSlzFloorCutBytes * 8 == kFloorBlock, "a cut wins back at most one bit per byte of its block");
// Each of a block's four count tables takes a quarter of its bytes (and the tail's last few),
// which a byte holds; bytes in runs are counted past them, each group place in a slot of its
// own, where nothing reads them.
constexpr int kFloorGroupBytes = 16;
constexpr int kFloorRunSlots = 1024;
// A group with at most this many bytes outside runs counts them one by one.
constexpr int kFloorFewOutside = 4;
using FloorTables = uint8_t[kFloorRunSlots + kFloorGroupBytes];
constexpr int64_t kFloorWordBytes = 8;
// A word of triple flags reads two bytes past its own eight.
constexpr int64_t kFloorWordReach = kFloorWordBytes + 2;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;
constexpr double kFloorBitUnit = 65536.0;
// The floor comes out 10-40% below the whole array's estimate on art; where even 90% of the
// estimate is not above the bar, computing the floor would be wasted.
constexpr double kFloorShareOfEstimate = 0.9;
// The trials' costs are float sums of whole bytes and positive decode times; a byte of margin
// covers any rounding of the floor.
constexpr double kFloorMargin = 1.0;

// 0x80 in byte k where the word's byte k is 0, and 0 elsewhere (no borrow between bytes).
uint64_t zero_bytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x) & kHigh; }

// 0x80 in byte k where p[k], p[k + 1] and p[k + 2] are equal.
uint64_t triple_starts(const uint8_t* p) {
  const uint64_t a = pt_load_le64(p);
  const uint64_t b = pt_load_le64(p + 1);
  const uint64_t c = pt_load_le64(p + 2);
  return zero_bytes(a ^ b) & zero_bytes(b ^ c);
}

// As count_word for a block's tables, each byte counted with the weight of the same byte of
// `weights` (0 or 1): no branch, since runs come and go without a pattern to predict.
inline void count_word(FloorTables& tables, uint64_t word, uint64_t weights) {
  tables[0 * 256 + (word & 0xFF)] += weights & 1;
  tables[1 * 256 + ((word >> 8) & 0xFF)] += (weights >> 8) & 1;
  tables[2 * 256 + ((word >> 16) & 0xFF)] += (weights >> 16) & 1;
  tables[3 * 256 + ((word >> 24) & 0xFF)] += (weights >> 24) & 1;
  tables[0 * 256 + ((word >> 32) & 0xFF)] += (weights >> 32) & 1;
  tables[1 * 256 + ((word >> 40) & 0xFF)] += (weights >> 40) & 1;
  tables[2 * 256 + ((word >> 48) & 0xFF)] += (weights >> 48) & 1;
  tables[3 * 256 + (word >> 56)] += (weights >> 56) & 1;
}

#if defined(__SSE2__)
// One count for each of four places of a word. The places are taken out of their vectors a word
// at a time: one at a time, each took an extract of its own.
inline void count_quad(FloorTables& tables, uint64_t places) {
  ++tables[places & 0xFFFF];
  ++tables[(places >> 16) & 0xFFFF];
  ++tables[(places >> 32) & 0xFFFF];
  ++tables[places >> 48];
}

// One count for each of the group's places, eight in each half.
inline void count_places(FloorTables& tables, __m128i low, __m128i high) {
  count_quad(tables, static_cast<uint64_t>(_mm_cvtsi128_si64(low)));
  count_quad(tables, static_cast<uint64_t>(_mm_cvtsi128_si64(high)));
  count_quad(tables, static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(low, low))));
  count_quad(tables, static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(high, high))));
}

// The top bit of byte k set where bytes k to k + 2 of the 16 at a, a + 1 and a + 2 are equal.
inline __m128i group_triple_starts(__m128i a, __m128i b, __m128i c) {
  return _mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c));
}

// The top bit of byte k set where it lies in a run of three: one starts at k, k - 1 or k - 2, or
// the group before carries one into bytes 0 and 1.
inline __m128i group_run_flags(__m128i starts, __m128i carried) {
  return _mm_or_si128(_mm_or_si128(starts, _mm_slli_si128(starts, 1)),
                      _mm_or_si128(_mm_slli_si128(starts, 2), carried));
}

// Counts the 16 bytes at p (which has 2 more behind it) outside runs of three into the tables,
// carrying the triple starts in `previous` as triple_starts leaves them: the run flags of 16
// bytes come from three compares, and each byte's table place (its table and value, or its run
// slot) from a few more, so that only the counting itself is one byte at a time.
inline void count_group(FloorTables& tables, const uint8_t* p, uint64_t& previous) {
  alignas(16) static constexpr uint16_t kTableOf[kFloorGroupBytes] = {0, 256, 512, 768, 0, 256, 512, 768,
                                                                      0, 256, 512, 768, 0, 256, 512, 768};
  alignas(16) static constexpr uint16_t kRunSlot[kFloorGroupBytes] = {
      kFloorRunSlots + 0,  kFloorRunSlots + 1,  kFloorRunSlots + 2,  kFloorRunSlots + 3,
      kFloorRunSlots + 4,  kFloorRunSlots + 5,  kFloorRunSlots + 6,  kFloorRunSlots + 7,
      kFloorRunSlots + 8,  kFloorRunSlots + 9,  kFloorRunSlots + 10, kFloorRunSlots + 11,
      kFloorRunSlots + 12, kFloorRunSlots + 13, kFloorRunSlots + 14, kFloorRunSlots + 15};
  auto load = [](const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); };
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = load(p);
  const __m128i b = load(p + 1);
  const __m128i starts = group_triple_starts(a, b, load(p + 2));
  const __m128i carried = _mm_cvtsi64_si128(static_cast<int64_t>(((previous >> 48) | (previous >> 56)) & 0xFFFF));
  const __m128i in_run = _mm_cmplt_epi8(group_run_flags(starts, carried), zero);
  previous = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(starts, 8))) & kHigh;
  // Flat art leaves a few bytes of a group outside runs, which are counted one by one: the
  // places of all sixteen cost more. The lowest bit set is cleared four times, not the bits counted:
  // on the baseline target a bit count is a library call.
  const uint32_t outside = ~static_cast<uint32_t>(_mm_movemask_epi8(in_run)) & 0xFFFF;
  uint32_t beyond_few = outside;
  for (int k = 0; k < kFloorFewOutside; ++k) beyond_few &= beyond_few - 1;
  if (beyond_few == 0) {
    for (uint32_t m = outside; m != 0; m &= m - 1) {
      const int k = std::countr_zero(m);
      ++tables[kTableOf[k] + p[k]];
    }
    return;
  }
  auto places = [&](__m128i bytes, __m128i run, int half) {
    const __m128i table_of = _mm_load_si128(reinterpret_cast<const __m128i*>(kTableOf + 8 * half));
    const __m128i run_slot = _mm_load_si128(reinterpret_cast<const __m128i*>(kRunSlot + 8 * half));
    return _mm_or_si128(_mm_and_si128(run, run_slot), _mm_andnot_si128(run, _mm_or_si128(bytes, table_of)));
  };
  const __m128i low = places(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(in_run, in_run), 0);
  const __m128i high = places(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(in_run, in_run), 1);
  count_places(tables, low, high);
}
#endif

// Sums a block's four tables into counts, adds them to kept_counts when it is given, and answers
// their total; the tables are left cleared for the next block.
inline int64_t sum_tables(FloorTables& tables, uint16_t* counts, uint32_t* kept_counts) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;  // no lane passes a block's bytes
  for (int x = 0; x < 256; x += 16) {
    auto table = [&](int t) {
      auto* const at = reinterpret_cast<__m128i*>(tables + 256 * t + x);
      const __m128i v = _mm_load_si128(at);
      _mm_store_si128(at, zero);
      return v;
    };
    const __m128i t0 = table(0), t1 = table(1), t2 = table(2), t3 = table(3);
    auto widened_sum = [&](auto unpack) {
      return _mm_add_epi16(_mm_add_epi16(unpack(t0, zero), unpack(t1, zero)),
                           _mm_add_epi16(unpack(t2, zero), unpack(t3, zero)));
    };
    const __m128i low = widened_sum([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); });
    const __m128i high = widened_sum([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); });
    _mm_store_si128(reinterpret_cast<__m128i*>(counts + x), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(counts + x + 8), high);
    total = _mm_add_epi16(total, _mm_add_epi16(low, high));
    if (kept_counts != nullptr) {
      auto add = [&](int at, __m128i v) {
        __m128i* const p = reinterpret_cast<__m128i*>(kept_counts + x + at);
        _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), v));
      };
      add(0, _mm_unpacklo_epi16(low, zero));
      add(4, _mm_unpackhi_epi16(low, zero));
      add(8, _mm_unpacklo_epi16(high, zero));
      add(12, _mm_unpackhi_epi16(high, zero));
    }
  }
  const __m128i pairs = _mm_madd_epi16(total, _mm_set1_epi16(1));
  const __m128i quads = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
  return _mm_cvtsi128_si32(_mm_add_epi32(quads, _mm_srli_si128(quads, 4)));
#else
  int64_t total = 0;
  for (int x = 0; x < 256; ++x) {
    counts[x] = static_cast<uint16_t>((tables[x] + tables[256 + x]) + (tables[512 + x] + tables[768 + x]));
    tables[x] = tables[256 + x] = tables[512 + x] = tables[768 + x] = 0;
    total += counts[x];
    if (kept_counts != nullptr) kept_counts[x] += counts[x];
  }
  return total;
#endif
}

bool triple_at(const uint8_t* src, int64_t len, int64_t j) {
  return j >= 0 && j + 2 < len && src[j] == src[j + 1] && src[j + 1] == src[j + 2];
}

}  // namespace

double slz_array_cost_floor(const uint8_t* src, int64_t len, double enough, uint32_t* kept_counts,
                            int64_t* max_block_kept) {
  // c log2 c in 1/65,536 bit for the counts a block can hold.
  static const std::array<uint32_t, kFloorBlock + 1> xlog2x = [] {
    std::array<uint32_t, kFloorBlock + 1> t{};
    for (int64_t c = 1; c <= kFloorBlock; ++c)
      t[c] = static_cast<uint32_t>(
          std::llround(static_cast<double>(c) * std::log2(static_cast<double>(c)) * kFloorBitUnit));
    return t;
  }();
  // Only bytes outside runs of three count: an RLE array, or an RLE part of a multi-array, may
  // code a run in a few bytes, while every other byte is a literal of some order-0 code (raw,
  // Huffman, or the Huffman-coded literals of an RLE array), which cannot go below the bytes'
  // order-0 entropy. Splitting into blocks only lowers that entropy, and a part's cut inside a
  // block can win back at most one bit per byte of the block.
  const int64_t word_end = len >= kFloorWordReach ? len - kFloorWordReach + 1 : 0;
  uint64_t previous = 0;
  int64_t bits = 0;
  if (kept_counts != nullptr) std::fill(kept_counts, kept_counts + 256, 0u);
  // Cleared once: each block's sum clears its count tables, and the run slots are never read.
  // Cleared per block, the tables had cost a twentieth of the floor.
  alignas(64) FloorTables tables = {};
  int64_t most_kept = 0;
  for (int64_t block = 0; block < len; block += kFloorBlock) {
    const int64_t end = std::min(len, block + kFloorBlock);
    int64_t i = block;
#if defined(__SSE2__)
    for (; i + kFloorGroupBytes <= end && i + kFloorGroupBytes + 2 <= len; i += kFloorGroupBytes)
      count_group(tables, src + i, previous);
#endif
    for (; i + kFloorWordBytes <= end && i < word_end; i += kFloorWordBytes) {
      const uint64_t t = triple_starts(src + i);
      const uint64_t in_run = t | (t << 8) | (t << 16) | (previous >> 48) | (previous >> 56);
      previous = t;
      count_word(tables, pt_load_le64(src + i), (~in_run & kHigh) >> 7);
    }
    for (; i < end; ++i) {
      if (triple_at(src, len, i) || triple_at(src, len, i - 1) || triple_at(src, len, i - 2)) continue;
      ++tables[src[i]];
    }
    alignas(16) uint16_t counts[256];
    const int64_t kept = sum_tables(tables, counts, kept_counts);
    most_kept = std::max(most_kept, kept);
    // Two sums, so that the lookups do not wait on one adder. Four counts are read as one word:
    // read one at a time, the compiler had gathered them into vectors lane by lane.
    uint64_t sum_even = 0;
    uint64_t sum_odd = 0;
    for (int x = 0; x < 256; x += 4) {
      uint64_t four;
      std::memcpy(&four, counts + x, sizeof four);
      sum_even += xlog2x[four & 0xFFFF] + xlog2x[(four >> 32) & 0xFFFF];
      sum_odd += xlog2x[(four >> 16) & 0xFFFF] + xlog2x[four >> 48];
    }
    const uint64_t sum = sum_even + sum_odd;
    bits += static_cast<int64_t>(xlog2x[kept]) - static_cast<int64_t>(sum);
    // No block adds less than 0 bits, so the blocks so far are a floor already.
    if (static_cast<double>(bits) / (8.0 * kFloorBitUnit) > enough) break;
  }
  if (max_block_kept != nullptr) *max_block_kept = most_kept;
  return static_cast<double>(bits) / (8.0 * kFloorBitUnit);
}

double slz_cut_cost_floor(double cost_floor, int64_t max_block_kept, int parts) {
  // The entropy of a block's bytes is at most the sum of its pieces' and the entropy of the
  // pieces' shares, which is below log2 of their count, at most a bit a cut for each byte.
  return std::max(0.0, cost_floor - (parts - 1) * static_cast<double>(max_block_kept) / 8.0);
}

slz_runs slz_remove_run_bytes(const uint8_t* src, int64_t len, uint32_t* counts) {
  slz_runs runs;
  for (int64_t i = 0; i + 2 < len;) {
    int64_t j = i;
    if (i + kFloorWordReach <= len) {
      const uint64_t t = triple_starts(src + i);
      if (t == 0) {
        i += kFloorWordBytes;
        continue;
      }
      j = i + __builtin_ctzll(t) / 8;
    } else if (!triple_at(src, len, i)) {
      ++i;
      continue;
    }
    // The run goes on while its byte does; no run of three starts inside it or on its last two.
    int64_t end = j + 3;
    while (end < len && src[end] == src[j]) ++end;
    counts[src[j]] -= static_cast<uint32_t>(end - j);
    const bool long_run = end - j >= kSlzRleNewByteMinRun;
    ++runs.count;
    runs.long_count += long_run;
    runs.short_zero_count += !long_run && src[j] == 0;
    i = end;
  }
  return runs;
}

namespace {

// The two counts of the count floor, in bits, and what each part may take off them.
constexpr int64_t kRunBits = 3;
constexpr int64_t kLongRunBits = 8;
constexpr double kOutsideCountPartBytes = 1.0;
constexpr double kRunCountPartBytes = 4.0;

int64_t run_count_bits(slz_runs runs) { return kLongRunBits * runs.long_count + kRunBits * runs.short_zero_count; }

double count_floor(int64_t outside, slz_runs runs, int parts) {
  return std::max(static_cast<double>(outside + kRunBits * runs.count) / 8.0 - parts * kOutsideCountPartBytes,
                  static_cast<double>(run_count_bits(runs)) / 8.0 - parts * kRunCountPartBytes);
}

// What the runs of an array, counted whole, add over its parts to the entropy of the bytes
// outside them: slz_part_runs_floor for each part, where each cut may have split a run and lost
// its three bits, or the byte of a long one.
double parts_runs_floor(slz_runs runs, int parts) {
  const int64_t cuts = parts - 1;
  const double short_count = static_cast<double>(kRunBits * (runs.count - cuts)) / 8.0 - parts * kOutsideCountPartBytes;
  const double long_count =
      static_cast<double>(run_count_bits(runs) - kLongRunBits * cuts) / 8.0 - parts * kRunCountPartBytes;
  return std::max({0.0, short_count, long_count});
}

}  // namespace

double slz_part_runs_floor(slz_runs runs) { return parts_runs_floor(runs, 1); }

namespace {

// The counts of the count floor over src[0, len), taken up to one end after another; the long
// and short-zero runs only with kLongRuns (they take most of the work).
template <bool kLongRuns>
class RunCounter {
 public:
  RunCounter(const uint8_t* src, int64_t len) : src_(src), len_(len) {}

  void count_to(int64_t end) {
#if defined(__SSE2__)
    if (i_ + kFloorGroupBytes <= end && i_ + kGroupReach <= len_) count_groups(end);
#endif
    for (; i_ < end; ++i_) {
      const bool start = triple_at(src_, len_, i_);
      if (start && equal_before_ == 0) {
        ++runs_.count;
        if constexpr (kLongRuns) {
          const bool long_run =
              i_ + kSlzRleNewByteMinRun <= len_ &&
              std::all_of(src_ + i_, src_ + i_ + kSlzRleNewByteMinRun, [&](uint8_t x) { return x == src_[i_]; });
          runs_.long_count += long_run;
          runs_.short_zero_count += !long_run && src_[i_] == 0;
        }
      }
      equal_before_ = i_ + 1 < len_ && src_[i_] == src_[i_ + 1];
      const uint32_t in_run = (start ? 7u : 0u) | reach_;
      outside_ += (in_run & 1) == 0;
      reach_ = in_run >> 1;
    }
  }

  double floor(int parts) const { return count_floor(outside_, runs_, parts); }
  // What the runs add to the bytes outside them over `parts` parts.
  double runs_floor(int parts) const { return parts_runs_floor(runs_, parts); }
  // The larger count of the runs alone, before any part's allowance, which the projection scales.
  double runs_count() const { return count_floor(0, runs_, 0); }
  // With the long runs counted, each part pays for its runs besides the bytes outside them.
  double floor(int parts, double outside_floor) const {
    if constexpr (kLongRuns) return std::max(floor(parts), outside_floor + runs_floor(parts));
    return floor(parts);
  }

 private:
#if defined(__SSE2__)
  // A group's run flags need the 2 bytes after it, its long runs the 7 after it.
  static constexpr int kReadBytes = kLongRuns ? kSlzRleNewByteMinRun : 3;
  static constexpr int64_t kGroupReach = kFloorGroupBytes + kReadBytes - 1;
  static_assert(kSlzRleNewByteMinRun == 8, "a long run is told from the compares of 8 bytes");

  // 16 bytes at a time, the flags kept as bytes and summed with SAD: counted from bit masks,
  // the bits cost a library call each where the processor's bit count is not assumed.
  void count_groups(int64_t end) {
    auto load = [&](int64_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_ + at)); };
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(1);
    auto sum = [&](__m128i flags) { return _mm_sad_epu8(_mm_and_si128(flags, ones), zero); };
    // What the group before leaves: run flags of this group's first two bytes, and whether its
    // first byte equals the one before.
    __m128i reach = _mm_cvtsi32_si128(((reach_ & 1) ? 0xFF : 0) | ((reach_ & 2) ? 0xFF00 : 0));
    __m128i equal_before = _mm_cvtsi32_si128(equal_before_ ? 0xFF : 0);
    __m128i outside = zero;
    __m128i runs = zero;
    __m128i long_runs = zero;
    __m128i short_zero_runs = zero;
    for (; i_ + kFloorGroupBytes <= end && i_ + kGroupReach <= len_; i_ += kFloorGroupBytes) {
      __m128i at[kReadBytes];
      for (int k = 0; k < kReadBytes; ++k) at[k] = load(i_ + k);
      const __m128i next_equal = _mm_cmpeq_epi8(at[0], at[1]);
      // Bytes k to k + 2 are equal; a run starts where its byte differs from the one before,
      // and is long when bytes k to k + 7 are.
      const __m128i starts = group_triple_starts(at[0], at[1], at[2]);
      const __m128i first = _mm_andnot_si128(_mm_or_si128(_mm_slli_si128(next_equal, 1), equal_before), starts);
      runs = _mm_add_epi64(runs, sum(first));
      if constexpr (kLongRuns) {
        __m128i long_first = first;
        for (int k = 2; k + 1 < kReadBytes; ++k)
          long_first = _mm_and_si128(long_first, _mm_cmpeq_epi8(at[k], at[k + 1]));
        long_runs = _mm_add_epi64(long_runs, sum(long_first));
        const __m128i zero_first = _mm_and_si128(first, _mm_cmpeq_epi8(at[0], zero));
        short_zero_runs = _mm_add_epi64(short_zero_runs, sum(_mm_andnot_si128(long_first, zero_first)));
      }
      const __m128i in_run = group_run_flags(starts, reach);
      outside = _mm_add_epi64(outside, sum(_mm_andnot_si128(in_run, ones)));
      reach = _mm_or_si128(_mm_srli_si128(starts, 14), _mm_srli_si128(starts, 15));
      equal_before = _mm_srli_si128(next_equal, 15);
    }
    auto total = [](__m128i v) { return _mm_cvtsi128_si64(v) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)); };
    outside_ += total(outside);
    runs_.count += total(runs);
    runs_.long_count += total(long_runs);
    runs_.short_zero_count += total(short_zero_runs);
    reach_ = static_cast<uint32_t>(_mm_movemask_epi8(reach)) & 3;
    equal_before_ = static_cast<uint32_t>(_mm_movemask_epi8(equal_before)) & 1;
  }
#endif

  const uint8_t* src_;
  int64_t len_;
  int64_t i_ = 0;
  int64_t outside_ = 0;  // bytes outside runs of three
  slz_runs runs_;
  uint32_t reach_ = 0;         // run flags of the bytes from i_ on
  uint32_t equal_before_ = 0;  // src_[i_ - 1] == src_[i_]
};

// outside_floor: what the bytes outside runs cost at the least, which the counts only add to.
template <bool kLongRuns>
bool count_floor_exceeds(const uint8_t* src, int64_t len, int parts, float bar, double outside_floor) {
  const double needed = slz_floor_needed(1, bar);
  if (!(needed < outside_floor + static_cast<double>(len) / 8.0)) return false;
  // Flat art passes the bar many times over: where the first sixteenth does not point to that by
  // a margin, the rest is not counted, which only leaves the trials to run (block-compressed
  // photographs come near the bar, and seldom pass it).
  constexpr double kMargin = 1.25;
  RunCounter<kLongRuns> counter(src, len);
  counter.count_to(len / 16);
  const bool counts_may_exceed = 16.0 * counter.floor(0) > kMargin * needed;
  const bool runs_may_exceed = kLongRuns && 16.0 * counter.runs_count() > kMargin * (needed - outside_floor);
  if (!counts_may_exceed && !runs_may_exceed) return false;
  for (int eighth = 1; eighth <= 8; ++eighth) {
    counter.count_to(len * eighth / 8);
    if (counter.floor(parts, outside_floor) > needed) return true;
  }
  return false;
}

}  // namespace

double slz_array_count_floor(const uint8_t* src, int64_t len, int parts) {
  RunCounter<true> counter(src, len);
  counter.count_to(len);
  return counter.floor(parts);
}

double slz_array_runs_floor(const uint8_t* src, int64_t len, int parts, double outside_floor) {
  RunCounter<true> counter(src, len);
  counter.count_to(len);
  return counter.floor(parts, outside_floor);
}

bool slz_count_floor_exceeds(const uint8_t* src, int64_t len, int parts, float bar) {
  return count_floor_exceeds<false>(src, len, parts, bar, 0.0);
}

bool slz_runs_floor_exceeds(const uint8_t* src, int64_t len, int parts, float bar, double outside_floor) {
  return count_floor_exceeds<true>(src, len, parts, bar, outside_floor);
}

double slz_counts_cost_floor(const uint32_t* counts) {
  // c log2 c in double, exact far below the floor's margin, for the counts most arrays hold.
  constexpr uint32_t kTableCounts = 4096;
  static const std::array<double, kTableCounts> xlog2x = [] {
    std::array<double, kTableCounts> t{};
    for (uint32_t c = 1; c < kTableCounts; ++c) t[c] = c * std::log2(static_cast<double>(c));
    return t;
  }();
  auto term = [&](uint64_t c) { return c < kTableCounts ? xlog2x[c] : c * std::log2(static_cast<double>(c)); };
  double sum = 0.0;
  uint64_t total = 0;
  for (int x = 0; x < 256; ++x) {
    sum += term(counts[x]);
    total += counts[x];
  }
  return (term(total) - sum) / 8.0;
}

double slz_one_part_cost_floor(const uint32_t* counts, float lambda, const slz_decode_cost_model* model) {
  const double entropy = slz_counts_cost_floor(counts);
  uint64_t kept = 0;
  int present = 0;
  for (int x = 0; x < 256; ++x) {
    kept += counts[x];
    present += counts[x] != 0;
  }
  // An RLE array whose literals are all one value codes them in a few bytes without a Huffman
  // array; a negative lambda would make decode time a gain.
  if (present < 2 || lambda < 0.0f) return entropy;
  // The 5-byte header; stored literals are behind a flag byte, Huffman codes behind a 2-byte
  // section length. The decode time of a Huffman array (in one section or two) is an increasing
  // line in its bytes, of which there are at least the counted ones; its slope and offset are
  // taken a little under the model's, for the float rounding of its sums.
  constexpr double kHeader = 5.0;
  constexpr double kStoredFlag = 1.0;
  constexpr double kSectionLength = 2.0;
  constexpr double kTimeShare = 0.99;
  constexpr int64_t kSlopeSpan = 4096;
  const double huff0 = model->time_huffman(0, 0);
  const double split0 = model->time_huffman_split(0, 0);
  const double slope =
      std::min(model->time_huffman(kSlopeSpan, 0) - huff0, model->time_huffman_split(kSlopeSpan, 0) - split0) /
      static_cast<double>(kSlopeSpan);
  const double time = std::min(huff0, split0) + std::max(0.0, slope) * static_cast<double>(kept);
  const double coded = entropy + kHeader + kSectionLength + kTimeShare * static_cast<double>(lambda) * time;
  const double stored = static_cast<double>(kept) + kHeader + kStoredFlag;
  return std::max(entropy, std::min(coded, stored));
}

double slz_floor_needed(int parts, float bar) {
  return static_cast<double>(bar) + kFloorMargin + static_cast<double>(parts - 1) * kSlzFloorCutBytes;
}

bool slz_floor_exceeds(double floor, int parts, float bar) { return floor > slz_floor_needed(parts, bar); }

bool slz_floor_may_exceed(const uint32_t* counts, int64_t len, float bar) {
  const double estimate = slz_estimate_array_bits(counts, 256, static_cast<uint32_t>(len)) / 8.0;
  return kFloorShareOfEstimate * estimate > static_cast<double>(bar);
}

uint32_t slz_estimate_array_bits(const uint32_t* counts, int num_counts, uint32_t total) {
  return estimate_array_bits(slz_encode_kernels(), counts, num_counts, total);
}

uint32_t slz_estimate_array_bits_on(ptCpuPath path, const uint32_t* counts, int num_counts, uint32_t total) {
  return estimate_array_bits(slz_encode_kernels_on(path), counts, num_counts, total);
}
