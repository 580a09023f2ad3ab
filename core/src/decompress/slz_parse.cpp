// The parse loops of phase 2: packets turn literal runs and matches into output. Every
// length, offset and cursor is checked before the bytes move, so no stream can make the loop
// read or write outside the chunk, its window and the decoded arrays.
//
// One packet is one step of the loop below, in two builds. The fast build copies a literal run
// as 16 bytes and a short match as two 8-byte pieces whatever their lengths, takes the escaped
// values and the next offset with selects instead of branches, and so decides nothing per packet
// but the rare long run or long match. It runs while 16 literals are left to read after each
// run; the careful build copies literal runs to the byte and finishes the chunk. Both refuse the
// same packets, so they accept the same streams and write the same bytes.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ptbits.h"
#include "common/slz_format.h"
#include "decompress/slz_chunk.h"

namespace {

// The fixed copies of the fast build: a literal run of up to 16 bytes in one piece, a short
// match (at most 16 bytes) in two 8-byte pieces.
constexpr int64_t kFastLiteralCopy = 16;
constexpr int64_t kMatchPiece = 8;
// The fast build copies the first 64 bytes of a long match from 32 or more bytes back in two
// fixed pieces, so that the common long match, up to 64 bytes, takes no loop.
constexpr int64_t kWidePiece = 32;
constexpr int64_t kWideMatchCopy = 2 * kWidePiece;
static_assert(kSlzLiteralRunMargin >= kFastLiteralCopy && kSlzLiteralRunMargin >= 2 * kMatchPiece,
              "a literal run's margin holds the fixed copies that follow it");
static_assert(kSlzShortMatchBias + kSlzLengthEscape - 1 <= 2 * kMatchPiece, "two pieces hold a short match");

// Eight byte-wise additions modulo 256 in one word.
inline uint64_t add_bytes(uint64_t a, uint64_t b) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & kHigh);
}

inline void copy8(uint8_t* dst, const uint8_t* src) { pt_store_le64(dst, pt_load_le64(src)); }
inline void copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }
inline void copy32(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 32); }

// A match from at least its length back reads no byte it writes, and the library's copy moves
// such runs in the widest pieces the processor has. Otherwise offsets are at least 8, so every
// 8-byte piece reads bytes that are already final (16-byte pieces need an offset of 16). The copy
// may write up to 7 bytes past dst + len; the chunk format's end margins keep those inside the
// chunk.
void copy_long_match(uint8_t* dst, int64_t offset, int64_t len) {
  const uint8_t* src = dst - offset;
  if (offset >= len) {
    std::memcpy(dst, src, static_cast<size_t>(len));
    return;
  }
  int64_t i = 0;
  if (offset >= 16)
    for (; len - i > kMatchPiece; i += 16) copy16(dst + i, src + i);
  for (; i < len; i += kMatchPiece) copy8(dst + i, src + i);
}

// Literal runs are copied in 8-byte pieces while at least 8 literals stay behind the run,
// so no piece reads past the literal array (which may lie at the very end of the input).
void copy_literals(uint8_t* dst, const uint8_t* lit, int64_t run, int64_t lit_left) {
  if (lit_left - run < 8) {
    std::memcpy(dst, lit, static_cast<size_t>(run));
    return;
  }
  for (int64_t i = 0; i < run; i += 8) copy8(dst + i, lit + i);
}

// Literals of a "sub" chunk are deltas against the byte one last offset back; with that
// offset at least 8, each piece reads only bytes that earlier pieces made final.
void add_literals(uint8_t* dst, const uint8_t* lit, int64_t run, int64_t last) {
  int64_t i = 0;
  for (; i + 8 <= run; i += 8) pt_store_le64(dst + i, add_bytes(pt_load_le64(lit + i), pt_load_le64(dst + i - last)));
  for (; i < run; ++i) dst[i] = static_cast<uint8_t>(lit[i] + dst[i - last]);
}

// Sixteen deltas for the fast build. From 16 or more back every byte read is final, so one vector
// addition serves; nearer, two 8-byte pieces, the second reading what the first wrote.
inline void add_literals16(uint8_t* dst, const uint8_t* lit, int64_t last) {
#if defined(__SSE2__)
  if (last >= 16) {
    const __m128i deltas = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lit));
    const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst - last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_add_epi8(deltas, base));
    return;
  }
