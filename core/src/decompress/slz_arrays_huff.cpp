// Huffman arrays (types 2 and 4): the two code-length header forms, the decoding table of up to
// 11 bits, and the three interleaved streams of each stream section.
//
// The streams are decoded in two steps: a fast loop that refills each stream with one 8-byte load
// and decodes 5 symbols per stream between refills (5 x 11 bits fit the 56 refilled bits), and a
// careful loop for the last symbols that reads byte by byte and sees 0 bits past a stream's bytes.
// The fast loop may look at bytes of a neighbouring stream or section; that cannot change a
// symbol of a valid array (a complete prefix code decodes the same whatever follows a code) and an
// invalid one fails the exact end checks, which compare the bytes each stream used with the bytes
// it owns.
#include "decompress/slz_arrays_huff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decompress/slz_arrays_internal.h"
#include "x86/ptcpufeatures.h"

namespace {

constexpr int HUFF_TABLE_SIZE = 1 << kSlzHuffMaxCodeLen;

// Each stream decodes this many symbols between refills.
constexpr int HUFF_SYMBOLS_PER_REFILL = 5;
constexpr intptr_t HUFF_PASS_OUTPUT = 3 * HUFF_SYMBOLS_PER_REFILL;
constexpr intptr_t HUFF_LOAD_BYTES = 8;

// ---- code lengths ---------------------------------------------------------------------------

// The code as the header lists it: each slot's length and symbol, and the slots of each length
// as bit sets (64 slots a word), from which the table takes canonical order: by length, then by
// slot. The lengths past num read as 0 up to the next multiple of 16.
struct huff_code {
  int num = 0;
  int longest = 0;
  uint8_t lens[256 + 16];
  uint8_t syms[256 + 16];
  uint64_t sets[kSlzHuffMaxCodeLen + 1][4];

  int words() const { return (num + 63) / 64; }
};

// The sets' words end with the code's last slot; their 16-slot pieces past it are empty. Cleared
// before the pieces are written, one store per length; a code has at least two slots.
void clear_last_words(huff_code& c) {
#pragma GCC unroll 11
  for (int len = 1; len <= kSlzHuffMaxCodeLen; ++len) c.sets[len][c.words() - 1] = 0;
}

#if defined(__SSE2__)
// Sixteen slots' lengths (slot 16 g on) into the sets and the longest length.
[[gnu::always_inline]] inline void add_to_sets(huff_code& c, int g, __m128i lens, __m128i& longest) {
  longest = _mm_max_epu8(longest, lens);
#pragma GCC unroll 11
  for (int len = 1; len <= kSlzHuffMaxCodeLen; ++len) {
    const uint16_t m = uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(lens, _mm_set1_epi8(char(len)))));
    std::memcpy(reinterpret_cast<uint8_t*>(c.sets[len]) + 2 * g, &m, 2);
  }
}

[[gnu::always_inline]] inline int horizontal_max(__m128i v) {
  v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
  return _mm_cvtsi128_si32(v) & 0xFF;
}
#endif

// The sets and the longest length from the lengths listed so far (the first form's readers).
void find_length_sets(huff_code& c) {
  for (int i = c.num; i < ((c.num + 15) & ~15); ++i) c.lens[i] = 0;
#if defined(__SSE2__)
  clear_last_words(c);
  __m128i longest = _mm_setzero_si128();
  for (int g = 0; 16 * g < c.num; ++g)
    add_to_sets(c, g, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.lens + 16 * g)), longest);
  c.longest = horizontal_max(longest);
#else
  std::memset(c.sets, 0, sizeof c.sets);
  c.longest = 0;
  for (int i = 0; i < c.num; ++i) {
    c.sets[c.lens[i]][i >> 6] |= uint64_t(1) << (i & 63);
    c.longest = std::max<int>(c.longest, c.lens[i]);
  }
#endif
}

// z zero bits (at most 7), then z + 2 bits whose first is 1: 2 to 511, or -1.
int read_gamma(slz_header_bits& r) {
  uint64_t w = slz_header_bits_window(r);
  int z = w ? __builtin_clzll(w) : 64;
  if (z > 7) return -1;
  r.bitpos += z;
  return int(slz_header_bits_read(r, z + 2));
}

// The sparse list and the run list. Answers the number of symbols; 1 means a single symbol,
// which is stored in *single.
int read_codelens(slz_header_bits& r, huff_code& c, int* single) {
  if (slz_header_bits_read(r, 1) == 0) {
    int num = int(slz_header_bits_read(r, 8));
    if (num == 0) return -1;
    if (num == 1) {
      *single = int(slz_header_bits_read(r, 8));
      return 1;
    }
    int cb = int(slz_header_bits_read(r, 3));
    if (cb > 4) return -1;
    for (int i = 0; i < num; ++i) {
      int sym = int(slz_header_bits_read(r, 8));
      int x = int(slz_header_bits_read(r, cb));
      if (x > 10) return -1;
      c.lens[i] = uint8_t(x + 1);
      c.syms[i] = uint8_t(sym);
    }
    c.num = num;
    find_length_sets(c);
    return num;
  }

  int rice_bits = int(slz_header_bits_read(r, 2));
  int max_zeros = 20 >> rice_bits;
  int a = kSlzCodeLenPredictionStart;
  int s = 0;
  int count = 0;
  if (slz_header_bits_read(r, 1) == 0) {
    int g = read_gamma(r);
    if (g < 0) return -1;
    s = g - 1;
  }
  while (s < 256) {
    // A gamma number with too many leading zeros stands for 511, which no run or skip survives.
    int g = read_gamma(r);
    if (g < 0 || s + g - 1 > 256) return -1;
    for (int i = 0; i < g - 1; ++i, ++s) {
      uint64_t w = slz_header_bits_window(r);
      int z = w ? __builtin_clzll(w) : 64;
      if (z > max_zeros) return -1;
      r.bitpos += z + 1;
      int u = (z << rice_bits) | int(slz_header_bits_read(r, rice_bits));
      int len = slz_zigzag_decode(u) + slz_codelen_prediction(a);
      if (len < 1 || len > kSlzHuffMaxCodeLen) return -1;
      a = slz_codelen_next_prediction(a, len);
      c.lens[count] = uint8_t(len);
      c.syms[count] = uint8_t(s);
      ++count;
    }
    if (s < 256) {
      g = read_gamma(r);
      if (g < 0) return -1;
      s += g - 1;
    }
  }
  if (s != 256 || count < 2) return -1;
  c.num = count;
  find_length_sets(c);
  return count;
}

