/*
 * Builds the body of one LZ chunk in a fixed order. At stream start the first kSlzFirstBytes bytes
 * go in verbatim. Then come the literal array (raw or sub), then the packet, offset-code and
 * excess arrays, and last the bit region that slz_encode_excesses fills from both ends. Each
 * array's encoder prices it against kSlzCostUnavailable, and the chunk's cost is those prices plus
 * the modelled parse and excess decode times. When the literal, packet or excess array or the bit
 * region does not fit, the scratch check fails, or the body is not shorter than the chunk,
 * slz_encode_chunk answers chunk_len with *cost left unavailable.
 */
#include "compress/slz_chunk_writer.h"

#include <algorithm>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "common/slz_format.h"
#include "common/slz_offset_codes.h"
#include "compress/slz_arrays_encode.h"
#include "compress/slz_bitwriter.h"
#include "compress/slz_cost_model.h"
#include "compress/slz_lazy_parse.h"
#include "compress/slz_multiarrays_encode.h"
#include "compress/slz_vtable.h"

namespace {

// Below this many literals the histogram trials cannot pay for themselves.
constexpr int64_t kMinCodedLiterals = 32;
constexpr int64_t kMinTailRoom = 17;
// The two bit streams keep this much apart, so neither overwrites the other's pending word.
constexpr int64_t kStreamGap = 9;

// Indices into the time_limits array that slz_encode_chunk receives, one per limited stream.
enum TimeLimit { kLimitLiterals = 2, kLimitPackets = 3, kLimitOffsets = 4, kLimitExcesses = 5, kLimitParse = 6 };

// Writes a gamma code of (value >> low_bits) + 1 followed by the low low_bits bits: z zeros, then
// the z + 1 + low_bits bits of value + 2^low_bits. For low_bits 2 and value 5, (5 >> 2) + 1 is 2,
// so z is 1 and coded is 9; the writer gets 0, then 1001.
void put_gamma(slz_msb_writer& w, uint64_t value, int low_bits) {
  int z = pt_floor_log2_64((value >> low_bits) + 1);
  uint64_t coded = value + (uint64_t{1} << low_bits);
  w.put_zeros(z);
  int bits = z + 1 + low_bits;
  // put takes at most 32 value bits, so a longer code goes out as its high bits first, then its
  // low 32.
  if (bits > 32) {
    w.put(static_cast<uint32_t>(coded >> 32), bits - 32);
    bits = 32;
  }
  w.put(static_cast<uint32_t>(coded), bits);
}

void put_offset_bits(slz_msb_writer& w, uint8_t code, uint32_t distance) {
  w.put(slz_offset_extra(code, distance), slz_offset_extra_bits(code));
}

}  // namespace

int64_t slz_encode_excesses(uint8_t* out, uint8_t* out_end, const uint8_t* codes, const uint32_t* offsets,
                            int64_t count, const uint32_t* excesses_u32, int64_t u32_count) {
  if (out_end - out < kMinTailRoom) return -1;
  // The streams' distance is checked after every field, so neither needs a limit of its own.
  slz_msb_writer fwd{.pos = out};
  slz_msb_writer bwd{.pos = out_end, .backward = true};
  // A field that leaves the streams closer than kStreamGap answers -1, with part of [out, out_end)
  // already written.
  auto apart = [&] { return bwd.pos - fwd.pos >= kStreamGap; };

  put_gamma(bwd, static_cast<uint64_t>(u32_count), 0);
  for (int64_t i = 0; i < count; ++i) {
    // Fields alternate between the streams: even-numbered ones go forward and odd ones backward,
    // and the excesses restart that alternation at the forward stream.
    put_offset_bits(i % 2 == 0 ? fwd : bwd, codes[i], offsets[i]);
    if (!apart()) return -1;
  }
  for (int64_t j = 0; j < u32_count; ++j) {
    put_gamma(j % 2 == 0 ? fwd : bwd, excesses_u32[j], kSlzLargeExcessLowBits);
    if (!apart()) return -1;
  }
  fwd.finish();
  bwd.finish();
  int64_t fwd_len = fwd.pos - out;
  int64_t bwd_len = out_end - bwd.pos;
  // The backward bytes already lie in ascending order at bwd.pos, so moving them down to just
  // after the forward bytes makes the region contiguous.
  std::memmove(out + fwd_len, bwd.pos, static_cast<size_t>(bwd_len));
  return fwd_len + bwd_len;
}

