#include "compress/slz_lazy_parse.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_format.h"
#include "common/slz_offset_codes.h"
#include "compress/slz_chunk_writer.h"
#include "compress/slz_vtable.h"

namespace {

constexpr uint32_t kDefaultDistanceLimit = 1u << 30;
constexpr int kDefaultMinMatch = 4;
// After this many literals in a row, short candidates are no longer worth a packet.
constexpr int64_t kLongLiteralRun = 56;

// Length of the common run of a and b (b before a), compared 16 bytes at a time while the
// piece ends at or before the limit (with SSE2), then 8, then byte by byte below it. Matches in
// art run long, so most of a candidate's time is spent in the wide compares.
[[gnu::always_inline]] inline int32_t match_length(const uint8_t* a, const uint8_t* b, const uint8_t* limit) {
  const uint8_t* start = a;
#if defined(__SSE2__)
  while (a + 16 <= limit) {
    const __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const uint32_t differ = ~static_cast<uint32_t>(_mm_movemask_epi8(eq)) & 0xFFFF;
    if (differ != 0) return static_cast<int32_t>(a - start) + std::countr_zero(differ);
    a += 16;
    b += 16;
  }
#endif
  while (a + 8 <= limit) {
    uint64_t diff = pt_load_le64(a) ^ pt_load_le64(b);
    if (diff != 0) return static_cast<int32_t>(a - start) + (std::countr_zero(diff) >> 3);
    a += 8;
    b += 8;
  }
  while (a < limit && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int32_t>(a - start);
}

// Estimated bits of the offset a marker costs (a new distance) or saves (a repeat index): the
// lazy steps trade these against the length they gain.
int32_t marker_cost(int32_t marker) { return marker > 0 ? pt_floor_log2(static_cast<uint32_t>(marker)) + 3 : 0; }
int32_t marker_gain(int32_t marker) { return marker > 0 ? pt_floor_log2(static_cast<uint32_t>(marker)) - 1 : -4; }

int32_t lazy_score(const slz_match& next, const slz_match& current) {
  return 4 * (next.length - current.length) - marker_cost(next.marker) + marker_gain(current.marker);
}

// An escaped run or length: the excess byte, and for a value from 255 on the large value that
// the 255 stands for.
void put_excess(slz_chunk_streams* s, uint32_t excess) {
  if (excess < kSlzExcessEscapeByte) {
    *s->excesses_end++ = static_cast<uint8_t>(excess);
  } else {
    *s->excesses_end++ = static_cast<uint8_t>(kSlzExcessEscapeByte);
    *s->excesses_u32_end++ = excess - (kSlzLargeExcessBias - kSlzSmallExcessBias);
  }
}

// The excess value of an escaped literal run and of an escaped match length.
uint32_t run_excess(int64_t run) { return static_cast<uint32_t>(run - kSlzSmallExcessBias); }
uint32_t length_excess(int32_t length) {
  return static_cast<uint32_t>(length - kSlzLongMatchBias - kSlzSmallExcessBias);
}

// The three repeat offsets, most recent first, as three values that can stay in registers.
struct slz_reps {
  uint32_t r0, r1, r2;
  uint32_t operator[](int r) const { return r == 0 ? r0 : r == 1 ? r1 : r2; }
};

// Repeat-offset candidate at p: the longest of the three, the earliest on ties. Most positions
// match none of them by two bytes, so that is settled for all three before any one is measured.
[[gnu::always_inline]] inline slz_match best_repeat(const slz_reps& reps, const uint8_t* p, const uint8_t* limit) {
  const uint32_t w = pt_load_le32(p);
  const uint32_t x0 = w ^ pt_load_le32(p - reps.r0), x1 = w ^ pt_load_le32(p - reps.r1),
                 x2 = w ^ pt_load_le32(p - reps.r2);
  slz_match best{0, 0};
  if ((x0 & 0xFFFF) != 0 && (x1 & 0xFFFF) != 0 && (x2 & 0xFFFF) != 0) return best;
  for (int r = 0; r < 3; ++r) {
    const uint32_t xr = r == 0 ? x0 : r == 1 ? x1 : x2;
    if ((xr & 0xFFFF) != 0) continue;
    int32_t len;
    if (xr == 0)
      len = 4 + match_length(p + 4, p + 4 - reps[r], limit);
    else
      len = (xr & 0xFFFFFF) == 0 ? 3 : 2;
    if (len > best.length) best = {len, -r};
  }
  return best;
}

// Below this distance no band asks for more than the shortest match; only the far-match
// setting can refuse a length there.
constexpr uint32_t kNoBandDistance = 0x20000;

// Far matches cost more offset bits and decode slower, so each distance band asks for more.
bool distance_allowed(uint32_t d, int32_t len, const PithLZ_CompressSettings* settings) {
  int32_t far_bits = settings->farMatchOffsetLog2;
  if (far_bits > 0 && d >= (1u << far_bits) && len < settings->farMatchMinLen) return false;
  if (d >= 0x400000 && len < 8) return false;
  if (d >= 0x200000 && len < 6) return false;
  if (d >= 0x100000 && len < 5) return false;
  if (len == 4 && d >= 0x20000) return false;
  if (len == 5 && d >= 0x100000) return false;
  return true;
}

bool better_table_candidate(const slz_match& cand, const slz_match& best) {
  uint32_t d = static_cast<uint32_t>(cand.marker);
  uint32_t best_d = static_cast<uint32_t>(best.marker);
  if (cand.length >= best.length + 2) return true;
  if (cand.length == best.length + 1 && (d >> 7) <= best_d) return true;
  return cand.length == best.length && d < best_d;
}

}  // namespace

int64_t slz_parse_scratch_size(int32_t chunk_len) {
  int64_t l = chunk_len;
  return 2 * l + 5 * (l / 3) + l / 2 + l / 5 + 4 * (l / 256) + 280;
}

void slz_parse_init(slz_chunk_streams* s, slz_encode_state* state, int32_t chunk_len, const uint8_t* chunk_start) {
  int64_t l = chunk_len;
  slz_scratchblock::extend(&state->parse_scratch, slz_parse_scratch_size(chunk_len), state->arena);
  uint8_t* p = static_cast<uint8_t*>(state->parse_scratch.ptr);
  auto align4 = [](int64_t n) { return (n + 3) & ~int64_t{3}; };
  s->literals = s->literals_end = p;
  p += l + 8;
  s->sub_literals = s->sub_literals_end = p;
  p += l + 8;
  s->packets = s->packets_end = p;
  p += l / 2 + 8;
  s->offset_codes = s->offset_codes_end = p;
  p = pt_align_up(p + align4(l / 3 + 3), 4);
  s->offsets = s->offsets_end = reinterpret_cast<uint32_t*>(p);
  p += 4 * (l / 3);
  s->excesses = s->excesses_end = p;
  p = pt_align_up(p + align4(l / 5 + 3), 4);
  s->excesses_u32 = s->excesses_u32_end = reinterpret_cast<uint32_t*>(p);
  s->chunk_len = chunk_len;
  s->chunk_start = chunk_start;
  s->sub_offset = kSlzInitialOffset;
}

void slz_sub_literals(uint8_t* dst, const uint8_t* src, int64_t count, uint32_t sub_offset) {
  const uint8_t* ref = src - sub_offset;
  int64_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + i))));