// Whether every pair's widths are in range: a count's below 9, a gap's below 8. Sixteen widths at
// a time, the last sixteen overlapping the ones before, so no read passes the last width.
inline bool range_widths_fit(const uint8_t* widths, int pairs) {
  const int n = 2 * pairs;
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i limits = _mm_set1_epi16(0x0708);  // 8 in the even bytes, 7 in the odd
    auto over = [&](int i) {
      return _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(widths + i)), limits);
    };
    __m128i any = over(n - 16);
    for (int i = 0; i < n - 16; i += 16) any = _mm_or_si128(any, over(i));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  unsigned any = 0;
  for (int i = 0; i < n; i += 2) any |= unsigned(widths[i] >= 9) | unsigned(widths[i + 1] >= 8);
  return any == 0;
}

// The present symbols as ranges, each handed to take(first, count) as it is read; false when the
// fields are refused. The running symbol and count only grow, so the symbol is checked once at the
// end and the count (which bounds what take writes) at once.
template <class Take>
[[gnu::always_inline]] inline bool read_symbol_ranges(int num, int F, const uint8_t* widths, slz_header_bits& r,
                                                      Take take) {
  int sym = 0;
  int placed = 0;
  if (F & 1) {
    int w0 = *widths++;
    if (w0 >= 8) return false;
    sym = (2 << w0) - 1 + int(slz_header_bits_read(r, w0 + 1));
  }
  const int pairs = F / 2;
  if (!range_widths_fit(widths, pairs)) return false;
  // The reader stays in registers: take writes bytes, which could be the reader's as far as the
  // compiler knows. Windows load straight from the bytes while all 8 lie inside them.
  const uint8_t* const start = r.start;
  const intptr_t len = r.len;
  intptr_t pos = r.bitpos;
  const intptr_t in_place_end = 8 * (len - 7);
  for (int i = 0; i < pairs; ++i) {
    const unsigned a = widths[2 * i];
    const unsigned b = widths[2 * i + 1];
    // Both fields, at most 16 bits, from one window; each is read with the 1 bit that its value
    // carries above it: 2^a + x, and 2^(b+1) - 1 + y. The 1 comes in from the bottom by a
    // rotation, which needs no 64-bit constant in a register.
    const uint64_t w = pos < in_place_end ? pt_load_be64(start + (pos >> 3)) << (pos & 7)
                                          : slz_header_bits_window(slz_header_bits{start, len, pos});
    const int count = int(std::rotr(w | 1, 1) >> (63 - a));
    const int gap = int(std::rotr((w << a) | 1, 1) >> (62 - b)) - 1;
    pos += a + b + 1;
    if (placed + count >= num) return false;
    take(sym, count);
    placed += count;
    sym += count + gap;
  }
  r.bitpos = pos;
  if (sym >= 256 || sym + (num - placed) > 256) return false;
  take(sym, num - placed);
  return true;
}

// The lengths of the second form's num slots from their zigzag deltas: a running sum S starts at
// 30, and each length is the delta plus S / 4 plus 1, all modulo 256; then the sets. Sixteen slots
// at a time, the sums as a prefix sum over the vector. False when a length lies outside 1 to 11.
bool codelens_from_deltas(const uint8_t* values, huff_code& c) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i S = _mm_set1_epi8(30);
  __m128i bad = zero;
  __m128i longest = zero;
  clear_last_words(c);
  int g = 0;
  for (; 16 * g < c.num; ++g) {
    const int i = 16 * g;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    const __m128i d = _mm_xor_si128(_mm_and_si128(_mm_srli_epi16(v, 1), _mm_set1_epi8(0x7F)),
                                    _mm_sub_epi8(zero, _mm_and_si128(v, one)));
    __m128i p = _mm_add_epi8(d, _mm_slli_si128(d, 1));
    p = _mm_add_epi8(p, _mm_slli_si128(p, 2));
    p = _mm_add_epi8(p, _mm_slli_si128(p, 4));
    p = _mm_add_epi8(p, _mm_slli_si128(p, 8));
    const __m128i s = _mm_add_epi8(S, _mm_slli_si128(p, 1));
    const __m128i quarter = _mm_and_si128(_mm_srli_epi16(s, 2), _mm_set1_epi8(0x3F));
    const __m128i valid = _mm_cmpgt_epi8(_mm_set1_epi8(char(std::min(c.num - i, 16))), lane);
    const __m128i len = _mm_and_si128(_mm_add_epi8(_mm_add_epi8(d, quarter), one), valid);
    const __m128i in_range = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(len, one), _mm_set1_epi8(10)), zero);
    bad = _mm_or_si128(bad, _mm_andnot_si128(in_range, valid));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.lens + i), len);
    add_to_sets(c, g, len, longest);
    S = _mm_add_epi8(S, _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(p, p), 0xFF), 0xFF));
  }
  c.longest = horizontal_max(longest);
  return _mm_movemask_epi8(bad) == 0;
#else
  uint8_t S = 30;
  for (int i = 0; i < c.num; ++i) {
    const uint8_t v = values[i];
    const uint8_t d = uint8_t((v >> 1) ^ -(v & 1));
    const uint8_t len = uint8_t(d + (S >> 2) + 1);
    if (len < 1 || len > kSlzHuffMaxCodeLen) return false;
    c.lens[i] = len;
    S = uint8_t(S + d);
  }
  find_length_sets(c);
  return true;
#endif
}

