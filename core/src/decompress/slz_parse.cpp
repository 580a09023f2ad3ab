// The parse loops of phase 2: packets turn literal runs and matches into output. Every
// length, offset and cursor is checked before the bytes move, so no stream can make the loop
// read or write outside the chunk, its window and the decoded arrays.
//
// Before the loops, the values the packets take from the offset and excess arrays are counted;
// a chunk whose arrays hold more or fewer is refused then, as the loops would refuse it at the
// packet that ran out or at the end, so neither loop tests per packet whether a value is left.
//
// One packet is one step of the loops below, in two builds. The fast build copies a literal run
// in 16-byte pieces and a short match as two 8-byte pieces whatever their lengths, takes the
// escaped values and the next offset with selects instead of branches, and so decides nothing
// per packet but the rare long run or long match. It takes the packets in batches that leave
// room for them (see fast_loop) while 16 literals are left to read after each run; the careful
// build copies literal runs to the byte and finishes the chunk. Both refuse the same packets, so
// they accept the same streams and write the same bytes.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ptbits.h"
#include "common/slz_format.h"
#include "decompress/slz_chunk.h"

namespace {

// The fixed copies of the fast build: literal runs in 16-byte pieces, a short match (at most 16
// bytes) in two 8-byte pieces.
constexpr int64_t kFastLiteralCopy = 16;
constexpr int64_t kMatchPiece = 8;
// A longer run is copied in at least four pieces where the chunk and the literals have room: at
// least four in five such runs in texture tiles then need no loop.
constexpr int64_t kWideLiteralCopy = 4 * kFastLiteralCopy;
// The fast build copies a long match from 32 or more bytes back, or from one block back, in steps
// of four 32-byte pieces while the last step ends inside the chunk: about four in five long
// matches take one step, so the loop's exit is mostly predicted, where it was mispredicted at
// most of them with one piece a step.
constexpr int64_t kWidePiece = 32;
constexpr int64_t kWideMatchCopy = 4 * kWidePiece;
// Texture tiles are rows of 16-byte blocks, and a block repeated is the common match that
// overlaps itself.
constexpr int64_t kBlock = 16;
static_assert(kSlzLiteralRunMargin >= kFastLiteralCopy && kSlzLiteralRunMargin >= 2 * kMatchPiece,
              "a literal run's margin holds the fixed copies that follow it");
static_assert(kSlzShortMatchBias + kSlzLengthEscape - 1 <= 2 * kMatchPiece, "two pieces hold a short match");

inline void copy8(uint8_t* dst, const uint8_t* src) { pt_store_le64(dst, pt_load_le64(src)); }
inline void copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }
inline void copy32(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 32); }

// What a chunk's packets take: the next offset for choice 3, the next excess value for each
// escaped field.
struct packet_takes {
  int64_t offsets;
  int64_t excesses;
};

packet_takes count_takes(const uint8_t* pk, int64_t n) {
  packet_takes t = {0, 0};
  int64_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    // Byte lanes count 16 packets a step; a step adds at most 2 to an excess lane, so the lanes are
    // summed every 127 steps. The last step reads the last 16 packets and counts only those that
    // no step before it took, as the packets may end the input.
    constexpr int64_t kSteps = 127;
    const __m128i choice = _mm_set1_epi8(static_cast<char>(kSlzNewOffsetChoice << 6));
    const __m128i run = _mm_set1_epi8(kSlzRunEscape);
    const __m128i length = _mm_set1_epi8(kSlzLengthEscape << 2);
    const __m128i zero = _mm_setzero_si128();
    __m128i offsets, excesses;
    auto count = [&](const uint8_t* at, __m128i taken) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      offsets = _mm_sub_epi8(offsets, _mm_and_si128(taken, _mm_cmpeq_epi8(_mm_and_si128(x, choice), choice)));
      const __m128i escapes =
          _mm_add_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, run), run), _mm_cmpeq_epi8(_mm_and_si128(x, length), length));
      excesses = _mm_sub_epi8(excesses, _mm_and_si128(taken, escapes));
    };
    while (i < n) {
      const int64_t stop = std::min(n, i + 16 * kSteps);
      offsets = excesses = zero;
      for (; stop - i >= 16; i += 16) count(pk + i, _mm_cmpeq_epi8(zero, zero));
      if (i < stop) {
        const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        count(pk + n - 16, _mm_cmpgt_epi8(lane, _mm_set1_epi8(static_cast<char>(15 - (n - i)))));
        i = n;
      }
      const __m128i sums = _mm_add_epi64(_mm_sad_epu8(offsets, zero), _mm_slli_epi64(_mm_sad_epu8(excesses, zero), 32));
      const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
      t.offsets += static_cast<int64_t>(both & 0xFFFFFFFF);
      t.excesses += static_cast<int64_t>(both >> 32);
    }
  }
