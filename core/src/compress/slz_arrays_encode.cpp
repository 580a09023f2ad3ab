// Front functions of the array encoders: the type choice, the raw and one-value short forms and
// the compact-header rewrite.
#include "compress/slz_arrays_encode.h"

#include <algorithm>
#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "compress/slz_arrays_huff_encode.h"
#include "compress/slz_multiarrays_encode.h"
#include "compress/slz_rle_encode.h"

namespace {

constexpr int64_t kUniformMinLen = 6;      // below this a short form is no shorter than raw
constexpr int64_t kCompactMaxSize = 4100;  // larger arrays cannot take a compact header
// Below level 3 a nearly flat histogram is not worth any coder.
constexpr int kMinLevelForFlatArrays = 3;

void report_too_long() { PITH_ERROR("PITH ERROR : from_len too big !?\n"); }

// A floor of the array already counted, with the counts of its bytes outside runs when it was
// counted to the end.
struct KnownFloor {
  double value = kSlzNoFloor;
  uint32_t kept[256];
};

// Bars below this share of the bytes come from callers that hold a cheaper coding (a parse of the
// whole chunk), which the floor alone often proves: it is counted before the histogram, which it
// then saves. Nearer to the bytes the floor would seldom be worth counting.
constexpr float kFloorFirstShare = 0.9f;

int parts_tried(int64_t len, uint32_t entropy_flags, int level) {
  return (entropy_flags & SLZ_ENTROPY_MULTIARRAY) ? slz_multiarray_max_parts(len, level) : 1;
}

// The raw array at a cost of len + 3, when that beats the bar.
int64_t encode_raw(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, float* cost) {
  const float raw = static_cast<float>(len + kSlzRawHeaderBytes);
  if (!(raw < *cost)) return -1;
  const int64_t written = slz_write_raw_array(out, out_end, src, len);
  if (written >= 0) *cost = raw;
  return written;
}

}  // namespace

int64_t slz_write_raw_array(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len) {
  if (len >= SLZ_ARRAY_MAX_LEN) {
    report_too_long();
    return -1;
  }
  if (out_end - out < len + kSlzRawHeaderBytes) return -1;
  pt_store_be(out, static_cast<uint64_t>(len), kSlzRawHeaderBytes);
  if (len > 0) std::memcpy(out + kSlzRawHeaderBytes, src, static_cast<size_t>(len));
  return len + kSlzRawHeaderBytes;
}

int64_t slz_compact_array_header(uint8_t* array, int64_t size, float* cost) {
  if (size > kCompactMaxSize) return size;
  if ((array[0] >> 4) == SLZ_ARRAY_RAW) {
    const int64_t len = pt_load_be24(array);
    if (len > kSlzCompactRawMaxLen) return size;
    pt_store_be(array, slz_compact_raw_header(len), kSlzCompactRawHeaderBytes);
    std::memmove(array + kSlzCompactRawHeaderBytes, array + kSlzRawHeaderBytes, static_cast<size_t>(len));
    *cost -= 1.0f;
    return len + kSlzCompactRawHeaderBytes;
  }
  const slz_coded_fields f = slz_coded_header_fields(pt_load_be(array, kSlzCodedHeaderBytes));
  if (f.comp_len > kSlzCompactFieldMax || f.raw_len - f.comp_len - 1 > kSlzCompactFieldMax) return size;
  pt_store_be24(array, slz_compact_coded_header(f.type, f.raw_len, f.comp_len));
  std::memmove(array + kSlzCompactCodedHeaderBytes, array + kSlzCodedHeaderBytes, static_cast<size_t>(f.comp_len));
  *cost -= 2.0f;
  return f.comp_len + kSlzCompactCodedHeaderBytes;
}

int64_t slz_encode_array_uniform(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                                 uint32_t entropy_flags, float lambda, const slz_decode_cost_model* model,
                                 float* cost) {
  if (len < kUniformMinLen) return encode_raw(out, out_end, src, len, cost);
  if (len > SLZ_ARRAY_MAX_LEN) {
    report_too_long();
    return -1;
  }
  const int64_t room = out_end - out;
  const uint8_t b = src[0];
  if (entropy_flags & SLZ_ENTROPY_UNIFORM_AS_RLE) {
    constexpr int64_t kSize = kSlzCodedHeaderBytes + 1;
    const float c = lambda * model->time_raw(len) + static_cast<float>(kSize);
    if (room < kSize || !(c < *cost)) return -1;
    slz_store_coded_header(out, SLZ_ARRAY_RLE, len, 1);
    out[kSlzCodedHeaderBytes] = b;
    *cost = c;
    return kSize;
  }
  constexpr int64_t kSize = kSlzCodedHeaderBytes + kSlzSingleSymbolHuffPayload;
  const float c = lambda * model->time_raw(len) + static_cast<float>(kSize);
  if (room < kSize || !(c < *cost)) return -1;
  slz_store_coded_header(out, SLZ_ARRAY_HUFF, len, kSlzSingleSymbolHuffPayload);
  slz_write_single_symbol_huff(out + kSlzCodedHeaderBytes, b);
  *cost = c;
  return kSize;
}

