// Basalt phase 2: the packet parse of one chunk. One template serves the six literal modes and the
// two packet forms; a packet is a literal run, then a match at one of seven recent offsets or a new
// one. Runs and matches move 8 bytes at a time, which equals a byte-by-byte copy because every
// offset is at least 8; the chunk-end margins keep those moves inside the chunk, and the final run
// is written exactly. The fast stage spends no bound test on ordinary packets while the room
// ahead covers them; the careful stage tests every packet.
#include <algorithm>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_format.h"
#include "decompress/slzhc.h"

namespace {

// The packet byte: bits 0-2 the match code (7: an excess value from the back, plus 6), bits 3-4
// the run code (3: an excess value from the front), bits 5-7 the offset index (7: a new offset).
constexpr unsigned kMatchEscape = 7;
constexpr uint32_t kShortMatchBias = 2;
constexpr uint32_t kLongMatchBias = 6;
constexpr unsigned kRunEscape = 3;
constexpr unsigned kNewOffset = 7;

// Seven recent offsets, all 8 back at a chunk's start; a new offset pushes out the oldest.
constexpr int kRecentOffsets = 7;

// A match of up to this many bytes starts at or before the zone's end and so ends in the chunk;
// a longer one is tested against the match end.
constexpr uint64_t kShortMatch = 16;
// The fast stage tests only runs longer than this. A packet it does not test moves at most
// kUntestedRun + kShortMatch = 40 bytes, so one packet per 64 bytes of room keeps every run
// inside the zone.
constexpr int64_t kUntestedRun = 24;
constexpr int kBudgetShift = 6;

// ---- moving bytes --------------------------------------------------------------------------

inline void move8(uint8_t* to, const uint8_t* from) { pt_store_le64(to, pt_load_le64(from)); }

// These may write up to 7 bytes past to + len: the margins keep that inside the chunk, and what
// follows writes those bytes again with their final values.
inline void copy_words(uint8_t* to, const uint8_t* from, int64_t len) {
  for (int64_t i = 0; i < len; i += 8) move8(to + i, from + i);
}
inline void add_words(uint8_t* to, const uint8_t* lit, int64_t len, int64_t rep) {
  for (int64_t i = 0; i < len; i += 8)
    pt_store_le64(to + i, pt_add_bytes8(pt_load_le64(lit + i), pt_load_le64(to + i - rep)));
}
// Exact, for the final run, which ends at the chunk's (and perhaps the buffer's) end.
inline void add_exact(uint8_t* to, const uint8_t* lit, int64_t len, int64_t rep) {
  int64_t i = 0;
  for (; i + 8 <= len; i += 8) pt_store_le64(to + i, pt_add_bytes8(pt_load_le64(lit + i), pt_load_le64(to + i - rep)));
  for (; i < len; ++i) to[i] = static_cast<uint8_t>(lit[i] + to[i - rep]);
}

// At least one move, so a match overwrites the bytes a run wrote past its end.
inline void copy_match(uint8_t* to, int64_t distance, uint64_t len) {
  const uint8_t* from = to - distance;
  uint64_t i = 0;
  do {
    move8(to + i, from + i);
    i += 8;
  } while (i < len);
}

// ---- literal modes -------------------------------------------------------------------------
//
// run<kExact>(to, len, rep) writes len literals at to, rep being the distance the adding modes
// add from; without kExact it may write past the run as the word moves above do. overused() tells
// whether any array gave more bytes than it holds.

// How a mode takes a literal run of 0 from an excess value, which no valid chunk holds (excess
// values are at least 3): as an empty run, or refused before or after the run's bound test.
enum class EmptyExcessRun { taken, refused_first, refused_last };

struct RawLiterals {
  static constexpr bool kZeroCodeTest = false;
  static constexpr EmptyExcessRun kEmptyRun = EmptyExcessRun::taken;
  const uint8_t* lit;
  const uint8_t* const end;
  RawLiterals(const slzHC_chunk_arrays& a, const uint8_t*) : lit(a.literals_ptrs[0]), end(a.literals_ends[0]) {}
  template <bool kExact>
  void run(uint8_t* to, int64_t len, int64_t) {
    if constexpr (kExact)
      std::memcpy(to, lit, static_cast<size_t>(len));
    else
      copy_words(to, lit, len);
    lit += len;
  }
  bool overused() const { return lit > end; }
};

template <bool kExact>
void add_run(uint8_t* to, const uint8_t* lit, int64_t len, int64_t rep) {
  if constexpr (kExact)
    add_exact(to, lit, len, rep);
  else
    add_words(to, lit, len, rep);
}

struct SubLiterals {
  static constexpr bool kZeroCodeTest = false;
  static constexpr EmptyExcessRun kEmptyRun = EmptyExcessRun::taken;
  const uint8_t* lit;
  const uint8_t* const end;
  SubLiterals(const slzHC_chunk_arrays& a, const uint8_t*) : lit(a.literals_ptrs[0]), end(a.literals_ends[0]) {}
  template <bool kExact>
  void run(uint8_t* to, int64_t len, int64_t rep) {
    add_run<kExact>(to, lit, len, rep);
    lit += len;
  }
  bool overused() const { return lit > end; }
};

// The first literal of every run comes from the second array.
struct LamsubLiterals {
  static constexpr bool kZeroCodeTest = true;
  static constexpr EmptyExcessRun kEmptyRun = EmptyExcessRun::refused_last;
  const uint8_t* rest;
  const uint8_t* first;
  const uint8_t* const rest_end;
  const uint8_t* const first_end;
  LamsubLiterals(const slzHC_chunk_arrays& a, const uint8_t*)
      : rest(a.literals_ptrs[0]),
        first(a.literals_ptrs[1]),
        rest_end(a.literals_ends[0]),
        first_end(a.literals_ends[1]) {}
  template <bool kExact>
  void run(uint8_t* to, int64_t len, int64_t rep) {
    if (len == 0) return;
    to[0] = static_cast<uint8_t>(*first++ + to[-rep]);
    add_run<kExact>(to + 1, rest, len - 1, rep);
    rest += len - 1;
  }
  bool overused() const { return rest > rest_end || first > first_end; }
};

// The array is chosen by the output position within the chunk modulo kClasses.
template <int kClasses, bool kTestsZeroCode>
struct ClassLiterals {
  static constexpr bool kZeroCodeTest = kTestsZeroCode;
  static constexpr EmptyExcessRun kEmptyRun = EmptyExcessRun::taken;
  const uint8_t* lit[kClasses];
  const uint8_t* const* const ends;
  const uint8_t* const start;
  ClassLiterals(const slzHC_chunk_arrays& a, const uint8_t* chunk_start) : ends(a.literals_ends), start(chunk_start) {
    std::copy_n(a.literals_ptrs, kClasses, lit);
  }
  template <bool>
  void run(uint8_t* to, int64_t len, int64_t rep) {
    unsigned c = static_cast<unsigned>(to - start) & (kClasses - 1);
    for (int64_t i = 0; i < len; ++i, c = (c + 1) & (kClasses - 1))
      to[i] = static_cast<uint8_t>(*lit[c]++ + to[i - rep]);
  }
  bool overused() const {
    for (int j = 0; j < kClasses; ++j)
      if (lit[j] > ends[j]) return true;
    return false;
  }
};

// The array is chosen by the top four bits of the byte before, whatever wrote it; nothing is added.
struct O1Literals {
  static constexpr bool kZeroCodeTest = true;
  static constexpr EmptyExcessRun kEmptyRun = EmptyExcessRun::refused_first;
  const uint8_t* lit[kSlzhcMaxLiteralArrays];
  const uint8_t* const* const ends;
  O1Literals(const slzHC_chunk_arrays& a, const uint8_t*) : ends(a.literals_ends) {
    std::copy_n(a.literals_ptrs, kSlzhcMaxLiteralArrays, lit);
  }
  template <bool>
  void run(uint8_t* to, int64_t len, int64_t) {
    for (int64_t i = 0; i < len; ++i) to[i] = *lit[to[i - 1] >> 4]++;
  }
  bool overused() const {
    for (int j = 0; j < kSlzhcMaxLiteralArrays; ++j)
      if (lit[j] > ends[j]) return true;
    return false;
  }
};

// ---- packet sources ------------------------------------------------------------------------

// The single array holds exactly the chunk's packets.
struct OneArray {
  const uint8_t* p;
  explicit OneArray(const slzHC_chunk_arrays& a) : p(a.packets_ptr) {}
  unsigned next(int64_t) { return *p++; }
  bool overused(const slzHC_chunk_arrays&) const { return false; }
};

// A packet comes from the array of the position where its literal run begins, modulo 8.
struct EightArrays {
  const uint8_t* p[kSlzhcPacketArrays];
  explicit EightArrays(const slzHC_chunk_arrays& a) { std::copy_n(a.packets_ptrs, kSlzhcPacketArrays, p); }
  unsigned next(int64_t at) { return *p[at & (kSlzhcPacketArrays - 1)]++; }
  bool overused(const slzHC_chunk_arrays& a) const {
    for (int j = 0; j < kSlzhcPacketArrays; ++j)
      if (p[j] > a.packets_ends[j]) return true;
    return false;
  }
};

// ---- the parse -----------------------------------------------------------------------------

struct Cursor {
  uint8_t* to;
  uint8_t* const zone_end;   // no literal run ends after it
  uint8_t* const match_end;  // no match longer than kShortMatch ends after it
  const uint8_t* const window_base;
  const int32_t* off;
  const int32_t* const off_end;
  const uint32_t* exc;             // literal runs take excess values from here upward
  const uint32_t* exc_back;        // matches from here downward
  int64_t recent[kRecentOffsets];  // negative displacements, the most recent first
};

enum class Stage { fast, careful };

// Packets the fast stage may run untested from `room` bytes before the zone's end.
inline int64_t fast_budget(int64_t room, int64_t left) {
  return std::min(left, std::max<int64_t>(room >> kBudgetShift, 0));
}

// One packet; false after a report. The fast stage recounts `budget` from where a run or match
// that it had to test ended, over the `left` packets after this one.
template <Stage kStage, class Literals>
inline bool run_packet(Cursor& c, Literals& lits, unsigned packet, int64_t left, int64_t& budget) {
  const unsigned run_code = (packet >> 3) & 3;
  int64_t lrl = run_code;
  if (run_code == kRunEscape) {
    // Taken from the front while the back still holds the matches' values; past them the stream
    // could only fail at its end.
    if (c.exc >= c.exc_back) {
      PITH_ERROR("PITH ERROR : corruption : excesses_ptr == excesses_end_ptr\n");
      return false;
    }
    lrl = *c.exc++;
    if constexpr (Literals::kEmptyRun == EmptyExcessRun::refused_first) {
      if (lrl == 0) {
        PITH_ERROR("PITH ERROR : corruption : lrl > 0\n");
        return false;
      }
    }
  }
  if constexpr (kStage == Stage::fast) {
    if (lrl > kUntestedRun) {
      if (lrl > c.zone_end - c.to) {
        PITH_ERROR("PITH ERROR : corruption : (match_zone_end - to_ptr) >= (lrl)\n");
        return false;
      }
      budget = fast_budget(c.zone_end - (c.to + lrl), left);
    }
  } else if (Literals::kZeroCodeTest && run_code == 0) {
    if (c.to > c.zone_end) {
      PITH_ERROR("PITH ERROR : corruption : (match_zone_end - to_ptr) >= 0\n");
      return false;
    }
  } else if (lrl > c.zone_end - c.to) {
    // Also for an empty run: the match after it must start inside the zone.
    PITH_ERROR("PITH ERROR : corruption : (match_zone_end - to_ptr) >= lrl\n");
    return false;
  }
  if constexpr (Literals::kEmptyRun == EmptyExcessRun::refused_last) {
    if (run_code == kRunEscape && lrl == 0) {
      PITH_ERROR("PITH ERROR : corruption : lrl >= 0\n");
      return false;
    }
  }
  lits.template run<false>(c.to, lrl, -c.recent[0]);
  c.to += lrl;

  const unsigned k = packet >> 5;
  int64_t neg;
  if (k < kNewOffset) {
    neg = c.recent[k];
  } else {
    if (c.off == c.off_end) {
      PITH_ERROR("PITH ERROR : corruption : offsets_ptr == offsets_end\n");
      return false;
    }
    neg = *c.off++;
  }
  for (unsigned j = std::min<unsigned>(k, kRecentOffsets - 1); j > 0; --j) c.recent[j] = c.recent[j - 1];
  c.recent[0] = neg;
  if (static_cast<uint64_t>(neg) < static_cast<uint64_t>(c.window_base - c.to)) {
    PITH_ERROR("PITH ERROR : corruption : (uintptr_t)neg_offset >= (uintptr_t) (window_base - to_ptr)\n");
    return false;
  }

  const unsigned m = packet & 7;
  if (m < kMatchEscape) {
    move8(c.to, c.to + neg);
    c.to += m + kShortMatchBias;
    return true;
  }
  if (c.exc_back <= c.exc) {
    PITH_ERROR("PITH ERROR : corruption : excesses_end_ptr > excesses_ptr\n");
    return false;
  }
  const uint64_t ml = static_cast<uint32_t>(*--c.exc_back + kLongMatchBias);
  const bool tested = ml > kShortMatch;
  if (tested && static_cast<uint64_t>(c.match_end - c.to) < ml) {
    PITH_ERROR("PITH ERROR : corruption : (uintptr_t)(match_end - to_ptr) >= ml\n");
    return false;
  }
  copy_match(c.to, -neg, ml);
  c.to += ml;
  if constexpr (kStage == Stage::fast) {
    if (tested) budget = fast_budget(c.zone_end - c.to, left);
  }
  return true;
}

template <class Literals, class Packets>
bool slzhc_decode_parse(const slzHC_chunk_arrays& a, uint8_t* first, uint8_t* start, uint8_t* end,
                        const uint8_t* window_base) {
  Cursor c{first,
           end - kSlzLiteralRunMargin,
           end - kSlzMatchEndMargin,
           window_base,
           a.offsets_ptr,
           a.offsets_ptr + a.offsets_count,
           a.excesses_ptr,
           a.excesses_ptr + a.excesses_count,
           {}};
  std::fill_n(c.recent, kRecentOffsets, -kSlzInitialOffset);
  Literals lits(a, start);
  Packets packets(a);

  int64_t left = a.packets_count;
  int64_t budget = fast_budget(c.zone_end - c.to, left);
  while (budget > 0) {
    --budget;
    --left;
    if (!run_packet<Stage::fast>(c, lits, packets.next(c.to - start), left, budget)) return false;
  }
  for (int64_t unused = 0; left > 0; --left)
    if (!run_packet<Stage::careful>(c, lits, packets.next(c.to - start), left - 1, unused)) return false;

  // The margins keep every match inside the chunk, so this holds for any stream; the final run
  // is written exactly, as it may end at the end of the caller's buffer.
  if (c.to > end) {
    PITH_ERROR("PITH ERROR : corruption : to_ptr == chunk_end\n");
    return false;
  }
  lits.template run<true>(c.to, end - c.to, -c.recent[0]);

  if (c.off != c.off_end) {
    PITH_ERROR("PITH ERROR : corruption : offsets_ptr == offsets_end\n");
    return false;
  }
  if (c.exc != c.exc_back) {
    PITH_ERROR("PITH ERROR : corruption : excesses_ptr == excesses_end_ptr\n");
    return false;
  }
  // Output built from bytes past an array would be whatever the scratch held.
  if (lits.overused()) {
    PITH_ERROR("PITH ERROR : corruption : literals_ptr <= literals_end\n");
    return false;
  }
  if (packets.overused(a)) {
    PITH_ERROR("PITH ERROR : corruption : packets_ptr <= packets_end\n");
    return false;
  }
  return true;
}

using ParseLoop = bool (*)(const slzHC_chunk_arrays&, uint8_t*, uint8_t*, uint8_t*, const uint8_t*);

template <class Packets>
constexpr ParseLoop kLoops[kSlzhcChunkTypes] = {
    slzhc_decode_parse<SubLiterals, Packets>,    slzhc_decode_parse<RawLiterals, Packets>,
    slzhc_decode_parse<LamsubLiterals, Packets>, slzhc_decode_parse<ClassLiterals<4, false>, Packets>,
    slzhc_decode_parse<O1Literals, Packets>,     slzhc_decode_parse<ClassLiterals<16, true>, Packets>,
};

}  // namespace

int32_t slzHC_decode_chunk_phase2(int32_t type, uint8_t* out, int64_t n, int64_t window_pos,
                                  const slzHC_chunk_arrays* rec) {
  if (type < 0 || type >= kSlzhcChunkTypes) return -1;
  // The first run of a chunk adds the bytes 8 back, which a window of fewer bytes does not hold.
  if (window_pos > 0 && window_pos < kSlzInitialOffset) return -1;
  uint8_t* first = window_pos == 0 ? out + kSlzFirstBytes : out;
  const ParseLoop loop = rec->packets_ptr != nullptr ? kLoops<OneArray>[type] : kLoops<EightArrays>[type];
  return loop(*rec, first, out, out + n, out - window_pos) ? 1 : -1;
}