#endif
  for (; i < count; ++i) dst[i] = static_cast<uint8_t>(src[i] - ref[i]);
}

void slz_put_literals(slz_chunk_streams* s, const uint8_t* literal_start, int64_t count) {
  // A run before a match is followed by at least the chunk's last 8 literals, and each stream
  // has 8 bytes of slack past all of them: whole 16-byte pieces stay inside the streams.
  const uint8_t* ref = literal_start - s->sub_offset;
  for (int64_t i = 0; i < count; i += 16) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(literal_start + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->literals_end + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->sub_literals_end + i),
                     _mm_sub_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + i))));
#else
    std::memcpy(s->literals_end + i, literal_start + i, 16);
    slz_sub_literals(s->sub_literals_end + i, literal_start + i, 16, s->sub_offset);
#endif
  }
  s->literals_end += count;
  s->sub_literals_end += count;
  if (count >= kSlzRunEscape) put_excess(s, run_excess(count));
}

void slz_put_final_literals(slz_chunk_streams* s, const uint8_t* literal_start) {
  int64_t count = (s->chunk_start + s->chunk_len) - literal_start;
  std::memcpy(s->literals_end, literal_start, static_cast<size_t>(count));
  slz_sub_literals(s->sub_literals_end, literal_start, count, s->sub_offset);
  s->literals_end += count;
  s->sub_literals_end += count;
}