#endif
  for (; i < n; ++i) {
    const unsigned p = pk[i];
    t.offsets += slz_packet_choice(p) == kSlzNewOffsetChoice;
    t.excesses += (slz_packet_run(p) == kSlzRunEscape) + (slz_packet_length_code(p) == kSlzLengthEscape);
  }
  return t;
}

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
  if (offset == kBlock) {
    // Held once, the block is stored again and again, where reading it back would wait on the
    // piece just written.
    uint8_t block[kBlock];
    std::memcpy(block, src, kBlock);
    for (; len - i > kMatchPiece; i += kBlock) std::memcpy(dst + i, block, kBlock);
    if (i < len) std::memcpy(dst + i, block, kMatchPiece);
    return;
  }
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
  for (; i + 8 <= run; i += 8)
    pt_store_le64(dst + i, pt_add_bytes8(pt_load_le64(lit + i), pt_load_le64(dst + i - last)));
  for (; i < run; ++i) dst[i] = static_cast<uint8_t>(lit[i] + dst[i - last]);
}

// Sixteen deltas for the fast build. From 16 or more back every byte read is final, so one vector
// addition serves; nearer, two 8-byte pieces, the second reading what the first wrote. The
// vector form of the 8-byte pieces keeps the word masks of the plain form out of the registers
// that the packet loop needs.
inline void add_literals16(uint8_t* dst, const uint8_t* lit, int64_t last) {
#if defined(__SSE2__)
  auto load8 = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  if (last >= 16) {
    const __m128i deltas = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lit));
    const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst - last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_add_epi8(deltas, base));
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_add_epi8(load8(lit), load8(dst - last)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8), _mm_add_epi8(load8(lit + 8), load8(dst + 8 - last)));
#else
  pt_store_le64(dst, pt_add_bytes8(pt_load_le64(lit), pt_load_le64(dst - last)));
  pt_store_le64(dst + 8, pt_add_bytes8(pt_load_le64(lit + 8), pt_load_le64(dst + 8 - last)));
#endif
}

#if !defined(__x86_64__)
// a when c holds, else b, as arithmetic: compilers turn a conditional into a branch that the
// packets, which decide it afresh each time, would mispredict. On x86-64 the packet's choices
// below are conditional moves instead (a few percent of the whole decode).
[[gnu::always_inline]] inline int64_t select(bool c, int64_t a, int64_t b) {
  return b ^ ((a ^ b) & -static_cast<int64_t>(c));
}
#endif