#endif
  pt_store_le64(dst, add_bytes(pt_load_le64(lit), pt_load_le64(dst - last)));
  pt_store_le64(dst + 8, add_bytes(pt_load_le64(lit + 8), pt_load_le64(dst + 8 - last)));
}

#if !defined(__x86_64__)
// a when c holds, else b, as arithmetic: compilers turn a conditional into a branch that the
// packets, which decide it afresh each time, would mispredict. On x86-64 the packet's choices
// below are conditional moves instead (a few percent of the whole decode).
[[gnu::always_inline]] inline int64_t select(bool c, int64_t a, int64_t b) {
  return b ^ ((a ^ b) & -static_cast<int64_t>(c));
}
#endif

// The recent offsets after a packet's choice c: 0 to 2 move that recent offset to the front, 3 puts
// `fresh` there. Answers the offset the match uses. On x86-64 three compares feed conditional
// moves, so the offsets stay in registers: kept in an array, each packet's choice became a store
// and a load whose forwarding latency chained one packet to the next.
[[gnu::always_inline]] inline int64_t move_to_front(int64_t c, int64_t fresh, int64_t& r0, int64_t& r1, int64_t& r2) {
#if defined(__x86_64__)
  int64_t offset = r0;
  asm("cmp $2, %[c]\n\t"
      "cmovae %[r2], %[offset]\n\t"
      "cmovae %[r1], %[r2]\n\t"
      "cmp $1, %[c]\n\t"
      "cmove %[r1], %[offset]\n\t"
      "cmovae %[r0], %[r1]\n\t"
      "cmp $3, %[c]\n\t"
      "cmove %[fresh], %[offset]"
      : [offset] "+&r"(offset), [r1] "+&r"(r1), [r2] "+&r"(r2)
      : [c] "r"(c), [r0] "r"(r0), [fresh] "r"(fresh)
      : "cc");
#else
  const int64_t offset = select(c == 3, fresh, select(c == 2, r2, select(c == 1, r1, r0)));
  r2 = select(c >= 2, r1, r2);
  r1 = select(c >= 1, r0, r1);
#endif
  r0 = offset;
  return offset;
}

// A packet's literal run: its 2-bit field, or the next excess value when the field is escaped
// (`escaped` says which, as 0 or 1).
[[gnu::always_inline]] inline int64_t literal_run(unsigned packet, uint32_t excess, int64_t& escaped) {
  int64_t run = slz_packet_run(packet);
#if defined(__x86_64__)
  // (field + 1) >> 2 is 1 only for the escape, and the shift's zero flag chooses the value.
  asm("lea 1(%[run]), %[escaped]\n\t"
      "shr $2, %[escaped]\n\t"
      "cmovne %[excess], %[run]"
      : [run] "+&r"(run), [escaped] "=&r"(escaped)
      : [excess] "r"(int64_t{excess})
      : "cc");
#else
  escaped = (run + 1) >> 2;
  run = select(escaped != 0, excess, run);
#endif
  static_assert(kSlzRunEscape == 3, "the escape is the field's largest value");
  return run;
}

struct parse_state {
  uint8_t* dst;
  const uint8_t* lit;
  const int32_t* off;
  const uint32_t* exc;
  // The recent offsets, most recent first.
  int64_t recent0, recent1, recent2;
  int64_t last;  // the offset "sub" literals refer to
};

struct parse_limits {
  const uint8_t* lit_end;
  const int32_t* off_end;
  const uint32_t* exc_end;
  const uint8_t* run_limit;
  const uint8_t* long_match_limit;
  const uint8_t* wide_match_limit;  // the last start of a fixed wide copy
  const uint8_t* window_start;
  const uint8_t* fast_literal_limit;  // the fast build reads 16 literals from any start up to here
  const uint8_t* window_floor;        // window_start + the least offset
};