namespace {

// Bit i tells whether entry i of the bucket carries check_bits, the check bits of a hash.
uint32_t tagged_entries(const uint32_t* bucket, uint32_t check_bits) {
#if defined(__SSE2__)
  static_assert(granite_ctmf::kEntries * sizeof(uint32_t) == sizeof(__m128i), "a bucket is one vector");
  const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bucket));
  const __m128i check_mask = _mm_set1_epi32(static_cast<int>(granite_ctmf::kCheckMask));
  const __m128i check = _mm_set1_epi32(static_cast<int>(check_bits));
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(e, check_mask), check))));
#else
  uint32_t tagged = 0;
  for (int i = 0; i < granite_ctmf::kEntries; ++i)
    tagged |= static_cast<uint32_t>((bucket[i] & granite_ctmf::kCheckMask) == check_bits) << i;
  return tagged;
#endif
}

// Bit i tells whether entry i of `bucket` is also one of the entries of `other`.
uint32_t entries_also_in(const uint32_t* bucket, const uint32_t* other) {
#if defined(__SSE2__)
  const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bucket));
  const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other));
  const __m128i same =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(e, o), _mm_cmpeq_epi32(e, _mm_shuffle_epi32(o, 0x39))),
                   _mm_or_si128(_mm_cmpeq_epi32(e, _mm_shuffle_epi32(o, 0x4E)),
                                _mm_cmpeq_epi32(e, _mm_shuffle_epi32(o, 0x93))));
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(same)));
#else
  uint32_t same = 0;
  for (int i = 0; i < granite_ctmf::kEntries; ++i)
    for (int j = 0; j < granite_ctmf::kEntries; ++j) same |= static_cast<uint32_t>(bucket[i] == other[j]) << i;
  return same;
#endif
}

// The entry that bit i of a mask over both buckets stands for: entry i of b4 below kEntries,
// entry i - kEntries of b8 from there. The bucket is chosen with a select, not a branch: which
// of the two holds the next tagged entry is as hard to foretell as whether that entry passes.
[[gnu::always_inline]] inline uint32_t tagged_entry(const uint32_t* b4, const uint32_t* b8, int i) {
  const uint32_t* const bucket = i < granite_ctmf::kEntries ? b4 : b8;
  return bucket[i & (granite_ctmf::kEntries - 1)];
}

// dst[i] = a[i] - b[i] for the 8 bytes from i = 0.
void sub_bytes8(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_sub_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
#else
  for (int i = 0; i < 8; ++i) dst[i] = static_cast<uint8_t>(a[i] - b[i]);
#endif
}

// After a long literal run short candidates are no longer worth a packet: a repeat must run 3
// bytes and a table candidate 5.
bool in_long_literal_run(const uint8_t* p, const uint8_t* literal_start) {
  return p - literal_start >= kLongLiteralRun;
}

// The threshold a table candidate's run must pass at p when it is the first one measured.
int32_t first_threshold(bool long_run, int32_t min_len) { return (long_run ? std::max(min_len, 5) : min_len) - 1; }

// The distance at which the search measures a table entry (the shortest offset for a nearer
// one), or 0 for an entry at or beyond the distance limit.
uint32_t entry_distance(const granite_ctmf& mf, const uint8_t* p, uint32_t entry, uint32_t distance_limit) {
  const uint32_t d = mf.distance(p, entry);
  if (d >= distance_limit) return 0;
  return d < kSlzMinOffset ? static_cast<uint32_t>(kSlzMinOffset) : d;
}

