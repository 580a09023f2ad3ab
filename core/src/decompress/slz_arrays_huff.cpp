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

#include "decompress/slz_arrays_internal.h"

namespace {

constexpr int HUFF_TABLE_SIZE = 1 << kSlzHuffMaxCodeLen;

// Each stream decodes this many symbols between refills.
constexpr int HUFF_SYMBOLS_PER_REFILL = 5;
constexpr intptr_t HUFF_PASS_OUTPUT = 3 * HUFF_SYMBOLS_PER_REFILL;
constexpr intptr_t HUFF_LOAD_BYTES = 8;

// ---- code lengths ---------------------------------------------------------------------------

// Symbols listed per code length, in the order the header gives them, which is canonical order.
// The bucket of length L has room for min(2^L, 256) symbols: a fuller bucket overfills the code
// space on its own, so refusing it early changes no answer. The buckets list slots, and sym gives
// each slot's symbol: the second form places a slot as soon as its length is known, before the
// symbols are read; for the first a slot is its symbol.
constexpr std::array<int, kSlzHuffMaxCodeLen + 2> bucket_start = {0,   0,   2,   6,   14,   30,  62,
                                                                  126, 254, 510, 766, 1022, 1278};

constexpr std::array<uint8_t, 256> make_identity() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
  return t;
}
constexpr std::array<uint8_t, 256> identity = make_identity();

struct huff_buckets {
  uint8_t slots[1280];
  int end[kSlzHuffMaxCodeLen + 1];
  const uint8_t* sym = identity.data();
  uint8_t slot_syms[256 + 16];

  huff_buckets() {
    for (int len = 1; len <= kSlzHuffMaxCodeLen; ++len) end[len] = bucket_start[len];
  }
  bool add(int len, int slot) {
    if (end[len] == bucket_start[len + 1]) return false;
    place(len, slot);
    return true;
  }
  void place(int len, int slot) { slots[end[len]++] = uint8_t(slot); }
};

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
int read_codelens(slz_header_bits& r, huff_buckets& b, int* single) {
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
      if (x > 10 || !b.add(x + 1, sym)) return -1;
    }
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
      if (len < 1 || len > kSlzHuffMaxCodeLen || !b.add(len, s)) return -1;
      a = slz_codelen_next_prediction(a, len);
      ++count;
    }
    if (s < 256) {
      g = read_gamma(r);
      if (g < 0) return -1;
      s += g - 1;
    }
  }
  return s == 256 && count >= 2 ? count : -1;
}