// One packet. Reads of the next excess value and the next offset happen before the test of
// whether one is left: phase 1 puts zeroed spare slots after the excess values, and the offsets
// lie before them, so such a read stays inside the scratch, and its value is refused unused.
template <bool kSubLiterals>
[[gnu::always_inline]] inline bool parse_packet(parse_state& s, const parse_limits& l, unsigned packet) {
  uint8_t* dst = s.dst;
  const uint8_t* lit = s.lit;

  int64_t escaped;
  const int64_t run = literal_run(packet, *s.exc, escaped);
  s.exc += escaped;
  bool bad = s.exc > l.exc_end;
  bad |= run > l.run_limit - dst;
  bad |= run > l.lit_end - lit;
  // Tested for an empty run too, as no branch then decides it: the reference is the initial
  // offset 8 or an offset already checked, so it fails only while fewer than 8 bytes lie behind
  // the cursor, and there every offset fails the test below as well.
  if constexpr (kSubLiterals) bad |= s.last > dst - l.window_start;
  if (bad) return false;
  if (run != 0) {
    if constexpr (kSubLiterals)
      add_literals(dst, lit, run, s.last);
    else
      copy_literals(dst, lit, run, l.lit_end - lit);
  }
  dst += run;
  lit += run;
  s.lit = lit;

  const int choice = slz_packet_choice(packet);
  const int64_t fresh = -int64_t{*s.off};
  s.off += choice == kSlzNewOffsetChoice;
  const int64_t offset = move_to_front(choice, fresh, s.recent0, s.recent1, s.recent2);
  // Offsets below 8 never come from phase 1; the check keeps a record from elsewhere honest.
  bad = s.off > l.off_end;
  bad |= offset < kSlzMinOffset;
  bad |= offset > dst - l.window_start;
  if (bad) return false;

  const int code = slz_packet_length_code(packet);
  if (code != kSlzLengthEscape) {
    // Behind a literal run's margin both pieces fit.
    const uint8_t* src = dst - offset;
    copy8(dst, src);
    copy8(dst + kMatchPiece, src + kMatchPiece);
    dst += code + kSlzShortMatchBias;
  } else {
    const int64_t len = static_cast<int64_t>(*s.exc++) + kSlzLongMatchBias;
    if (s.exc > l.exc_end || len > l.long_match_limit - dst) return false;
    copy_long_match(dst, offset, len);
    dst += len;
  }
  s.dst = dst;
  if constexpr (kSubLiterals) s.last = offset;
  return true;
}

// How a packet of the fast build ended.
enum class fast_step { done, leave, refuse };

// One packet of the fast build, which runs only while at least 8 bytes lie behind the cursor and
// 16 literals are left to read. A run that would leave fewer than 16 literals hands the packet,
// untouched, to the careful build; otherwise the packet makes the careful build's checks, less one
// that always holds here: offsets checked once stay good as the cursor moves on, so the offset
// "sub" literals refer to needs no test. The two excess reads are tested once, after the second:
// reading on past the values stays inside the zeroed spare slots that follow them, and such a run
// is refused before any match is copied.
template <bool kSubLiterals>
[[gnu::always_inline]] inline fast_step fast_packet(parse_state& s, const parse_limits& l, unsigned packet) {
  int64_t escaped;
  const int64_t run = literal_run(packet, *s.exc, escaped);
  if (run > l.run_limit - s.dst || run > l.fast_literal_limit - s.lit) return fast_step::leave;
  s.exc += escaped;
  // 16 literals are left to read after the run, and it ends 16 bytes before the chunk does.
  if constexpr (kSubLiterals) {
    // In 16-byte pieces, the last of which may spill past the run.
    for (int64_t i = 0;;) {
      add_literals16(s.dst + i, s.lit + i, s.last);
      i += kFastLiteralCopy;
      if (i >= run) break;
    }
  } else {
    copy16(s.dst, s.lit);
    if (run > kFastLiteralCopy) copy_literals(s.dst, s.lit, run, l.lit_end - s.lit);
  }
  uint8_t* dst = s.dst + run;
  s.lit += run;

  const int64_t fresh = -int64_t{*s.off};
  s.off += (packet + 0x40) >> 8;  // choice 3
  const int64_t offset = move_to_front(slz_packet_choice(packet), fresh, s.recent0, s.recent1, s.recent2);
  // One unsigned compare holds both bounds, as at least 8 bytes lie behind the cursor.
  if (static_cast<uint64_t>(offset - kSlzMinOffset) > static_cast<uint64_t>(dst - l.window_floor) || s.off > l.off_end)
    return fast_step::refuse;
  if constexpr (kSubLiterals) s.last = offset;

  const int code = slz_packet_length_code(packet);
  if (code != kSlzLengthEscape) {
    if (s.exc > l.exc_end) return fast_step::refuse;
    // Behind a literal run's margin both pieces fit.
    const uint8_t* src = dst - offset;
    copy8(dst, src);
    copy8(dst + kMatchPiece, src + kMatchPiece);
    s.dst = dst + code + kSlzShortMatchBias;
    return fast_step::done;
  }
  const int64_t len = static_cast<int64_t>(*s.exc++) + kSlzLongMatchBias;
  if (s.exc > l.exc_end || len > l.long_match_limit - dst) return fast_step::refuse;
  if (offset >= kWidePiece && dst <= l.wide_match_limit) {
    copy32(dst, dst - offset);
    copy32(dst + kWidePiece, dst + kWidePiece - offset);
    if (len > kWideMatchCopy) copy_long_match(dst + kWideMatchCopy, offset, len - kWideMatchCopy);
  } else {
    copy_long_match(dst, offset, len);
  }
  s.dst = dst + len;
  return fast_step::done;
}