// The search's first test of a candidate at distance d, before it measures the run: a run
// longer than t agrees at byte t, which lies before the match end limit.
bool agrees_at(const uint8_t* p, uint32_t d, int64_t t, const uint8_t* limit) {
  return p + t < limit && p[t] == p[t - static_cast<int64_t>(d)];
}

// Walks the literal run on from p over positions whose search can find nothing, inserting each
// into both of its buckets as the search would, and answers the first position whose search may
// find a match (or stop). The table's pending position is then that position. A position is
// passed over when none of the repeat offsets agrees on two bytes and every candidate carrying
// its check bits fails the search's first-byte test at the threshold it starts from: the search
// would then try no candidate further and answer no match.
[[gnu::always_inline]] inline const uint8_t* skip_unmatched(granite_ctmf* mf, const slz_reps& reps, const uint8_t* p,
                                                            const uint8_t* stop, const uint8_t* literal_start,
                                                            const uint8_t* match_end_limit, int32_t min_len,
                                                            uint32_t distance_limit) {
  // The record's fields as locals: the bucket stores below could otherwise alias them.
  const granite_ctmf table = *mf;
  uint32_t hash = table.next_hash;
  uint32_t* b4 = table.next_bucket4;
  uint32_t* b8 = table.next_bucket8;
  for (; p < stop; ++p) {
    const uint64_t v = pt_load_le64(p + 1);
    const uint32_t next_hash = table.hash4(v);
    uint32_t* const next4 = table.bucket4(next_hash);
    uint32_t* const next8 = table.bucket8(v);
    __builtin_prefetch(next4);
    __builtin_prefetch(next8);

    const uint16_t w = pt_load_le16(p);
    if (w == pt_load_le16(p - reps.r0) || w == pt_load_le16(p - reps.r1) || w == pt_load_le16(p - reps.r2)) break;
    const uint32_t check_bits = hash & granite_ctmf::kCheckMask;
    uint32_t tagged = tagged_entries(b4, check_bits) | tagged_entries(b8, check_bits) << granite_ctmf::kEntries;
    if (tagged != 0) {
      const int64_t t = first_threshold(in_long_literal_run(p, literal_start), min_len);
      bool may_match = false;
      for (; tagged != 0; tagged &= tagged - 1) {
        const int i = std::countr_zero(tagged);
        const uint32_t d = entry_distance(table, p, tagged_entry(b4, b8, i), distance_limit);
        if (d != 0 && agrees_at(p, d, t, match_end_limit)) {
          may_match = true;
          break;
        }
      }
      if (may_match) break;
    }
    const uint32_t entry = table.entry_for(p, hash);
    granite_ctmf::push(b4, entry);
    granite_ctmf::push(b8, entry);
    hash = next_hash;
    b4 = next4;
    b8 = next8;
  }
  mf->next_ptr = p;
  mf->next_hash = hash;
  mf->next_bucket4 = b4;
  mf->next_bucket8 = b8;
  return p;
}