// The second form: Rice-coded length deltas over symbol ranges.
int read_codelens2(slz_header_bits& r, huff_buckets& b) {
  int rice_bits = int(slz_header_bits_read(r, 2));
  int num = int(slz_header_bits_read(r, 8)) + 1;
  if (num < 2) return -1;
  int F = slz_read_range_count(r, num);
  uint8_t values[SLZ_MAX_UNARY_VALUES + 16];
  if (slz_decode_unary_values(values, num + F, r) < 0) return -1;
  if (slz_decode_rice_remainders(values, num, rice_bits, r) < 0) return -1;

  // The lengths are coded with 8-bit arithmetic throughout; a valid header never wraps.
  uint8_t S = 30;
  // Code space each length takes, in units of an 11-bit code: lengths that do not fill it exactly
  // are refused here, before the symbols are read, which the table would refuse anyway.
  uint32_t space = 0;
  for (int i = 0; i < num; ++i) {
    uint8_t v = values[i];
    uint8_t d = uint8_t((v >> 1) ^ -(v & 1));
    uint8_t len = uint8_t(d + (S >> 2) + 1);
    if (len < 1 || len > kSlzHuffMaxCodeLen) return -1;
    // A bucket past its room writes into the next ones, all inside slots; the code space check
    // below refuses every such header.
    b.place(len, i);
    space += HUFF_TABLE_SIZE >> len;
    S = uint8_t(S + d);
  }
  if (space != HUFF_TABLE_SIZE) return -1;

  slz_symbol_range ranges[SLZ_MAX_SYMBOL_RANGES];
  int nranges = slz_decode_symbol_ranges(ranges, num, F, values + num, r);
  if (nranges < 0) return -1;
  // The symbol of each slot. Most ranges hold a few symbols: each is written 16 at a time, which
  // keeps the loop's branches the same from range to range; the bytes past a range's count are
  // overwritten by the next range or lie in the spare room.
  uint8_t* const slot_sym = b.slot_syms;
  uint8_t* d = slot_sym;
  for (int i = 0; i < nranges; ++i) {
    const int count = ranges[i].count;
    for (int k = 0; k < count; k += 16) {
      // Bytes first + k + j for j = 0 to 15; a byte past 255 carries only into later bytes,
      // which lie past the range.
      const uint64_t x = uint64_t(ranges[i].first + k) * 0x0101010101010101u;
      const uint64_t v[2] = {x + 0x0706050403020100u, x + 0x0F0E0D0C0B0A0908u};
      std::memcpy(d + k, v, 16);
    }
    d += count;
  }
  b.sym = slot_sym;
  return num;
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

uint32_t reverse11(uint32_t x) { return (uint32_t(reverse8[x & 0xFF]) << 3) | (reverse8[x >> 8] >> 5); }

// Copies the first half entries after themselves. Most halves are short, and a call to memcpy
// costs more than the copy.
void double_table(uint16_t* table, uint32_t half) {
  if (half < 8) {
    for (uint32_t i = 0; i < half; ++i) table[half + i] = table[i];
    return;
  }
  for (uint32_t i = 0; i < half; i += 8) {
    uint64_t x[2];
    std::memcpy(x, table + i, 16);
    std::memcpy(table + half + i, x, 16);
  }
}

// Assigns the canonical codes bucket by bucket and writes the table indexed by the next bits of
// an LSB-first stream, as many as the longest code has: a code of length L, sent most significant
// bit first, owns the entries whose low L bits are its bits reversed. Each entry is the length |
// symbol << 8. The table grows by doubling: before the codes of length L are placed, the first
// 2^(L-1) entries (periodic in every shorter code) are copied up to 2^L, so each code is written
// once and the rest is memcpy. Most arrays have no code of 11 bits, and their table stops short.
// Answers the mask of the table's index, or 0 when the lengths do not fill the 11-bit code space
// exactly.
uint32_t build_decode_table(const huff_buckets& b, uint16_t* table) {
  int longest = kSlzHuffMaxCodeLen;
  while (longest > 1 && b.end[longest] == bucket_start[longest]) --longest;
  uint32_t off = 0;
  table[0] = 0;
  for (int len = 1; len <= longest; ++len) {
    uint32_t step = 1u << (kSlzHuffMaxCodeLen - len);
    uint32_t count = uint32_t(b.end[len] - bucket_start[len]);
    if (off + count * step > HUFF_TABLE_SIZE) return 0;
    double_table(table, 1u << (len - 1));
    for (uint32_t i = 0; i < count; ++i, off += step)
      table[reverse11(off)] = uint16_t(len | (b.sym[b.slots[bucket_start[len] + i]] << 8));
  }
  return off == HUFF_TABLE_SIZE ? (1u << longest) - 1 : 0;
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

huff_section make_section(const uint8_t* start, const uint8_t* end, intptr_t comp_len1, uint8_t* out, uint8_t* out_end,
                          const uint8_t* lo, const uint8_t* hi) {
  huff_section s{};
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
  return s;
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

[[gnu::always_inline]] inline void fast_pass(huff_section& s, const uint16_t* table, uint32_t mask) {
  slz_lsb_refill_forward(s.b1, s.p1);
  slz_lsb_refill_backward(s.b2, s.p2);
  slz_lsb_refill_forward(s.b3, s.p3);
  uint8_t* o = s.out;
#pragma GCC unroll 5
  for (int k = 0; k < HUFF_SYMBOLS_PER_REFILL; ++k) {
    o[3 * k] = decode_symbol(s.b1, table, mask);
    o[3 * k + 1] = decode_symbol(s.b2, table, mask);
    o[3 * k + 2] = decode_symbol(s.b3, table, mask);
  }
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

// Both halves of a split array in one pass: six independent lookup chains. Their counts and
// pointers beside their bits need more registers than there are, so here each stream keeps no
// count: a 1 bit just above its valid bits marks it, and the refill reads it back. A pass uses at
// most 55 of the 56 or more bits a refill leaves, so the mark never leaves the buffer, and every
// lookup sees valid bits only.
struct marked_stream {
  uint64_t bits;  // the valid bits, a 1 bit, 0 bits
  const uint8_t* p;
};

// Bit n to the top and back clears the bits above it; the mark goes in on the way.
[[gnu::always_inline]] inline marked_stream marked(slz_lsb_bits b, const uint8_t* p) {
  const unsigned up = 63 - b.n;
  return {((b.bits << up) | uint64_t(1) << 63) >> up, p};
}

[[gnu::always_inline]] inline slz_lsb_bits unmarked(const marked_stream& s) {
  const unsigned n = 63 - unsigned(__builtin_clzll(s.bits));
  return {s.bits ^ uint64_t(1) << n, n};
}

template <bool Backward>
[[gnu::always_inline]] inline void refill_marked(marked_stream& s) {
  slz_lsb_bits b = unmarked(s);
  if constexpr (Backward)
    slz_lsb_refill_backward(b, s.p);
  else
    slz_lsb_refill_forward(b, s.p);
  s = marked(b, s.p);
}

[[gnu::always_inline]] inline uint8_t decode_marked(marked_stream& s, const uint16_t* table, uint32_t mask) {
  uint32_t e = table[s.bits & mask];
  s.bits >>= (e & 0xFF);
  return uint8_t(e >> 8);
}

[[gnu::always_inline]] inline bool marked_pass_fits(const huff_section& h, const marked_stream* m, const uint8_t* out) {
  return h.out_end - out >= HUFF_PASS_OUTPUT && h.hi - m[0].p >= HUFF_LOAD_BYTES && h.hi - m[2].p >= HUFF_LOAD_BYTES &&
         m[1].p - h.lo >= HUFF_LOAD_BYTES;
}

// Streams 1, 2 and 3 of the first half in m[0] to m[2], of the second in m[3] to m[5]. The second
// half's output stays a fixed distance after the first's.
void fast_loop_split(huff_section& a, huff_section& b, const uint16_t* table, uint32_t mask) {
  marked_stream m[6] = {marked(a.b1, a.p1), marked(a.b2, a.p2), marked(a.b3, a.p3),
                        marked(b.b1, b.p1), marked(b.b2, b.p2), marked(b.b3, b.p3)};
  uint8_t* oa = a.out;
  const intptr_t to_b = b.out - a.out;
  while (marked_pass_fits(a, m, oa) && marked_pass_fits(b, m + 3, oa + to_b)) {
    refill_marked<false>(m[0]);
    refill_marked<true>(m[1]);
    refill_marked<false>(m[2]);
    refill_marked<false>(m[3]);
    refill_marked<true>(m[4]);
    refill_marked<false>(m[5]);
    uint8_t* ob = oa + to_b;
#pragma GCC unroll 5
    for (int k = 0; k < HUFF_SYMBOLS_PER_REFILL; ++k) {
      oa[3 * k] = decode_marked(m[0], table, mask);
      oa[3 * k + 1] = decode_marked(m[1], table, mask);
      oa[3 * k + 2] = decode_marked(m[2], table, mask);
      ob[3 * k] = decode_marked(m[3], table, mask);
      ob[3 * k + 1] = decode_marked(m[4], table, mask);
      ob[3 * k + 2] = decode_marked(m[5], table, mask);
    }
    oa += HUFF_PASS_OUTPUT;
  }
  a.b1 = unmarked(m[0]), a.p1 = m[0].p;
  a.b2 = unmarked(m[1]), a.p2 = m[1].p;
  a.b3 = unmarked(m[2]), a.p3 = m[2].p;
  b.b1 = unmarked(m[3]), b.p1 = m[3].p;
  b.b2 = unmarked(m[4]), b.p2 = m[4].p;
  b.b3 = unmarked(m[5]), b.p3 = m[5].p;
  a.out = oa;
  b.out = oa + to_b;
}

// One loop for every processor: builds of it for BMI2 measured within the noise of this one.
// The sections are copied into locals so that the byte stores to the output, which may alias
// anything in memory, do not force the bit buffers out of registers.
void fast_loop(huff_section* secs, int nsecs, const uint16_t* table, uint32_t mask) {
  if (nsecs == 2) fast_loop_split(secs[0], secs[1], table, mask);
  for (int i = 0; i < nsecs; ++i) {
    huff_section a = secs[i];
    while (fast_pass_fits(a)) fast_pass(a, table, mask);
    if (a.out_end - a.out < HUFF_PASS_OUTPUT && fast_loads_fit(a)) fast_tail(a, table, mask);
    secs[i] = a;
  }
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
  // places[-1] stands one before the first bit, so the first value is a gap like the others.
  uint8_t place_bytes[1 + SLZ_MAX_UNARY_VALUES + 16];
  place_bytes[0] = uint8_t(skip - 1);
  uint8_t* const places = place_bytes + 1;
  int found = 0;
  int zero_run = 0;
  intptr_t at = first;
  for (unsigned b = at < r.len ? r.start[at] & (0xFFu >> skip) : 0; at < r.len;) {
    // Each byte of the entry plus 8 times the bytes passed: real places stay below 256, and a
    // filler's carry runs only into the fillers above it.
    const uint64_t e = one_places[b] + uint64_t(uint8_t(8 * (at - first))) * 0x0101010101010101u;
    std::memcpy(places + found, &e, 8);
    found += one_counts[b];
    zero_run = b == 0 ? zero_run + 1 : 0;
    ++at;
    if (found >= count || zero_run >= UNARY_MAX_ZERO_BYTES || at == r.len) break;
    b = r.start[at];
  }
  if (zero_run >= UNARY_MAX_ZERO_BYTES) return unary_values_by_window(values, count, r);
  if (found < count) return -1;
  // Fillers after the last place, so that every place the gaps below read has been written.
  std::memcpy(places + found, &one_places[0], 8);
  // Eight gaps at a time: places[i] - places[i - 1] - 1 is places[i] + ~places[i - 1] in each
  // byte, added with the top bits apart so that no carry crosses into the next byte. The gaps past
  // count are cleared below.
  for (int i = 0; i < count; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, places + i, 8);
    std::memcpy(&y, places + i - 1, 8);
    y = ~y;
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t gaps = ((x & low7) + (y & low7)) ^ ((x ^ y) & ~low7);
    std::memcpy(values + i, &gaps, 8);
  }
  r.bitpos = (at - 1) * 8 + (places[count - 1] & 7) + 1;
  std::memset(values + count, 0, 16);
  return count;
}

int slz_decode_rice_remainders(uint8_t* values, int count, int k, slz_header_bits& r) {
  if (k == 0) return count;
  if (r.bitpos + intptr_t(count) * k > r.len * 8) return -1;
  // k is at most 3: one window holds at least 19 remainders.
  for (int i = 0; i < count;) {
    uint64_t w = slz_header_bits_window(r);
    const int n = std::min(count - i, (64 - int(r.bitpos & 7)) / k);
    for (const int stop = i + n; i < stop; ++i, w <<= k) values[i] = uint8_t((values[i] << k) | (w >> (64 - k)));
    r.bitpos += intptr_t(n) * k;
  }
  return count;
}

int slz_decode_symbol_ranges(slz_symbol_range* ranges, int num, int F, const uint8_t* widths, slz_header_bits& r) {
  // A width out of range would give a count or gap of 511, which fails the checks at the end; the
  // running symbol and count only grow, so any overshoot fails there too and is refused at once.
  int sym = 0;
  int placed = 0;
  int nranges = 0;
  if (F & 1) {
    int w0 = *widths++;
    if (w0 >= 8) return -1;
    sym = (2 << w0) - 1 + int(slz_header_bits_read(r, w0 + 1));
  }
  for (int i = 0; i < F / 2; ++i) {
    int a = *widths++;
    int b = *widths++;
    if (a >= 9 || b >= 8) return -1;
    // Both fields, at most 16 bits, from one window.
    const uint64_t w = slz_header_bits_window(r);
    int count = (1 << a) + int((w >> 1) >> (63 - a));
    int gap = (2 << b) - 1 + int(((w << a) >> 1) >> (62 - b));
    r.bitpos += a + b + 1;
    if (sym + count > 256 || placed + count >= num) return -1;
    ranges[nranges++] = {uint16_t(sym), uint16_t(count)};
    placed += count;
    sym += count + gap;
  }
  if (sym >= 256 || sym + (num - placed) > 256) return -1;
  ranges[nranges++] = {uint16_t(sym), uint16_t(num - placed)};
  return nranges;
}

intptr_t slz_decode_huff(const uint8_t* payload, intptr_t comp_len, uint8_t* to, intptr_t raw_len, bool split) {
  slz_header_bits r = slz_header_bits_at(payload, comp_len);
  huff_buckets buckets;
  int single = 0;
  int num;
  if (slz_header_bits_read(r, 1) == 0) {
    num = read_codelens(r, buckets, &single);
  } else {
    if (slz_header_bits_read(r, 1) != 0) return -1;
    num = read_codelens2(r, buckets);
  }
  if (num < 1) return -1;
  if (num == 1) {
    std::memset(to, single, size_t(raw_len));
    return slz_header_bits_bytes(r);
  }

  uint16_t table[HUFF_TABLE_SIZE];
  const uint32_t mask = build_decode_table(buckets, table);
  if (mask == 0) return -1;

  // The header may have read past the payload (as 0 bits); then nothing is left for the streams.
  const uint8_t* end = payload + comp_len;
  intptr_t p_off = slz_header_bits_bytes(r);
  intptr_t left = comp_len - p_off;
  huff_section secs[2];
  int nsecs;
  if (!split) {
    if (left < 3) return -1;
    const uint8_t* p = payload + p_off;
    intptr_t comp_len1 = pt_load_le16(p);
    if (end - (p + 2) < comp_len1 + 2) {
      SLZ_ARRAY_REPORT("PITH ERROR : corruption : (comp_end-comp_start) >= comp_len1 + 2\n");
      return -1;
    }
    secs[0] = make_section(p, end, comp_len1, to, to + raw_len, payload, end);
    nsecs = 1;
  } else {
    if (left < 6) return -1;
    const uint8_t* p = payload + p_off;
    intptr_t h = pt_load_le24(p);
    if (h > end - (p + 3)) return -1;
    const uint8_t* mid = p + 3 + h;
    intptr_t comp_len1a = 0;
    intptr_t comp_len1b = 0;
    if (!section_fits(p + 3, mid, &comp_len1a) || end - mid < 3 || !section_fits(mid, end, &comp_len1b)) return -1;
    uint8_t* half = to + (raw_len + 1) / 2;
    secs[0] = make_section(p + 3, mid, comp_len1a, to, half, payload, end);
    secs[1] = make_section(mid, end, comp_len1b, half, to + raw_len, payload, end);
    nsecs = 2;
  }

  fast_loop(secs, nsecs, table, mask);
  for (int i = 0; i < nsecs; ++i)
    if (!finish_section(secs[i], table, mask)) return -1;
  return comp_len;
}