// The second form: Rice-coded length deltas over symbol ranges.
int read_codelens2(slz_header_bits& r, huff_code& c) {
  int rice_bits = int(slz_header_bits_read(r, 2));
  int num = int(slz_header_bits_read(r, 8)) + 1;
  if (num < 2) return -1;
  int F = slz_read_range_count(r, num);
  uint8_t values[SLZ_MAX_UNARY_VALUES + 16];
  if (slz_decode_unary_values(values, num + F, r) < 0) return -1;
  if (slz_decode_rice_remainders(values, num, rice_bits, r) < 0) return -1;

  c.num = num;
  if (!codelens_from_deltas(values, c)) return -1;

  // The symbol of each slot, written as each range is read. Most ranges hold a few symbols: each
  // is written 16 at a time, which keeps the branches the same from range to range; the bytes past
  // a range's count are overwritten by the next range or lie in the spare room.
  uint8_t* d = c.syms;
  const bool ok = read_symbol_ranges(num, F, values + num, r, [&d](int first, int count) {
    // A range holds at least one symbol.
    int k = 0;
    do {
      // Bytes first + k + j for j = 0 to 15; a byte past 255 carries only into later bytes,
      // which lie past the range.
      const uint64_t x = uint64_t(first + k) * 0x0101010101010101u;
      const uint64_t v[2] = {x + 0x0706050403020100u, x + 0x0F0E0D0C0B0A0908u};
      std::memcpy(d + k, v, 16);
      k += 16;
    } while (k < count);
    d += count;
  });
  return ok ? num : -1;
}

// ---- decoding table -------------------------------------------------------------------------

constexpr std::array<uint8_t, 256> make_reverse8() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int v = 0;
    for (int bit = 0; bit < 8; ++bit) v |= ((i >> bit) & 1) << (7 - bit);
    t[i] = uint8_t(v);
  }
  return t;
}
constexpr std::array<uint8_t, 256> reverse8 = make_reverse8();

// Copies the first half entries after themselves. Most halves are short, and a call to memcpy
// costs more than the copy; from 256 bytes on, the library's copy, with the widest steps the
// processor has, is the faster (split arrays 1.04-1.06x as fast as with 16-byte steps).
constexpr uint32_t HUFF_LIBRARY_COPY_ENTRIES = 128;

[[gnu::always_inline]] inline void double_table(uint16_t* table, uint32_t half) {
  if (half < 8) {
    for (uint32_t i = 0; i < half; ++i) table[half + i] = table[i];
    return;
  }
  if (half >= HUFF_LIBRARY_COPY_ENTRIES) {
    std::memcpy(table + half, table, half * sizeof *table);
    return;
  }
  for (uint32_t i = 0; i < half; i += 8) {
    uint64_t x[2];
    std::memcpy(x, table + i, 16);
    std::memcpy(table + half + i, x, 16);
  }
}

// The table entries of the slots, length | symbol << 8.
void make_entries(const huff_code& c, uint16_t* entries) {
#if defined(__SSE2__)
  for (int i = 0; i < c.num; i += 16) {
    const __m128i lens = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.lens + i));
    const __m128i syms = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.syms + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + i), _mm_unpacklo_epi8(lens, syms));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + i + 8), _mm_unpackhi_epi8(lens, syms));
  }
#else
  for (int i = 0; i < c.num; ++i) entries[i] = uint16_t(c.lens[i] | (c.syms[i] << 8));
#endif
}

// Assigns the canonical codes length by length and writes the table indexed by the next bits of
// an LSB-first stream, as many as the longest code has: a code of length L, sent most significant
// bit first, owns the entries whose low L bits are its bits reversed. The table grows by doubling:
// before the codes of length L are placed, the first 2^(L-1) entries (periodic in every shorter
// code) are copied up to 2^L, so each code is written once and the rest is memcpy. Most arrays
// have no code of 11 bits, and their table stops short, though never below 256 entries: the
// one-section passes then find their mask among four constants. Answers the mask of the table's
// index, or 0 when the lengths do not fill the code space exactly. A length that overfills it is
// refused once its codes are placed; until then their places are taken modulo its 2^L entries,
// which keeps every write inside the table.
uint32_t build_decode_table(const huff_code& c, uint16_t* table) {
  uint16_t entries[256 + 16];
  make_entries(c, entries);
  // Read once: the table's stores could change the code's fields as far as the compiler knows.
  const int words = c.words();
  const int longest = c.longest;
  uint32_t code = 0;  // the next code of the current length
  table[0] = 0;
  // One length's codes, each at the place reversed(code) names. Unsigned places, which need no
  // sign extension to index with. False when the length overfills the code space.
  auto place_length = [&](int len, auto reversed) {
    double_table(table, 1u << (len - 1));
    for (int w = 0; w < words; ++w) {
      const uint16_t* e = entries + 64 * w;
      for (uint64_t m = c.sets[len][w]; m != 0; m &= m - 1, ++code)
        table[reversed(code)] = e[unsigned(std::countr_zero(m))];
    }
    const bool fits = code <= (1u << len);
    code <<= 1;
    return fits;
  };
  // The lengths up to 8 apart from the longer ones, whose codes take two bytes to reverse: a test
  // of the length inside would run once per length and word.
  for (int len = 1; len <= std::min(longest, 8); ++len) {
    const unsigned down = unsigned(8 - len);
    if (!place_length(len, [down](uint32_t k) { return unsigned(reverse8[k & 0xFF]) >> down; })) return 0;
  }
  for (int len = 9; len <= longest; ++len) {
    const unsigned down = unsigned(16 - len);
    if (!place_length(len, [down](uint32_t k) {
          return ((unsigned(reverse8[k & 0xFF]) << 8) | reverse8[(k >> 8) & 0xFF]) >> down;
        }))
      return 0;
  }
  if (code != (2u << longest)) return 0;
  for (int len = longest; len < 8; ++len) double_table(table, 1u << len);
  return (1u << std::max(longest, 8)) - 1;
}

// ---- stream sections ------------------------------------------------------------------------

struct huff_section {
  uint8_t* out;
  uint8_t* out_end;
  const uint8_t* s1;      // stream 1: s1 to s1_end, forward
  const uint8_t* s1_end;  // streams 3 (forward) and 2 (backward) share s1_end to end
  const uint8_t* end;
  const uint8_t* p1;  // next byte to load
  const uint8_t* p3;
  const uint8_t* p2;  // one past the next byte to load
  // The payload: the fast loop's loads stay inside it, though they may cross into the bytes of
  // the other streams or the other section.
  const uint8_t* lo;
  const uint8_t* hi;
  slz_lsb_bits b1, b2, b3;
};

