// tANS arrays (type 1): five interleaved states over a forward and a backward bit stream that
// meet exactly. The last five output bytes are the final states themselves.
//
// Every load stays inside the data: the fast loop runs while the streams are at least 15 bytes
// apart (each of its 8-byte loads then lies between them), and the tail refills with 4-byte loads
// while they are at least 10 bytes apart; closer than that, the bytes left between them are
// copied twice into a zeroed local window, once for each direction, and decoding goes on there.
#include <cstring>

#include "common/ptbits.h"
#include "common/slz_bitreader.h"
#include "decompress/slz_arrays_internal.h"
#include "decompress/slz_tans.h"

namespace {

constexpr intptr_t TANS_MIN_COMP_LEN = 8;
constexpr intptr_t TANS_STATES = 5;
constexpr intptr_t TANS_PASS_SYMBOLS = 10;  // each state twice, once per stream
constexpr intptr_t TANS_FAST_MIN_GAP = 15;  // two 8-byte loads fit between the streams
constexpr intptr_t TANS_TAIL_MIN_GAP = 10;  // two 4-byte loads (and what a refill keeps) fit
constexpr intptr_t TANS_WINDOW = 32;
constexpr intptr_t TANS_SHORT_DATA = 8;

// The bits and the stream position: forward, the next byte to load; backward, one past it.
struct tans_reader : slz_lsb_bits {
  const uint8_t* p;
};

[[gnu::always_inline]] inline void refill64_forward(tans_reader& r) { slz_lsb_refill_forward(r, r.p); }
[[gnu::always_inline]] inline void refill64_backward(tans_reader& r) { slz_lsb_refill_backward(r, r.p); }

// The tail's refills: 4-byte loads, which fit where the streams are too close for 8.
[[gnu::always_inline]] inline void refill32_forward(tans_reader& r) {
  r.bits |= uint64_t(pt_load_le32(r.p)) << r.n;
  r.p += (31 - r.n) >> 3;
  r.n |= 24;
}

[[gnu::always_inline]] inline void refill32_backward(tans_reader& r) {
  r.bits |= uint64_t(pt_load_be32(r.p - 4)) << r.n;
  r.p -= (31 - r.n) >> 3;
  r.n |= 24;
}

[[gnu::always_inline]] inline uint32_t take(tans_reader& r, unsigned nbits) {
  uint32_t v = uint32_t(r.bits & ((uint64_t(1) << nbits) - 1));
  r.bits >>= nbits;
  r.n -= nbits;
  return v;
}

// Gives back the whole bytes a reader holds but has not used, so that its position is the end
// of the bytes it used (a partly used byte counted as used).
void step_back_forward(tans_reader& r) {
  r.p -= r.n >> 3;
  r.n &= 7;
  r.bits &= (uint64_t(1) << r.n) - 1;
}

void step_back_backward(tans_reader& r) {
  r.p += r.n >> 3;
  r.n &= 7;
  r.bits &= (uint64_t(1) << r.n) - 1;
}

[[gnu::always_inline]] inline uint8_t decode_symbol(uint32_t& state, tans_reader& r, const slz_tans_entry* table) {
  slz_tans_entry e = table[state];
  state = e.base + (uint32_t(r.bits) & e.mask);
  r.bits >>= e.nbits;
  r.n -= e.nbits;
  return e.symbol;
}

struct tans_state {
  uint32_t s[TANS_STATES];
  tans_reader fwd;
  tans_reader bwd;
  uint8_t* out;
  uint8_t* out_end;  // rawLen - 5 bytes from the destination: the last five are the states
};

// One loop for every processor: a BMI2 build of it measured no faster.
void decode_fast(tans_state& st, const slz_tans_entry* table) {
  uint32_t s0 = st.s[0], s1 = st.s[1], s2 = st.s[2], s3 = st.s[3], s4 = st.s[4];
  tans_reader f = st.fwd;
  tans_reader b = st.bwd;
  uint8_t* out = st.out;
  while (st.out_end - out >= TANS_PASS_SYMBOLS && b.p - f.p >= TANS_FAST_MIN_GAP) {
    // 5 updates of at most 11 bits each fit the 56 refilled bits.
    refill64_forward(f);
    refill64_backward(b);
    out[0] = decode_symbol(s0, f, table);
    out[1] = decode_symbol(s1, f, table);
    out[2] = decode_symbol(s2, f, table);
    out[3] = decode_symbol(s3, f, table);
    out[4] = decode_symbol(s4, f, table);
    out[5] = decode_symbol(s0, b, table);
    out[6] = decode_symbol(s1, b, table);
    out[7] = decode_symbol(s2, b, table);
    out[8] = decode_symbol(s3, b, table);
    out[9] = decode_symbol(s4, b, table);
    out += TANS_PASS_SYMBOLS;
  }
  st.s[0] = s0, st.s[1] = s1, st.s[2] = s2, st.s[3] = s3, st.s[4] = s4;
  st.fwd = f;
  st.bwd = b;
  st.out = out;
}

bool decode_tail(tans_state& st, const slz_tans_entry* table, uint8_t* to) {
  step_back_forward(st.fwd);
  step_back_backward(st.bwd);
  if (st.bwd.p < st.fwd.p) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : in1 >= in0\n");
    return false;
  }
  uint8_t window[TANS_WINDOW];
  intptr_t final_nbytes = 0;
  intptr_t i = st.out - to;
  for (; st.out < st.out_end; ++st.out, ++i) {
    if (st.bwd.p - st.fwd.p < TANS_TAIL_MIN_GAP) {
      if (final_nbytes != 0) {
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : final_nbytes == 0\n");
        return false;
      }
      step_back_forward(st.fwd);
      step_back_backward(st.bwd);
      intptr_t k = st.bwd.p - st.fwd.p;
      if (k < 0) {
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : in_left >= 0\n");
        return false;
      }
      // The bytes left, once at the start for the forward stream and once at the end for the
      // backward one; the gap between the copies stands for the streams' meeting point.
      std::memset(window, 0, sizeof window);
      std::memcpy(window, st.fwd.p, size_t(k));
      std::memcpy(window + TANS_WINDOW - k, st.fwd.p, size_t(k));
      st.fwd.p = window;
      st.bwd.p = window + TANS_WINDOW;
      final_nbytes = TANS_WINDOW - k;
    }
    tans_reader& r = i % TANS_PASS_SYMBOLS < TANS_STATES ? st.fwd : st.bwd;
    if (&r == &st.fwd)
      refill32_forward(r);
    else
      refill32_backward(r);
    *st.out = decode_symbol(st.s[i % TANS_STATES], r, table);
  }
  step_back_forward(st.fwd);
  step_back_backward(st.bwd);
  if (st.bwd.p - st.fwd.p != final_nbytes) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : ptPtrDiff(in1 - in0) == (intptr_t)final_nbytes\n");
    return false;
  }
  if ((st.s[0] | st.s[1] | st.s[2] | st.s[3] | st.s[4]) > 255) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : tans_states_or <= 255\n");
    return false;
  }
  for (int k = 0; k < TANS_STATES; ++k) st.out_end[k] = uint8_t(st.s[k]);
  return true;
}

}  // namespace