namespace {

int64_t encode_array_histo(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                           const ptHistogram& histogram, uint32_t entropy_flags, float lambda,
                           const slz_decode_cost_model* model, float* cost, float time_limit, ptArenaAllocator* arena,
                           int level, KnownFloor& known, uint32_t (*segment_histograms)[256]) {
  if (out_end - out < 6) return -1;
  if (len > SLZ_ARRAY_MAX_LEN) {
    report_too_long();
    return -1;
  }
  const uint32_t max_count = ptHistogram_MaxCount(histogram.count);
  if (len > 0 && max_count == len)
    return slz_encode_array_uniform(out, out_end, src, len, entropy_flags, lambda, model, cost);

  const float raw = static_cast<float>(len + kSlzRawHeaderBytes);
  float best = std::min(*cost, raw);
  float chosen = kSlzCostUnavailable;
  int chosen_type = 0;
  int64_t payload_len = 0;
  uint8_t* const payload = out + kSlzCodedHeaderBytes;

  // A bar below raw comes from a caller that holds a cheaper coding of these bytes already (a
  // whole chunk tried as one array against its parse), which the trials then mostly cannot
  // beat: the floor proves that before they run.
  const int parts = parts_tried(len, entropy_flags, level);
  if (known.value == kSlzNoFloor && best < raw && slz_floor_may_exceed(histogram.count, len, best))
    known.value = slz_array_cost_floor(src, len, slz_floor_needed(parts, best), known.kept);
  const double cost_floor = known.value;
  bool one_part_may_win = !slz_floor_exceeds(cost_floor, 1, best);
  // One part codes its bytes with one order-0 code, so the array floored as one block bounds it.
  // A floor this low was counted to the end, so the kept counts are whole.
  if (one_part_may_win && cost_floor != kSlzNoFloor)
    one_part_may_win = !slz_floor_exceeds(slz_one_part_cost_floor(known.kept, lambda, model), 1, best);
  if (!one_part_may_win && slz_floor_exceeds(cost_floor, parts, best)) return encode_raw(out, out_end, src, len, cost);
  if (level >= kMinLevelForFlatArrays || max_count >= static_cast<uint32_t>(len >> 7)) {
    if ((entropy_flags & SLZ_ENTROPY_RLE) && one_part_may_win) {
      // The trial block holds only as many bytes as could still win.
      const float room_f = best - (lambda * model->time_rle(len) + static_cast<float>(kSlzCodedHeaderBytes));
      const int64_t room = std::min(static_cast<int64_t>(room_f), (out_end - out) - kSlzCodedHeaderBytes);
      if (room > 0) {
        ptScopeArenaAlloc block(arena, room);
        uint8_t* const trial = static_cast<uint8_t*>(block.get());
        float rle_cost = kSlzCostUnavailable;
        const int64_t r = slz_encode_rle(trial, trial + room, src, len, lambda, model, &rle_cost, arena, entropy_flags);
        if (r <= room && rle_cost < best) {
          std::memcpy(payload, trial, static_cast<size_t>(r));
          chosen = best = rle_cost;
          chosen_type = SLZ_ARRAY_RLE;
          payload_len = r;
        }
      }
    }
    if (len >= kSlzShortArrayMaxLen && one_part_may_win) {
      float huff_cost = best;
      int huff_type = SLZ_ARRAY_HUFF;
      const int64_t r = slz_encode_huff(payload, out_end, src, len, histogram, lambda, model, &huff_cost, time_limit,
                                        &huff_type, entropy_flags, arena);
      if (r > len) {
        chosen = kSlzCostUnavailable;  // it overwrote the earlier choice
      } else if (r >= 0) {
        chosen = best = huff_cost;
        chosen_type = huff_type;
        payload_len = r;
      }
    }
    const bool multiarray_worth_trying = chosen < *cost || len < 0x20000 || level >= 9;
    if ((entropy_flags & SLZ_ENTROPY_MULTIARRAY) && len >= kSlzShortArrayMaxLen && multiarray_worth_trying) {
      float multi_cost = kSlzCostUnavailable;
      const int64_t r = slz_encode_multiarray(payload, out_end, src, len, histogram, arena, level, entropy_flags,
                                              lambda, model, best, &multi_cost, cost_floor, segment_histograms);
      if (r >= 0) {
        chosen = multi_cost;
        chosen_type = SLZ_ARRAY_MULTI;
        payload_len = r;
      }
    }
  }

  if (chosen < raw) {
    slz_store_coded_header(out, chosen_type, len, payload_len);
    *cost = chosen;
    return payload_len + kSlzCodedHeaderBytes;
  }
  return encode_raw(out, out_end, src, len, cost);
}

}  // namespace