// Written field by field where the section is kept: a copy of a section just built would load
// its 16-byte pieces from 8-byte stores, which the processor cannot forward.
void init_section(huff_section& s, const uint8_t* start, const uint8_t* end, intptr_t comp_len1, uint8_t* out,
                  uint8_t* out_end, const uint8_t* lo, const uint8_t* hi) {
  s.out = out;
  s.out_end = out_end;
  s.s1 = start + 2;
  s.s1_end = s.s1 + comp_len1;
  s.end = end;
  s.p1 = s.s1;
  s.p3 = s.s1_end;
  s.p2 = end;
  s.lo = lo;
  s.hi = hi;
  s.b1 = s.b2 = s.b3 = slz_lsb_bits{0, 0};
}

[[gnu::always_inline]] inline uint8_t decode_symbol(slz_lsb_bits& b, const uint16_t* table, uint32_t mask) {
  uint32_t e = table[b.bits & mask];
  b.bits >>= (e & 0xFF);
  b.n -= (e & 0xFF);
  // Keeps the count's updates one by one: summed up at the refill instead, the five lengths of
  // each stream stay live across the pass and push the bit buffers out of registers.
  asm("" : "+r"(b.n));
  return uint8_t(e >> 8);
}

// Every 8-byte load of the next pass stays inside the payload, and the pass's 15 symbols fit in
// the output. A load may reach into the bytes of other streams: a stream whose symbols take bits
// from there has run past its own and fails the end checks whatever it decoded.
[[gnu::always_inline]] inline bool fast_loads_fit(const huff_section& s) {
  return s.hi - s.p1 >= HUFF_LOAD_BYTES && s.hi - s.p3 >= HUFF_LOAD_BYTES && s.p2 - s.lo >= HUFF_LOAD_BYTES;
}

[[gnu::always_inline]] inline bool fast_pass_fits(const huff_section& s) {
  return s.out_end - s.out >= HUFF_PASS_OUTPUT && fast_loads_fit(s);
}

// Passes that fit for sure: a refill moves a stream on by at most HUFF_PASS_STEP bytes. Counted
// once for many passes, it keeps the limits out of the loop, where their registers are wanted.
constexpr intptr_t HUFF_PASS_STEP = HUFF_LOAD_BYTES - 1;

[[gnu::always_inline]] inline intptr_t sure_passes(const huff_section& s) {
  const intptr_t room = std::min({s.hi - s.p1, s.hi - s.p3, s.p2 - s.lo}) - HUFF_LOAD_BYTES;
  if (room < 0) return 0;
  return std::min<intptr_t>(room / HUFF_PASS_STEP + 1, (s.out_end - s.out) / HUFF_PASS_OUTPUT);
}

// The pass's own step: the whole entry comes off the count, symbol and all. The count's low byte
// stays exact (it holds at most 63 bits and a pass takes fewer), and the pass keeps only that
// byte, which spares each symbol the step that would single out its length.
[[gnu::always_inline]] inline uint8_t decode_in_pass(slz_lsb_bits& b, const uint16_t* table, uint32_t mask) {
  uint32_t e = table[b.bits & mask];
  b.bits >>= (e & 0xFF);
  b.n -= e;
  asm("" : "+r"(b.n));
  return uint8_t(e >> 8);
}

[[gnu::always_inline]] inline void fast_pass(huff_section& s, const uint16_t* table, uint32_t mask) {
  slz_lsb_refill_forward(s.b1, s.p1);
  slz_lsb_refill_backward(s.b2, s.p2);
  slz_lsb_refill_forward(s.b3, s.p3);
  uint8_t* o = s.out;
#pragma GCC unroll 5
  for (int k = 0; k < HUFF_SYMBOLS_PER_REFILL; ++k) {
    o[3 * k] = decode_in_pass(s.b1, table, mask);
    o[3 * k + 1] = decode_in_pass(s.b2, table, mask);
    o[3 * k + 2] = decode_in_pass(s.b3, table, mask);
  }
  s.b1.n &= 0xFF;
  s.b2.n &= 0xFF;
  s.b3.n &= 0xFF;
  s.out = o + HUFF_PASS_OUTPUT;
}

// The last symbols of a section, fewer than a pass, after one more refill of each stream. Like
// the passes it may read other streams' bytes, which a stream that keeps to its own never uses.
void fast_tail(huff_section& s, const uint16_t* table, uint32_t mask) {
  slz_lsb_refill_forward(s.b1, s.p1);
  slz_lsb_refill_backward(s.b2, s.p2);
  slz_lsb_refill_forward(s.b3, s.p3);
  uint8_t* o = s.out;
  for (; s.out_end - o >= 3; o += 3) {
    o[0] = decode_symbol(s.b1, table, mask);
    o[1] = decode_symbol(s.b2, table, mask);
    o[2] = decode_symbol(s.b3, table, mask);
  }
  if (s.out_end - o > 0) *o++ = decode_symbol(s.b1, table, mask);
  if (s.out_end - o > 0) *o++ = decode_symbol(s.b2, table, mask);
  s.out = o;
}

// Two sections in one pass: six independent lookup chains, too many for a count and a pointer
// beside each stream's bits. Here a stream is two values: its bits, capped by a 1 bit just above
// those a refill brought (57 or more; a pass uses at most 55, so the cap never reaches the lookup),
// and the payload position of its next bit, counted in bits from the payload's start. Symbols shift
// the cap down with the bits, so its distance from the top is what the stream used since its last
// refill.
constexpr uint64_t HUFF_CAP = uint64_t(1) << 63;
constexpr intptr_t HUFF_PASS_BITS = HUFF_SYMBOLS_PER_REFILL * kSlzHuffMaxCodeLen;

// Payloads are below 2^18 bytes, so positions in bits fit 32 bits, which need no extension to
// address with.
struct capped_stream {
  uint64_t bits;
  uint32_t at;  // forward: the next bit; backward: 8 x (one past the byte of the next bit) - its bit - 1
};

// The bits the buffer held go back to the payload: a refill reloads them from there.
[[gnu::always_inline]] inline capped_stream capped_forward(slz_lsb_bits b, const uint8_t* p, const uint8_t* lo) {
  return {HUFF_CAP, uint32_t(8 * (p - lo) - intptr_t(b.n))};
}
[[gnu::always_inline]] inline capped_stream capped_backward(slz_lsb_bits b, const uint8_t* p, const uint8_t* lo) {
  return {HUFF_CAP, uint32_t(8 * (p - lo) + intptr_t(b.n) - 1)};
}