intptr_t slz_decode_tans(const uint8_t* payload, intptr_t comp_len, uint8_t* to, intptr_t raw_len, uint8_t* scratch,
                         uint8_t* scratch_end) {
  if (comp_len < TANS_MIN_COMP_LEN) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : comp_len >= 8\n");
    return -1;
  }
  if (raw_len < TANS_STATES) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : to_len >= 5\n");
    return -1;
  }
  slz_header_bits r = slz_header_bits_at(payload, comp_len);
  if (slz_header_bits_read(r, 1) != 0) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : flag == 0\n");
    return -1;
  }
  int l_bits = SLZ_TANS_MIN_L_BITS + int(slz_header_bits_read(r, 2));
  slz_tans_counts counts;
  if (!slz_tans_read_table(r, l_bits, &counts)) return -1;

  // The table may have been read past the payload (as 0 bits); then no data is left.
  intptr_t data_len = comp_len - slz_header_bits_bytes(r);
  if (data_len <= 0) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : tans_compLen > 0\n");
    return -1;
  }
  const uint8_t* data = payload + slz_header_bits_bytes(r);
  uint8_t short_data[3 * TANS_SHORT_DATA] = {};
  if (data_len < TANS_SHORT_DATA) {
    // Zeros on both sides, so that the first 8-byte loads of both streams stay in memory.
    std::memcpy(short_data + TANS_SHORT_DATA, data, size_t(data_len));
    data = short_data + TANS_SHORT_DATA;
  }

  intptr_t pad = intptr_t((16 - (reinterpret_cast<uintptr_t>(scratch) & 15)) & 15);
  intptr_t room = scratch_end - scratch - pad;
  if (room < 16 || room < slz_tans_table_bytes(l_bits)) return -1;
  slz_tans_table* table = slz_tans_table_init(scratch + pad, room, l_bits);
  slz_tans_build_decode_table(table, counts);

  tans_state st;
  st.fwd = {{0, 0}, data};
  st.bwd = {{0, 0}, data + data_len};
  refill64_forward(st.fwd);
  refill64_backward(st.bwd);
  const unsigned lb = unsigned(l_bits);
  st.s[0] = take(st.fwd, lb);
  st.s[2] = take(st.fwd, lb);
  st.s[4] = take(st.fwd, lb);
  st.s[1] = take(st.bwd, lb);
  st.s[3] = take(st.bwd, lb);
  st.out = to;
  st.out_end = to + raw_len - TANS_STATES;

  decode_fast(st, table->entries);
  return decode_tail(st, table->entries, to) ? comp_len : -1;
}