int64_t slz_encode_array_histo(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                               const ptHistogram& histogram, uint32_t entropy_flags, float lambda,
                               const slz_decode_cost_model* model, float* cost, float time_limit,
                               ptArenaAllocator* arena, int level, uint32_t (*segment_histograms)[256]) {
  KnownFloor known;
  return encode_array_histo(out, out_end, src, len, histogram, entropy_flags, lambda, model, cost, time_limit, arena,
                            level, known, segment_histograms);
}

int64_t slz_encode_array(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, uint32_t entropy_flags,
                         float lambda, const slz_decode_cost_model* model, float* cost, float time_limit,
                         ptArenaAllocator* arena, int level, ptHistogram* histogram_out) {
  if (len <= kSlzShortArrayMaxLen) {
    if (histogram_out) slz_histogram(src, len, histogram_out->count, 256, false);
    return encode_raw(out, out_end, src, len, cost);
  }
  KnownFloor known;
  if (histogram_out == nullptr && *cost < kFloorFirstShare * static_cast<float>(len) && out_end - out >= 6 &&
      len <= SLZ_ARRAY_MAX_LEN) {
    // The type choice would answer raw as well, having proven the same with the same floor.
    const int parts = parts_tried(len, entropy_flags, level);
    // The count floor holds for bytes only, which decode time at a negative lambda would undercut.
    // Its first count, the cheapest of the floors, proves the flattest chunks; the cost floor
    // most others; the long runs are counted last, and add to what the cost floor keeps of the
    // bytes outside runs once its cuts have taken their share.
    const bool counts_hold = lambda >= 0.0f;
    if (counts_hold && slz_count_floor_exceeds(src, len, parts, *cost)) return encode_raw(out, out_end, src, len, cost);
    int64_t max_block_kept = 0;
    known.value = slz_array_cost_floor(src, len, slz_floor_needed(parts, *cost), known.kept, &max_block_kept);
    const double cut_floor = slz_cut_cost_floor(known.value, max_block_kept, parts);
    if (slz_floor_exceeds(cut_floor, 1, *cost) ||
        (counts_hold && slz_runs_floor_exceeds(src, len, parts, *cost, cut_floor)))
      return encode_raw(out, out_end, src, len, cost);
  }
  ptHistogram histogram;
  auto choose = [&](uint32_t(*segment_histograms)[256]) {
    if (histogram_out) *histogram_out = histogram;
    return encode_array_histo(out, out_end, src, len, histogram, entropy_flags, lambda, model, cost, time_limit, arena,
                              level, known, segment_histograms);
  };
  const int segments = (entropy_flags & SLZ_ENTROPY_MULTIARRAY) ? slz_multiarray_first_segments(len, level) : 0;
  if (segments == 0) {
    slz_histogram(src, len, histogram.count, 256, false);
    return choose(nullptr);
  }
  // The multi-array trial, which nearly always runs, starts from the counts of its first
  // segments, and those sum to the array's.
  ptScopeArenaAlloc block(arena, int64_t{segments} * 256 * 4);
  auto* const segment_histograms = static_cast<uint32_t(*)[256]>(block.get());
  slz_multiarray_count_by_segments(src, len, level, segment_histograms, histogram.count);
  return choose(segment_histograms);
}

int64_t slz_encode_array_compact(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                                 uint32_t entropy_flags, float lambda, const slz_decode_cost_model* model, float* cost,
                                 float time_limit, ptArenaAllocator* arena, int level, ptHistogram* histogram_out) {
  const int64_t written = slz_encode_array(out, out_end, src, len, entropy_flags, lambda, model, cost, time_limit,
                                           arena, level, histogram_out);
  if (written < 0) return -1;
  return slz_compact_array_header(out, written, cost);
}