// The search at one position. Inlined into the parse loop, where the table record is a local
// copy: the table's entries may otherwise alias the record, and every insertion would reload it.
[[gnu::always_inline]] inline bool find_match(slz_match* out, granite_ctmf* mf, const slz_reps& reps,
                                              const uint8_t* p, const uint8_t* match_end_limit, int32_t min_len,
                                              const uint8_t* literal_start, uint32_t distance_limit,
                                              uint32_t any_length_distance, const PithLZ_CompressSettings* settings) {
  const uint8_t* limit = match_end_limit;
  uint32_t hash = mf->next_hash;
  uint32_t* b4 = mf->next_bucket4;
  uint32_t* b8 = mf->next_bucket8;
  uint32_t entry = mf->entry_for(p, hash);
  mf->set_next(p + 1);

  slz_match rep = best_repeat(reps, p, limit);
  if (rep.length >= 4) {
    granite_ctmf::push(b4, entry);
    granite_ctmf::push(b8, entry);
    *out = rep;
    return true;
  }
  const bool long_run = in_long_literal_run(p, literal_start);
  if (long_run && rep.length == 2) rep.length = 0;

  slz_match best{0, 0};
  int32_t threshold = first_threshold(long_run, min_len);
  // Most entries fail the check, so both buckets are checked at once and only the entries that
  // carry p's check bits are walked, in the same order: the 4-byte bucket, then the 8-byte one
  // unless it is the same bucket.
  const uint32_t check_bits = hash & granite_ctmf::kCheckMask;
  uint32_t tagged = tagged_entries(b4, check_bits);
  if (b8 != b4) {
    // A position in both buckets would be measured twice, and the second time can change
    // nothing: its length is then at most the threshold. Repeated data fills both buckets with
    // the same positions, so the 8-byte bucket's copies are left out.
    uint32_t tagged8 = tagged_entries(b8, check_bits);
    if (tagged8 != 0) {
      tagged8 &= ~entries_also_in(b8, b4);
      tagged |= tagged8 << granite_ctmf::kEntries;
    }
  }
  for (; tagged != 0; tagged &= tagged - 1) {
    const int i = std::countr_zero(tagged);
    const uint32_t d = entry_distance(*mf, p, tagged_entry(b4, b8, i), distance_limit);
    if (d == 0 || !agrees_at(p, d, threshold, limit)) continue;
    int32_t len = match_length(p, p - d, limit);
    if (len <= threshold) continue;
    threshold = len;
    if (d >= any_length_distance && !distance_allowed(d, len, settings)) continue;
    slz_match cand{len, static_cast<int32_t>(d)};
    if (best.length == 0 || better_table_candidate(cand, best)) best = cand;
  }
  granite_ctmf::push(b4, entry);
  granite_ctmf::push(b8, entry);

  if (best.length == 0) {
    if (rep.length < 2) return false;
    *out = rep;
    return true;
  }
  if (rep.length < 2) {
    *out = best;
    return true;
  }
  uint32_t td = static_cast<uint32_t>(best.marker);
  bool take_rep = rep.length + 1 >= best.length || (rep.length + 2 == best.length && td >= 0x400) ||
                  (rep.length + 3 == best.length && td >= 0x10000);
  *out = take_rep ? rep : best;
  return true;
}

}  // namespace