// The bits used since the last refill.
[[gnu::always_inline]] inline uint32_t capped_used(const capped_stream& s) { return uint32_t(__builtin_clzll(s.bits)); }

[[gnu::always_inline]] inline void refill_capped_forward(capped_stream& s, const uint8_t* lo) {
  s.at += capped_used(s);
  s.bits = (pt_load_le64(lo + (s.at >> 3)) >> (s.at & 7)) | HUFF_CAP;
}
[[gnu::always_inline]] inline void refill_capped_backward(capped_stream& s, const uint8_t* lo) {
  s.at -= capped_used(s);
  s.bits = (pt_load_be64(lo + (s.at >> 3) - 7) >> (~s.at & 7)) | HUFF_CAP;
}

// Back to a whole-byte position and the bits left of a partly used byte.
[[gnu::always_inline]] inline void uncap_forward(const capped_stream& s, const uint8_t* lo, slz_lsb_bits& b,
                                                 const uint8_t*& p) {
  const uint32_t at = s.at + capped_used(s);
  const unsigned used = unsigned(at & 7);
  p = lo + (at >> 3);
  b = {used ? uint64_t(*p >> used) : 0, used ? 8 - used : 0};
  p += used != 0;
}
[[gnu::always_inline]] inline void uncap_backward(const capped_stream& s, const uint8_t* lo, slz_lsb_bits& b,
                                                  const uint8_t*& p) {
  const uint32_t at = s.at - capped_used(s);
  const unsigned used = unsigned(~at & 7);
  p = lo + (at >> 3) + 1;
  b = {used ? uint64_t(p[-1] >> used) : 0, used ? 8 - used : 0};
  p -= used != 0;
}

[[gnu::always_inline]] inline uint8_t decode_capped(capped_stream& s, const uint16_t* table, uint32_t mask) {
  uint32_t e = table[s.bits & mask];
  s.bits >>= (e & 0xFF);
  return uint8_t(e >> 8);
}

// Passes that surely keep every refill's load inside its payload and every symbol inside its
// output, each stream using at most HUFF_PASS_BITS a pass.
[[gnu::always_inline]] inline intptr_t capped_passes(const huff_section& h, const capped_stream* m,
                                                     const uint8_t* out) {
  const intptr_t last_forward = 8 * (h.hi - h.lo - HUFF_LOAD_BYTES) + 7;
  const intptr_t first_backward = 8 * HUFF_LOAD_BYTES;
  intptr_t room = std::min<intptr_t>({last_forward - m[0].at, last_forward - m[2].at, m[1].at - first_backward});
  if (room < 0) return 0;
  return std::min(room / HUFF_PASS_BITS, (h.out_end - out) / HUFF_PASS_OUTPUT);
}

// The two halves of a split array: streams 1, 2 and 3 of the first in m[0] to m[2], of the
// second in m[3] to m[5]. Compiled once per processor path (below).
[[gnu::always_inline]] inline void fast_loop_split(huff_section& a, huff_section& b, const uint16_t* table,
                                                   uint32_t mask) {
  const uint8_t* const lo = a.lo;
  capped_stream m[6] = {capped_forward(a.b1, a.p1, lo),  capped_backward(a.b2, a.p2, lo),
                        capped_forward(a.b3, a.p3, lo),  capped_forward(b.b1, b.p1, lo),
                        capped_backward(b.b2, b.p2, lo), capped_forward(b.b3, b.p3, lo)};
  // The second section's output as a fixed distance from the first's leaves one pointer to move.
  uint8_t* oa = a.out;
  const intptr_t to_b = b.out - a.out;
  for (intptr_t passes; (passes = std::min(capped_passes(a, m, oa), capped_passes(b, m + 3, oa + to_b))) > 0;) {
    for (; passes > 0; --passes) {
      refill_capped_forward(m[0], lo);
      refill_capped_backward(m[1], lo);
      refill_capped_forward(m[2], lo);
      refill_capped_forward(m[3], lo);
      refill_capped_backward(m[4], lo);
      refill_capped_forward(m[5], lo);
      uint8_t* ob = oa + to_b;
#pragma GCC unroll 5
      for (int k = 0; k < HUFF_SYMBOLS_PER_REFILL; ++k) {
        oa[3 * k] = decode_capped(m[0], table, mask);
        oa[3 * k + 1] = decode_capped(m[1], table, mask);
        oa[3 * k + 2] = decode_capped(m[2], table, mask);
        ob[3 * k] = decode_capped(m[3], table, mask);
        ob[3 * k + 1] = decode_capped(m[4], table, mask);
        ob[3 * k + 2] = decode_capped(m[5], table, mask);
      }
      oa += HUFF_PASS_OUTPUT;
    }
  }
  uncap_forward(m[0], lo, a.b1, a.p1);
  uncap_backward(m[1], lo, a.b2, a.p2);
  uncap_forward(m[2], lo, a.b3, a.p3);
  uncap_forward(m[3], lo, b.b1, b.p1);
  uncap_backward(m[4], lo, b.b2, b.p2);
  uncap_forward(m[5], lo, b.b3, b.p3);
  a.out = oa;
  b.out = oa + to_b;
}

// Calls pass with the table's mask, one of the four that build_decode_table answers, as a constant
// (a std::integral_constant): the passes are built per mask, which spares them its register.
template <class Pass>
[[gnu::always_inline]] inline void with_mask_constant(uint32_t mask, Pass pass) {
  switch (mask) {
    case 255:
      return pass(std::integral_constant<uint32_t, 255>{});
    case 511:
      return pass(std::integral_constant<uint32_t, 511>{});
    case 1023:
      return pass(std::integral_constant<uint32_t, 1023>{});
    default:
      return pass(std::integral_constant<uint32_t, 2047>{});
  }
}

// Runs passes that fit for sure. The loop is bound by its three lookup chains; kept apart from
// its callers, it has the registers to itself and none of the chains waits on a spilled value.
template <uint32_t Mask>
[[gnu::noinline]] void sure_fast_passes(huff_section& s, intptr_t passes, const uint16_t* table) {
  huff_section a = s;
  uint8_t* const stop = a.out + passes * HUFF_PASS_OUTPUT;
  do fast_pass(a, table, Mask);
  while (a.out != stop);
  s = a;
}