// The offset a packet's match uses, with the recent offsets after its choice: 0 to 2 move that
// recent offset to the front, 3 puts the next new offset there and moves `off` past it. On
// x86-64 compares of the packet byte with the first byte of each choice feed conditional moves,
// so the offsets stay in registers: kept in an array, each packet's choice became a store and a
// load whose forwarding latency chained one packet to the next. The next offset is read even
// when the packet does not take it: phase 1 puts zeroed spare slots after the excess values,
// and the offsets lie before them, so the read stays inside the scratch.
[[gnu::always_inline]] inline int64_t take_offset(unsigned packet, const int32_t*& off, int64_t& r0, int64_t& r1,
                                                  int64_t& r2) {
  const int64_t fresh = -int64_t{*off};
#if defined(__x86_64__)
  static_assert(kSlzNewOffsetChoice == 3 && slz_packet(0, 0, 1) == 0x40, "the choice is the byte's top two bits");
  int64_t offset = r0;
  const int32_t* const next = off + 1;
  asm("cmp $0x40, %[p]\n\t"
      "cmovae %[r1], %[offset]\n\t"
      "cmp $0x80, %[p]\n\t"
      "cmovae %[r2], %[offset]\n\t"
      "cmovae %[r1], %[r2]\n\t"
      "cmp $0x40, %[p]\n\t"
      "cmovae %[r0], %[r1]\n\t"
      "cmp $0xC0, %[p]\n\t"
      "cmovae %[fresh], %[offset]\n\t"
      "cmovae %[next], %[off]"
      : [offset] "+&r"(offset), [r1] "+&r"(r1), [r2] "+&r"(r2), [off] "+&r"(off)
      : [p] "r"(packet), [r0] "r"(r0), [fresh] "r"(fresh), [next] "r"(next)
      : "cc");
#else
  const int c = slz_packet_choice(packet);
  const int64_t offset = select(c == 3, fresh, select(c == 2, r2, select(c == 1, r1, r0)));
  r2 = select(c >= 2, r1, r2);
  r1 = select(c >= 1, r0, r1);
  off += c == kSlzNewOffsetChoice;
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

// Where the parse stands. The offset "sub" literals refer to is the last match's, which is the
// most recent offset.
struct parse_cursor {
  const uint8_t* pk;
  uint8_t* dst;
  const uint8_t* lit;
  const int32_t* off;
  const uint32_t* exc;
  int64_t recent0, recent1, recent2;  // most recent first
};

struct parse_limits {
  const uint8_t* chunk_end;
  const uint8_t* window_start;
  const uint8_t* lit_end;
};

// One packet of the careful build. The next excess value is read before the test of whether the
// packet takes it: phase 1 puts zeroed spare slots after the excess values, so the read stays
// inside the scratch.
template <bool kSubLiterals>
[[gnu::always_inline]] inline bool parse_packet(parse_cursor& c, const parse_limits& l, unsigned packet) {
  uint8_t* dst = c.dst;
  const uint8_t* lit = c.lit;

  int64_t escaped;
  const int64_t run = literal_run(packet, *c.exc, escaped);
  c.exc += escaped;
  bool bad = run > l.chunk_end - kSlzLiteralRunMargin - dst;
  bad |= run > l.lit_end - lit;
  // Tested for an empty run too, as no branch then decides it: the reference is the initial
  // offset 8 or an offset already checked, so it fails only while fewer than 8 bytes lie behind
  // the cursor, and there every offset fails the test below as well.
  if constexpr (kSubLiterals) bad |= c.recent0 > dst - l.window_start;
  if (bad) return false;
  if (run != 0) {
    if constexpr (kSubLiterals)
      add_literals(dst, lit, run, c.recent0);
    else
      copy_literals(dst, lit, run, l.lit_end - lit);
  }
  dst += run;
  c.lit = lit + run;

  const int64_t offset = take_offset(packet, c.off, c.recent0, c.recent1, c.recent2);
  // Offsets below 8 never come from phase 1; the check keeps a record from elsewhere honest.
  if (offset < kSlzMinOffset || offset > dst - l.window_start) return false;

  const int code = slz_packet_length_code(packet);
  if (code != kSlzLengthEscape) {
    // Behind a literal run's margin both pieces fit.
    const uint8_t* src = dst - offset;
    copy8(dst, src);
    copy8(dst + kMatchPiece, src + kMatchPiece);
    dst += code + kSlzShortMatchBias;
  } else {
    const int64_t len = static_cast<int64_t>(*c.exc++) + kSlzLongMatchBias;
    if (len > l.chunk_end - kSlzMatchEndMargin - dst) return false;
    copy_long_match(dst, offset, len);
    dst += len;
  }
  c.dst = dst;
  return true;
}

// A long match of the fast build, which ends before the match limit. `room` is what lies between
// dst and the chunk's end.
inline void copy_fast_long_match(uint8_t* dst, int64_t offset, int64_t len, int64_t room) {
  const uint8_t* src = dst - offset;
  // The widest copies write at least 128 bytes and at most 127 past the match.
  const bool wide = len <= room - kWideMatchCopy;
  // The piece at j comes from piece_source(j).
  auto copy_steps = [&](auto piece_source) {
    for (int64_t i = 0; i < len; i += kWideMatchCopy) {
#pragma GCC unroll 4
      for (int64_t j = i; j < i + kWideMatchCopy; j += kWidePiece) copy32(dst + j, piece_source(j));
    }
  };
  if (offset >= kWidePiece && wide) {
    copy_steps([src](int64_t j) { return src + j; });
  } else if (offset == kBlock && wide) {
    // The block held once (see copy_long_match).
    uint8_t blocks[kWidePiece];
    std::memcpy(blocks, src, kBlock);
    std::memcpy(blocks + kBlock, src, kBlock);
    copy_steps([&blocks](int64_t) { return blocks; });
  } else {
    copy_long_match(dst, offset, len);
  }
}

// The fast build, from c up to pk_end, while at least 8 bytes lie behind the cursor and 16
// literals are left to read before each run. It takes the packets in batches short enough that
// no ordinary packet (a run of at most 16 and a short match) can pass the run limit, so only a
// longer run or a long match is tested against the limits; either shortens its batch to the
// ordinary packets that still fit behind it. The literals left size the batches too while they
// leave room for long ones (kLiteralsPerPacket false); nearer their end, where such batches
// would end every few packets, each end a mispredicted branch, they are tested per packet
// instead. Where no batch fits, or a longer run would leave fewer than 16 literals, the careful
// build takes over at that packet. Otherwise each packet makes the careful build's checks, less
// one that always holds here: offsets checked once stay good as the cursor moves on, so the
// offset "sub" literals refer to needs no test. False for a refused packet.
template <bool kSubLiterals, bool kLiteralsPerPacket>
[[gnu::always_inline]] inline bool fast_loop(parse_cursor& c, const uint8_t* pk_end, const parse_limits& l) {
  // Shifts that count whole ordinary packets in a room, and none in a negative one.
  constexpr int kOrdinaryPacketShift = 5;  // an ordinary packet writes at most 32 bytes
  constexpr int kLiteralPieceShift = 4;    // and reads at most 16 literals
  static_assert(int64_t{1} << kOrdinaryPacketShift == kFastLiteralCopy + 2 * kMatchPiece &&
                int64_t{1} << kLiteralPieceShift == kFastLiteralCopy);
  // The shortest batch that the literals left may size.
  constexpr int64_t kLongBatch = 64;
  const uint8_t* pk = c.pk;
  uint8_t* dst = c.dst;
  const uint8_t* lit = c.lit;
  const int32_t* off = c.off;
  const uint32_t* exc = c.exc;
  int64_t r0 = c.recent0, r1 = c.recent1, r2 = c.recent2;
  const uint8_t* const run_limit = l.chunk_end - kSlzLiteralRunMargin;
  const uint8_t* const literal_limit = l.lit_end - kFastLiteralCopy;
  const uint8_t* const window_floor = l.window_start + kSlzMinOffset;
  bool ok = true;
  bool stopped = false;
  while (!stopped) {
    int64_t batch = std::min(pk_end - pk, (run_limit - dst) >> kOrdinaryPacketShift);
    if constexpr (!kLiteralsPerPacket) {
      const int64_t by_literals = (literal_limit - lit) >> kLiteralPieceShift;
      if (by_literals < kLongBatch) break;
      batch = std::min(batch, by_literals);
    }
    if (batch <= 0) break;
    const uint8_t* batch_end = pk + batch;
    for (; pk < batch_end; ++pk) {
      if (kLiteralsPerPacket && lit > literal_limit) {
        stopped = true;
        break;
      }
      const unsigned packet = *pk;
      int64_t escaped;
      const int64_t run = literal_run(packet, *exc, escaped);
      // A batch leaves room for the first piece, so it goes before a longer run is tested. Such a
      // run leaves 16 literals to read and ends 16 bytes before the chunk does, so its last piece
      // may spill past it; one that fails the test leaves the packet to the careful build, which
      // writes the first piece again.
      if constexpr (kSubLiterals)
        add_literals16(dst, lit, r0);
      else
        copy16(dst, lit);
      if (run > kFastLiteralCopy) [[unlikely]] {
        if (run > run_limit - dst || run > literal_limit - lit) {
          stopped = true;
          break;
        }
        auto piece = [&](int64_t i) {
          if constexpr (kSubLiterals)
            add_literals16(dst + i, lit + i, r0);
          else
            copy16(dst + i, lit + i);
        };
        int64_t i = kFastLiteralCopy;
        if (l.chunk_end - dst >= kWideLiteralCopy && l.lit_end - lit >= kWideLiteralCopy) {
#pragma GCC unroll 4
          for (; i < kWideLiteralCopy; i += kFastLiteralCopy) piece(i);
        }
        for (; i < run; i += kFastLiteralCopy) piece(i);
        // Behind the run, the packet's match may still be short; and where the literals left size
        // the batch, what the run took from them counts too.
        batch_end = std::min(batch_end, pk + 1 + ((run_limit - dst - run - 2 * kMatchPiece) >> kOrdinaryPacketShift));
        if constexpr (!kLiteralsPerPacket)
          batch_end = std::min(batch_end, pk + 1 + ((literal_limit - lit - run) >> kLiteralPieceShift));
      }
      exc += escaped;
      dst += run;
      lit += run;

      const int64_t offset = take_offset(packet, off, r0, r1, r2);
      // One unsigned compare holds both bounds, as at least 8 bytes lie behind the cursor.
      if (static_cast<uint64_t>(offset - kSlzMinOffset) > static_cast<uint64_t>(dst - window_floor)) {
        ok = false;
        stopped = true;
        break;
      }

      const int code = slz_packet_length_code(packet);
      const uint8_t* src = dst - offset;
      if (code != kSlzLengthEscape) [[likely]] {
        // Behind a literal run's margin both pieces fit.
        copy8(dst, src);
        copy8(dst + kMatchPiece, src + kMatchPiece);
        dst += static_cast<unsigned>(code) + kSlzShortMatchBias;
        continue;
      }
      const int64_t len = static_cast<int64_t>(*exc++) + kSlzLongMatchBias;
      if (len > l.chunk_end - kSlzMatchEndMargin - dst) {
        ok = false;
        stopped = true;
        break;
      }
      copy_fast_long_match(dst, offset, len, l.chunk_end - dst);
      dst += len;
      batch_end = std::min(batch_end, pk + 1 + ((run_limit - dst) >> kOrdinaryPacketShift));
    }
  }
  c = {pk, dst, lit, off, exc, r0, r1, r2};
  return ok;
}

template <bool kSubLiterals>
bool parse(const slz_chunk_record& rec, uint8_t* dst, uint8_t* chunk_start, uint8_t* chunk_end,
           const uint8_t* window_start) {
  if (chunk_end - chunk_start < kSlzLiteralRunMargin) return false;
  const packet_takes takes = count_takes(rec.packets, rec.packet_count);
  if (takes.offsets != rec.offset_count || takes.excesses != rec.excess_count) return false;

  const parse_limits l = {chunk_end, window_start, rec.literals + rec.literal_count};
  parse_cursor c = {rec.packets,       dst, rec.literals, rec.offsets, rec.excesses, kSlzInitialOffset,
                    kSlzInitialOffset, kSlzInitialOffset};
  const uint8_t* const pk_end = rec.packets + rec.packet_count;
  if (c.dst - window_start >= kSlzMinOffset && l.lit_end - c.lit >= kFastLiteralCopy &&
      (!fast_loop<kSubLiterals, false>(c, pk_end, l) || !fast_loop<kSubLiterals, true>(c, pk_end, l)))
    return false;
  for (; c.pk != pk_end; ++c.pk)
    if (!parse_packet<kSubLiterals>(c, l, *c.pk)) return false;

  const int64_t remaining = chunk_end - c.dst;
  if (remaining == 0) return true;
  if (l.lit_end - c.lit != remaining) return false;
  if constexpr (kSubLiterals) {
    if (c.recent0 > c.dst - window_start) return false;
    add_literals(c.dst, c.lit, remaining, c.recent0);
  } else {
    std::memcpy(c.dst, c.lit, static_cast<size_t>(remaining));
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