void granite_parse_chunk_normal(slz_chunk_streams* streams, slz_vtable* vt, slz_encode_state* state,
                                const uint8_t* window_base, const uint8_t* chunk, int32_t len, int64_t chunk_pos) {
  const PithLZ_CompressSettings* settings = vt->settings;
  uint32_t distance_limit = kDefaultDistanceLimit;
  if (settings->dictionarySize > 0 && static_cast<uint32_t>(settings->dictionarySize) < distance_limit)
    distance_limit = static_cast<uint32_t>(settings->dictionarySize);
  int32_t min_len = settings->minMatchLen >= 5 ? settings->minMatchLen : kDefaultMinMatch;
  // Nearer than this every length is allowed, so the bands need not be looked at.
  uint32_t any_length_distance = kNoBandDistance;
  if (settings->farMatchOffsetLog2 > 0)
    any_length_distance = std::min(any_length_distance, 1u << settings->farMatchOffsetLog2);

  slz_chunk_streams& s = *streams;
  slz_parse_init(&s, state, len, chunk);
  slz_reps reps{kSlzInitialOffset, kSlzInitialOffset, kSlzInitialOffset};

  granite_ctmf table = *vt->match_finder;
  granite_ctmf* mf = &table;
  const uint8_t* chunk_end = chunk + len;
  const uint8_t* p = chunk_pos == 0 ? chunk + kSlzFirstBytes : chunk;
  const uint8_t* literal_start = p;
  const uint8_t* match_limit = chunk_end - kSlzMatchEndMargin;
  const uint8_t* search_end = chunk_end - kSlzLiteralRunMargin;
  mf->set_next(p);

  while (search_end - p > 1) {
    slz_match m;
    if (!find_match(&m, mf, reps, p, match_limit, min_len, literal_start, distance_limit, any_length_distance,
                    settings)) {
      p = skip_unmatched(mf, reps, p + 1, search_end - 1, literal_start, match_limit, min_len, distance_limit);
      continue;
    }
    // The match one byte on replaces m when it scores better, and failing that the one two bytes
    // on when it scores clearly better. Both steps share one call of the search, so the loop
    // holds one inlined copy of it fewer.
    for (int64_t step = 1; step <= 2;) {
      slz_match next;
      if (p + step < search_end && (step == 1 || m.length != 2) &&
          find_match(&next, mf, reps, p + step, match_limit, min_len, literal_start, distance_limit,
                     any_length_distance, settings) &&
          next.length > 0 && lazy_score(next, m) > (step == 1 ? 0 : 3)) {
        m = next;
        p += step;
        step = 1;
      } else {
        ++step;
      }
    }

    // Emit the match at p, first growing it backward over literals that already match.
    int32_t r = m.marker <= 0 ? -m.marker : -1;
    uint32_t dist = r >= 0 ? reps[r] : static_cast<uint32_t>(m.marker);
    int32_t mlen = m.length;
    while (p > literal_start && (p - 1 - window_base) >= static_cast<int64_t>(dist) &&
           p[-1] == p[-1 - static_cast<int64_t>(dist)]) {
      --p;
      ++mlen;
    }
    // A repeat-0 packet without literals is written as repeat 1; both hold the same
    // distance there, since only a chunk's start has equal repeat offsets and no literals.
    if (r == 0 && p == literal_start && reps.r1 == reps.r0) r = 1;

    int64_t nlit = p - literal_start;
    int lit_field = nlit < kSlzRunEscape ? static_cast<int>(nlit) : kSlzRunEscape;
    if (nlit <= 8) {
      // Both streams have 8 bytes of slack, and the repeat offset is at least 8, so a short
      // run is written as one fixed 8-byte piece each.
      std::memcpy(s.literals_end, literal_start, 8);
      sub_bytes8(s.sub_literals_end, literal_start, literal_start - s.sub_offset);
      s.literals_end += nlit;
      s.sub_literals_end += nlit;
      if (nlit >= kSlzRunEscape) put_excess(&s, run_excess(nlit));
    } else {
      slz_put_literals(&s, literal_start, nlit);
    }

    const int len_code = mlen - static_cast<int>(kSlzShortMatchBias);
    const int len_field = len_code < kSlzLengthEscape ? len_code : kSlzLengthEscape;
    if (len_field == kSlzLengthEscape) put_excess(&s, length_excess(mlen));

    int index;
    if (r >= 0) {
      index = r;
      if (r == 1) {
        std::swap(reps.r0, reps.r1);
      } else if (r == 2) {
        reps = slz_reps{reps.r2, reps.r0, reps.r1};
      }
    } else {
      index = kSlzNewOffsetChoice;
      reps = slz_reps{dist, reps.r0, reps.r1};
      *s.offset_codes_end++ = slz_offset_code(dist);
      *s.offsets_end++ = dist;
    }
    s.sub_offset = dist;
    *s.packets_end++ = slz_packet(lit_field, len_field, index);

    const uint8_t* match_start = p;
    p += mlen;
    literal_start = p;
    if (p >= search_end) break;

    // Positions inside the match go into the table sparsely, so long matches stay cheap.
    const uint8_t* q = mf->next_ptr;
    if (q >= match_start && q < p) {
      mf->insert_next_both();
      int64_t step = (q - match_start) + 1;
      for (int64_t k = step; k < mlen; k *= 2) mf->insert4(match_start + k);
    }
    mf->set_next(p);
  }

  slz_put_final_literals(&s, literal_start);
  *vt->match_finder = table;
}

int64_t granite_chunk_normal(slz_vtable* vt, slz_encode_state* state, const uint8_t* window_base, const uint8_t* chunk,
                             int32_t len, uint8_t* out, uint8_t* out_end, int64_t chunk_pos, int32_t* chunk_type,
                             float* cost, const float* time_limits) {
  if (len <= kSlzMinLzChunkLen) return len;
  slz_chunk_streams streams;
  granite_parse_chunk_normal(&streams, vt, state, window_base, chunk, len, chunk_pos);
  return slz_encode_chunk(cost, chunk_type, out, out_end, vt, state, &streams, chunk_pos, time_limits);
}