void sure_fast_passes(huff_section& s, intptr_t passes, const uint16_t* table, uint32_t mask) {
  with_mask_constant(mask, [&](auto m) { sure_fast_passes<m.value>(s, passes, table); });
}

// Each section's own passes, then its last symbols after one more refill when those loads fit.
void fast_loop_single(huff_section* secs, int nsecs, const uint16_t* table, uint32_t mask) {
  for (int i = 0; i < nsecs; ++i) {
    huff_section& a = secs[i];
    for (intptr_t passes; (passes = sure_passes(a)) > 0;) sure_fast_passes(a, passes, table, mask);
    while (fast_pass_fits(a)) fast_pass(a, table, mask);
    if (a.out_end - a.out < HUFF_PASS_OUTPUT && fast_loads_fit(a)) fast_tail(a, table, mask);
  }
}

// The split pass of each processor path. Its refills count the zeros above each stream's cap,
// which is on every lookup chain: LZCNT takes one step where BSR takes four (the pass 1.12x as
// fast on Zen). The one-section passes, bound by their lookups alone, gain nothing from it, nor
// from BMI2. With the mask a constant, its register holds one more of the six streams' positions
// (split arrays 1.02x as fast).
template <uint32_t Mask>
[[gnu::noinline]] void split_pass_plain(huff_section& a, huff_section& b, const uint16_t* table) {
  fast_loop_split(a, b, table, Mask);
}

#if defined(__x86_64__)
template <uint32_t Mask>
[[gnu::target("lzcnt")]] void split_pass_lzcnt(huff_section& a, huff_section& b, const uint16_t* table) {
  fast_loop_split(a, b, table, Mask);
}
#endif

void split_pass_on(slz_huff_path path, huff_section& a, huff_section& b, const uint16_t* table, uint32_t mask) {
#if defined(__x86_64__)
  if (path == slz_huff_path_lzcnt)
    return with_mask_constant(mask, [&](auto m) { split_pass_lzcnt<m.value>(a, b, table); });
#endif
  (void)path;
  with_mask_constant(mask, [&](auto m) { split_pass_plain<m.value>(a, b, table); });
}

// The careful reader: bytes taken one at a time from a stream's own region, 0 bits past it.
struct careful_stream {
  const uint8_t* base;  // forward: first byte; backward: one past the first byte read
  intptr_t avail;       // bytes the stream owns
  intptr_t taken;       // bytes loaded so far, counting the 0 bytes past avail
  bool backward;
  slz_lsb_bits b;

  intptr_t bytes_used() const { return taken - intptr_t(b.n >> 3); }
};

careful_stream careful_forward(const uint8_t* base, const uint8_t* p, intptr_t avail, slz_lsb_bits b) {
  b.bits &= (uint64_t(1) << b.n) - 1;  // forget the bytes a fast refill read beyond these bits
  return {base, avail, p - base, false, b};
}

careful_stream careful_backward(const uint8_t* base, const uint8_t* p, intptr_t avail, slz_lsb_bits b) {
  b.bits &= (uint64_t(1) << b.n) - 1;
  return {base, avail, base - p, true, b};
}

uint8_t careful_symbol(careful_stream& s, const uint16_t* table, uint32_t mask) {
  while (s.b.n <= 56) {
    uint8_t byte = 0;
    if (s.taken < s.avail) byte = s.backward ? s.base[-1 - s.taken] : s.base[s.taken];
    s.b.bits |= uint64_t(byte) << s.b.n;
    s.b.n += 8;
    ++s.taken;
  }
  return decode_symbol(s.b, table, mask);
}

// Finishes a section one symbol at a time and checks that each stream used exactly its bytes:
// stream 1 all of its own, streams 3 and 2 together all of theirs.
bool finish_section(huff_section& s, const uint16_t* table, uint32_t mask) {
  intptr_t rest = s.end - s.s1_end;
  careful_stream st[3] = {
      careful_forward(s.s1, s.p1, s.s1_end - s.s1, s.b1),
      careful_backward(s.end, s.p2, rest, s.b2),
      careful_forward(s.s1_end, s.p3, rest, s.b3),
  };
  int i = 0;
  for (uint8_t* o = s.out; o < s.out_end; ++o) {
    *o = careful_symbol(st[i], table, mask);
    i = i == 2 ? 0 : i + 1;
    // Past its bytes a stream can only fail; stop reading zeros for the rest of the output.
    if (st[i].taken > st[i].avail + 8) return false;
  }
  return st[0].bytes_used() == st[0].avail && st[1].bytes_used() + st[2].bytes_used() == rest;
}

// Reads a section's comp_len1 and checks the room after stream 1 for streams 2 and 3.
bool section_fits(const uint8_t* start, const uint8_t* end, intptr_t* comp_len1) {
  if (end - start < 2) return false;
  *comp_len1 = pt_load_le16(start);
  return end - (start + 2) >= *comp_len1 + 2;
}

// ---- unary values ---------------------------------------------------------------------------

// The places of a byte's 1 bits, first bit first, each in one byte of the entry; the places
// past the byte's count are 8, harmless since they are never read.
constexpr std::array<uint64_t, 256> make_one_places() {
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint64_t e = 0;
    int k = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (b & (0x80 >> bit)) e |= uint64_t(bit) << (8 * k++);
    for (; k < 8; ++k) e |= uint64_t(8) << (8 * k);
    t[size_t(b)] = e;
  }
  return t;
}
constexpr std::array<uint64_t, 256> one_places = make_one_places();

constexpr std::array<uint8_t, 256> make_one_counts() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[size_t(b)] = uint8_t(std::popcount(unsigned(b)));
  return t;
}
constexpr std::array<uint8_t, 256> one_counts = make_one_counts();

// 8 times the bytes passed, modulo 256, in every byte: a place's byte count repeats every 32 bytes,
// and a load costs less than the multiply that would spread it.
constexpr std::array<uint64_t, 32> make_byte_places() {
  std::array<uint64_t, 32> t{};
  for (int i = 0; i < 32; ++i) t[size_t(i)] = uint64_t(8 * i) * 0x0101010101010101u;
  return t;
}
constexpr std::array<uint64_t, 32> byte_places = make_byte_places();