template <bool kSubLiterals>
bool parse(const slz_chunk_record& rec, uint8_t* dst, uint8_t* chunk_start, uint8_t* chunk_end,
           const uint8_t* window_start) {
  if (chunk_end - chunk_start < kSlzLiteralRunMargin) return false;
  const parse_limits l = {rec.literals + rec.literal_count,
                          rec.offsets + rec.offset_count,
                          rec.excesses + rec.excess_count,
                          chunk_end - kSlzLiteralRunMargin,
                          chunk_end - kSlzMatchEndMargin,
                          chunk_end - kWideMatchCopy,
                          window_start,
                          rec.literals + rec.literal_count - kFastLiteralCopy,
                          window_start + kSlzMinOffset};
  parse_state s = {dst,
                   rec.literals,
                   rec.offsets,
                   rec.excesses,
                   kSlzInitialOffset,
                   kSlzInitialOffset,
                   kSlzInitialOffset,
                   kSlzInitialOffset};

  const uint8_t* pk = rec.packets;
  const uint8_t* const pk_end = pk + rec.packet_count;
  if (s.dst - window_start >= kSlzMinOffset && l.lit_end - s.lit >= kFastLiteralCopy)
    for (; pk != pk_end; ++pk) {
      const fast_step step = fast_packet<kSubLiterals>(s, l, *pk);
      if (step == fast_step::done) continue;
      if (step == fast_step::refuse) return false;
      break;
    }
  for (; pk != pk_end; ++pk)
    if (!parse_packet<kSubLiterals>(s, l, *pk)) return false;

  if (s.off != l.off_end || s.exc != l.exc_end) return false;
  const int64_t remaining = chunk_end - s.dst;
  if (remaining == 0) return true;
  if (l.lit_end - s.lit != remaining) return false;
  if constexpr (kSubLiterals) {
    if (s.last > s.dst - window_start) return false;
    add_literals(s.dst, s.lit, remaining, s.last);
  } else {
    std::memcpy(s.dst, s.lit, static_cast<size_t>(remaining));
  }
  return true;
}

}  // namespace

bool slz_decode_parse_raw(const slz_chunk_record& rec, uint8_t* first, uint8_t* chunk_start, uint8_t* chunk_end,
                          const uint8_t* window_start) {
  return parse<false>(rec, first, chunk_start, chunk_end, window_start);
}

bool slz_decode_parse_sub(const slz_chunk_record& rec, uint8_t* first, uint8_t* chunk_start, uint8_t* chunk_end,
                          const uint8_t* window_start) {
  return parse<true>(rec, first, chunk_start, chunk_end, window_start);
}