int64_t slz_encode_offsets(uint8_t* out, uint8_t* out_end, const uint8_t* codes, int64_t count, uint32_t entropy_flags,
                           float lambda, const slz_decode_cost_model* model, float* cost, float time_limit,
                           ptArenaAllocator* arena, int32_t level) {
  // The bar is copied, so *cost changes only when the array is written; the offsets' decode time
  // is then added to the array's own cost.
  float c = *cost;
  int64_t n =
      slz_encode_array(out, out_end, codes, count, entropy_flags, lambda, model, &c, time_limit, arena, level, nullptr);
  if (n < 0) return -1;
  *cost = c + lambda * model->time_offsets(count);
  return n;
}

int64_t slz_encode_chunk(float* cost, int32_t* chunk_type, uint8_t* out, uint8_t* out_end, slz_vtable* vt,
                         slz_encode_state* state, const slz_chunk_streams* s, int64_t chunk_pos,
                         const float* time_limits) {
  *cost = kSlzCostUnavailable;
  const int64_t chunk_len = s->chunk_len;
  const uint32_t flags = vt->entropy_flags;
  const float lambda = vt->lambda;
  const slz_decode_cost_model* model = vt->cost_model;
  ptArenaAllocator* arena = state->arena;
  const int32_t level = vt->level;
  uint8_t* o = out;

  int64_t first8 = 0;
  if (chunk_pos == 0) {
    std::memcpy(o, s->chunk_start, kSlzFirstBytes);
    first8 = kSlzFirstBytes;
    o += kSlzFirstBytes;
  }

  const int64_t n = s->literals_end - s->literals;
  float c_literals;
  // Too few literals for the histogram trials: a raw array, priced at its bytes plus its 3-byte
  // header.
  if (n < kMinCodedLiterals) {
    *chunk_type = kSlzChunkRaw;
    int64_t w = slz_write_raw_array(o, out_end, s->literals, n);
    if (w < 0) return chunk_len;
    c_literals = static_cast<float>(n + 3);
    o += w;
  } else {
    ptHistogram lit_histo;
    ptHistogram sub_histo;
    // The form coded runs a multi-array trial, which nearly always starts from segments: both
    // forms are counted by them, and the one coded is not counted again.
    const int segments = (flags & SLZ_ENTROPY_MULTIARRAY) ? slz_multiarray_first_segments(n, level) : 0;
    // One block holds both segment sets, literal segments first and sub segments after them; it is
    // empty when no multi-array trial runs.
    ptScopeArenaAlloc segment_block(arena, int64_t{2} * segments * static_cast<int64_t>(sizeof(ptHistogram)));
    uint32_t(*lit_segments)[256] = nullptr;
    uint32_t(*sub_segments)[256] = nullptr;
    if (segments > 0) {
      lit_segments = static_cast<uint32_t(*)[256]>(segment_block.get());
      sub_segments = lit_segments + segments;
      slz_multiarray_count_by_segments(s->literals, n, level, lit_segments, lit_histo.count);
      slz_multiarray_count_by_segments(s->sub_literals, n, level, sub_segments, sub_histo.count);
    } else {
      slz_histogram(s->literals, n, lit_histo.count, 256, false);
      slz_histogram(s->sub_literals, n, sub_histo.count, 256, false);
    }
    float extra = lambda * model->time_sub_literals(n);
    // Estimated bits times 0.125 gives bytes: 8,000 bits compare as 1,000 bytes.
    float lit_est =
        static_cast<float>(slz_estimate_array_bits(lit_histo.count, 256, static_cast<uint32_t>(n))) * 0.125f;
    float sub_est =
        static_cast<float>(slz_estimate_array_bits(sub_histo.count, 256, static_cast<uint32_t>(n))) * 0.125f;
    int64_t w = -1;
    // Sub literals are tried only when their estimate plus their extra decode time undercuts the
    // raw estimate. They are kept only when their array is shorter than n and priced no higher
    // than a raw array's n + 3; otherwise the raw literals are encoded.
    if (lit_est > sub_est + extra) {
      float c = kSlzCostUnavailable;
      w = slz_encode_array_histo(o, out_end, s->sub_literals, n, sub_histo, flags, lambda, model, &c,
                                 time_limits[kLimitLiterals], arena, level, sub_segments);
      c_literals = c + extra;
      if (w >= 0 && w < n && c_literals <= static_cast<float>(n + 3))
        *chunk_type = kSlzChunkSub;
      else
        w = -1;
    }
    if (w < 0) {
      float c = kSlzCostUnavailable;
      w = slz_encode_array_histo(o, out_end, s->literals, n, lit_histo, flags, lambda, model, &c,
                                 time_limits[kLimitLiterals], arena, level, lit_segments);
      if (w <= 0) return chunk_len;
      *chunk_type = kSlzChunkRaw;
      c_literals = c;
    }
    o += w;
  }

  const int64_t packets = s->packets_end - s->packets;
  float c_packets = kSlzCostUnavailable;
  int64_t w = slz_encode_array(o, out_end, s->packets, packets, flags, lambda, model, &c_packets,
                               time_limits[kLimitPackets], arena, level, nullptr);
  if (w < 0) return chunk_len;
  o += w;

  const int64_t offsets = s->offset_codes_end - s->offset_codes;
  float c_offsets = kSlzCostUnavailable;
  w = slz_encode_offsets(o, out_end, s->offset_codes, offsets, flags, lambda, model, &c_offsets,
                         time_limits[kLimitOffsets], arena, level);
  if (w < 0) return -1;
  o += w;

  const int64_t excesses = s->excesses_end - s->excesses;
  float c_excess = kSlzCostUnavailable;
  w = slz_encode_array(o, out_end, s->excesses, excesses, flags, lambda, model, &c_excess, time_limits[kLimitExcesses],
                       arena, level, nullptr);
  if (w < 0) return chunk_len;
  o += w;

  // What the decoder's phase 1 lays out for this chunk, which its scratch must hold.
  const int64_t decoded = 6 * offsets + 5 * excesses + std::max(offsets, excesses) + n + packets;
  const int64_t need = std::max({n + 2 * packets, 2 * n, decoded}) + kSlzScratchFixed;
  if (need > slz_decoder_scratch_size(vt->compressor, chunk_len)) {
    PITH_ERROR("PITH ERROR : slz chunk needs too much scratch for decoder!\n");
    return chunk_len;
  }

  const int64_t u32_count = s->excesses_u32_end - s->excesses_u32;
  int64_t tail = slz_encode_excesses(o, out_end, s->offset_codes, s->offsets, offsets, s->excesses_u32, u32_count);
  if (tail < 0) return chunk_len;
  o += tail;

  int64_t total = o - out;
  if (total >= chunk_len) return chunk_len;
  float tp = model->time_parse(chunk_len, packets, excesses);
  if (tp > time_limits[kLimitParse]) return chunk_len;

  // The terms are summed one at a time in this order, since float addition rounds differently when
  // regrouped; tail and first8 are priced at one unit per byte.
  float j = c_packets + c_literals;
  j = j + c_offsets;
  j = j + c_excess;
  j = j + (lambda * tp + static_cast<float>(tail + first8));
  j = j + lambda * model->time_excesses(excesses, u32_count);
  *cost = j;
  return total;
}