int unary_values_by_window(uint8_t* values, int count, slz_header_bits& r) {
  const intptr_t bits_end = r.len * 8;
  // One window shows the next 57 to 64 bits, which hold many values: each value ends at a 1 bit,
  // so the values are the gaps between the window's 1 bits. They are found from the lowest 1 bit
  // up, where clearing a bit is the only step that waits on the one before. A run of zeros past
  // the window's end goes on in the next one.
  int zeros = 0;
  for (int i = 0; i < count;) {
    if (r.bitpos >= bits_end) return -1;
    const int seen = 64 - int(r.bitpos & 7);
    uint64_t w = slz_header_bits_window(r);  // the bits past seen are 0
    int ones = std::popcount(w);
    const bool last = ones >= count - i;
    if (last)
      for (; ones > count - i; --ones) w &= w - 1;  // the lower 1 bits end the fields that follow
    if (ones == 0) {
      zeros += seen;
      r.bitpos += seen;
      continue;
    }
    int at = std::countr_zero(w);
    const int lowest = at;
    uint8_t* v = values + i + ones - 1;
    for (int k = 0; k < ones; ++k) {
      w &= w - 1;
      const int next = std::countr_zero(w);  // 64 past the highest 1 bit
      v[-k] = uint8_t(next - at - 1);
      at = next;
    }
    // No encoder writes a value above 255; such a run of zeros is refused.
    if (values[i] + zeros > 255) return -1;
    values[i] = uint8_t(values[i] + zeros);
    i += ones;
    if (last) {
      r.bitpos += 64 - lowest;
      break;
    }
    zeros = lowest - (64 - seen);
    r.bitpos += seen;
  }
  std::memset(values + count, 0, 16);
  return count;
}

// A run of zero bytes this long may hide a value past 255, which places kept in 8 bits cannot tell
// from a small one: 30 whole zero bytes and the ends of two others hold at most 254 zeros.
constexpr int UNARY_MAX_ZERO_BYTES = 31;

}  // namespace

int slz_read_range_count(slz_header_bits& r, int num) {
  if (num == 256) return 0;
  int m = std::min(num, 257 - num);
  int n = 2 * m;
  int B = pt_floor_log2(unsigned(n - 1)) + 1;
  int t = (1 << B) - n;
  int x = int(slz_header_bits_read(r, B - 1));
  if (x < t) return x;
  return 2 * x + int(slz_header_bits_read(r, 1)) - t;
}

int slz_decode_unary_values(uint8_t* values, int count, slz_header_bits& r) {
  if (count <= 0) return count;
  // The places of the first count 1 bits, counted from the first byte's first bit and kept in 8
  // bits: a value is the gap between two places less one, exact while no gap reaches 257.
  const intptr_t first = r.bitpos >> 3;
  const int skip = int(r.bitpos & 7);
  // places[-1] stands one before the first bit, so the first value is a gap like the others. The
  // last step of 8 bytes may go past the last place wanted by up to 63 places, and 16 fillers
  // follow the places found.
  uint8_t place_bytes[1 + SLZ_MAX_UNARY_VALUES + 63 + 16];
  place_bytes[0] = uint8_t(skip - 1);
  uint8_t* const places = place_bytes + 1;
  int found = 0;
  int zero_run = 0;  // zero bytes just before at
  intptr_t at = first;
  // Each byte of the entry plus 8 times the bytes passed before byte k: real places stay below
  // 256, and a filler's carry runs only into the fillers above it.
  auto take = [&](unsigned b, intptr_t k) {
    const uint64_t e = one_places[b] + byte_places[size_t((k - first) & 31)];
    std::memcpy(places + found, &e, 8);
    found += one_counts[b];
  };
  if (at < r.len) {
    const unsigned b = r.start[at] & (0xFFu >> skip);
    take(b, at++);
    zero_run = b == 0;
  }
  // Eight bytes at a time while they lie in the reader's bytes, the zero run kept in whole bytes.
  while (found < count && r.len - at >= 8) {
    const uint64_t w = pt_load_le64(r.start + at);
    if (w == 0) {
      zero_run += 8;
    } else {
      if (zero_run + std::countr_zero(w) / 8 >= UNARY_MAX_ZERO_BYTES) break;
      zero_run = std::countl_zero(w) / 8;
    }
    if (zero_run >= UNARY_MAX_ZERO_BYTES) break;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) take(unsigned(w >> (8 * j)) & 0xFF, at + j);
    at += 8;
  }
  for (; found < count && zero_run < UNARY_MAX_ZERO_BYTES && at < r.len; ++at) {
    const unsigned b = r.start[at];
    take(b, at);
    zero_run = b == 0 ? zero_run + 1 : 0;
  }
  if (zero_run >= UNARY_MAX_ZERO_BYTES || (found < count && r.len - at >= 8))
    return unary_values_by_window(values, count, r);
  if (found < count) return -1;
  // Fillers after the last place, so that every place the gaps below read has been written.
  std::memcpy(places + found, &one_places[0], 8);
  std::memcpy(places + found + 8, &one_places[0], 8);
  // The gaps places[i] - places[i - 1] - 1, sixteen at a time; those past count are cleared below.
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(1);
  for (int i = 0; i < count; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(places + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(places + i - 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_sub_epi8(_mm_sub_epi8(x, y), one));
  }
#else
  // Eight at a time: the gap is places[i] + ~places[i - 1] in each byte, added with the top bits
  // apart so that no carry crosses into the next byte.
  for (int i = 0; i < count; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, places + i, 8);
    std::memcpy(&y, places + i - 1, 8);
    y = ~y;
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t gaps = ((x & low7) + (y & low7)) ^ ((x ^ y) & ~low7);
    std::memcpy(values + i, &gaps, 8);
  }
#endif
  // The last place lies in the last 8 bytes taken: its byte is the one there that its place,
  // which counts bytes modulo 32, names.
  const uint8_t last = places[count - 1];
  const intptr_t last_eight = std::max(at - 8, first) - first;
  r.bitpos = (first + last_eight + (((last >> 3) - last_eight) & 31)) * 8 + (last & 7) + 1;
  std::memset(values + count, 0, 16);
  return count;
}

int slz_decode_rice_remainders(uint8_t* values, int count, int k, slz_header_bits& r) {
  if (k == 0) return count;
  if (r.bitpos + intptr_t(count) * k > r.len * 8) return -1;
  // Eight values at a time: their 8k bits (at most 24), the first field highest, spread to the
  // low bits of eight bytes by halving the groups three times, the first field ending in the top
  // byte, which a byte swap turns to the first.
  const uint64_t field = (uint64_t(1) << k) - 1;
  const uint64_t quads = (field << (3 * k)) | (field << (2 * k)) | (field << k) | field;
  const uint64_t pairs = ((field << k) | field) * 0x0000000100000001u;
  const uint64_t ones = field * 0x0001000100010001u;
  const uint64_t shifted = 0x0101010101010101u * (0xFFu & (0xFFu << k));
  const intptr_t end = r.bitpos + intptr_t(count) * k;
  for (int i = 0; i < count; i += 8) {
    uint64_t x = slz_header_bits_window(r) >> (64 - 8 * k);
    x = (x & quads) | ((x << (32 - 4 * k)) & (quads << 32));
    x = (x & pairs) | ((x << (16 - 2 * k)) & (pairs << 16));
    x = (x & ones) | ((x << (8 - k)) & (ones << 8));
    uint64_t v;
    std::memcpy(&v, values + i, 8);
    uint64_t w = ((v << k) & shifted) | __builtin_bswap64(x);
    // The bytes past count are the values that follow, which stay as they are.
    if (count - i < 8) {
      const uint64_t keep = ~uint64_t(0) << (8 * (count - i));
      w = (w & ~keep) | (v & keep);
    }
    std::memcpy(values + i, &w, 8);
    r.bitpos += 8 * k;
  }
  r.bitpos = end;
  return count;
}

int slz_decode_symbol_ranges(slz_symbol_range* ranges, int num, int F, const uint8_t* widths, slz_header_bits& r) {
  int nranges = 0;
  const bool ok = read_symbol_ranges(num, F, widths, r, [&](int first, int count) {
    ranges[nranges++] = {uint16_t(first), uint16_t(count)};
  });
  return ok ? nranges : -1;
}

namespace {

// A Huffman array made ready for its streams: the table and the stream sections. No section means a
// single-symbol array, already written.
struct huff_array {
  uint16_t table[HUFF_TABLE_SIZE];
  uint32_t mask = 0;
  int nsecs = 0;
  huff_section secs[2];
};

// Reads the code-length header, builds the table and checks the sections. Answers the bytes of the
// payload the array uses (a single-symbol array: its header's) or -1.
intptr_t prepare_huff(const uint8_t* payload, intptr_t comp_len, uint8_t* to, intptr_t raw_len, bool split,
                      huff_array& h) {
  slz_header_bits r = slz_header_bits_at(payload, comp_len);
  huff_code code;
  int single = 0;
  int num;
  if (slz_header_bits_read(r, 1) == 0) {
    num = read_codelens(r, code, &single);
  } else {
    if (slz_header_bits_read(r, 1) != 0) return -1;
    num = read_codelens2(r, code);
  }
  if (num < 1) return -1;
  if (num == 1) {
    std::memset(to, single, size_t(raw_len));
    return slz_header_bits_bytes(r);
  }

  h.mask = build_decode_table(code, h.table);
  if (h.mask == 0) return -1;

  // The header may have read past the payload (as 0 bits); then nothing is left for the streams.
  const uint8_t* end = payload + comp_len;
  intptr_t p_off = slz_header_bits_bytes(r);
  intptr_t left = comp_len - p_off;
  if (!split) {
    if (left < 3) return -1;
    const uint8_t* p = payload + p_off;
    intptr_t comp_len1 = pt_load_le16(p);
    if (end - (p + 2) < comp_len1 + 2) {
      SLZ_ARRAY_REPORT("PITH ERROR : corruption : (comp_end-comp_start) >= comp_len1 + 2\n");
      return -1;
    }
    init_section(h.secs[0], p, end, comp_len1, to, to + raw_len, payload, end);
    h.nsecs = 1;
  } else {
    if (left < 6) return -1;
    const uint8_t* p = payload + p_off;
    intptr_t len_a = pt_load_le24(p);
    if (len_a > end - (p + 3)) return -1;
    const uint8_t* mid = p + 3 + len_a;
    intptr_t comp_len1a = 0;
    intptr_t comp_len1b = 0;
    if (!section_fits(p + 3, mid, &comp_len1a) || end - mid < 3 || !section_fits(mid, end, &comp_len1b)) return -1;
    uint8_t* half = to + (raw_len + 1) / 2;
    init_section(h.secs[0], p + 3, mid, comp_len1a, to, half, payload, end);
    init_section(h.secs[1], mid, end, comp_len1b, half, to + raw_len, payload, end);
    h.nsecs = 2;
  }
  return comp_len;
}

bool finish_huff(huff_array& h) {
  for (int i = 0; i < h.nsecs; ++i)
    if (!finish_section(h.secs[i], h.table, h.mask)) return false;
  return true;
}

}  // namespace

bool slz_huff_path_supported(slz_huff_path path) {
  if (path != slz_huff_path_lzcnt) return true;
#if defined(__x86_64__)
  // The feature word has no bit of its own for LZCNT; every AMD Zen processor has it.
  ptCPU_DetectFeatures();
  return (pt_cpu_features() & PT_CPU_AMD_ZEN) != 0;
#else
  return false;
#endif
}

intptr_t slz_decode_huff_on(slz_huff_path path, const uint8_t* payload, intptr_t comp_len, uint8_t* to,
                            intptr_t raw_len, bool split) {
  huff_array h;
  const intptr_t used = prepare_huff(payload, comp_len, to, raw_len, split, h);
  if (used < 0 || h.nsecs == 0) return used;
  if (h.nsecs == 2) split_pass_on(path, h.secs[0], h.secs[1], h.table, h.mask);
  fast_loop_single(h.secs, h.nsecs, h.table, h.mask);
  return finish_huff(h) ? comp_len : -1;
}

intptr_t slz_decode_huff(const uint8_t* payload, intptr_t comp_len, uint8_t* to, intptr_t raw_len, bool split) {
  static const slz_huff_path widest =
      slz_huff_path_supported(slz_huff_path_lzcnt) ? slz_huff_path_lzcnt : slz_huff_path_plain;
  return slz_decode_huff_on(widest, payload, comp_len, to, raw_len, split);
}
