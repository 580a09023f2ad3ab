// Front functions of the array encoders: the type choice, the raw and one-value short forms and
// the compact-header rewrite.
#include "compress/slz_arrays_encode.h"

#include <algorithm>
#include <cstring>

#include "common/pith_runtime.h"
#include "compress/slz_arrays_huff_encode.h"
#include "compress/slz_multiarrays_encode.h"
#include "compress/slz_rle_encode.h"

namespace {

constexpr int64_t kShortArrayMaxLen = 32;     // stored raw without counting
constexpr int64_t kUniformMinLen = 6;         // below this a short form is no shorter than raw
constexpr int64_t kCodedMaxRawLen = 0x40000;  // what the 18-bit rawLen - 1 field can hold
constexpr int64_t kCompactMaxSize = 4100;     // larger arrays cannot take a compact header
constexpr int64_t kCompactRawMaxLen = 0xFFF;
constexpr int64_t kCompactFieldMax = 0x3FF;
constexpr int kRawHeaderBytes = 3;
constexpr int kCodedHeaderBytes = 5;
constexpr int kTypeHuffman = 2;
constexpr int kTypeRle = 3;
constexpr int kTypeMultiarray = 5;
// Below level 3 a nearly flat histogram is not worth any coder.
constexpr int kMinLevelForFlatArrays = 3;

void put_be(uint8_t* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint64_t get_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

void put_coded_header(uint8_t* out, int type, int64_t raw_len, int64_t comp_len) {
  put_be(out, (uint64_t(type) << 36) | (uint64_t(raw_len - 1) << 18) | uint64_t(comp_len), kCodedHeaderBytes);
}

void report_too_long() { PITH_ERROR("PITH ERROR : from_len too big !?\n"); }

// The raw array at a cost of len + 3, when that beats the bar.
int64_t encode_raw(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, float* cost) {
  const float raw = static_cast<float>(len + kRawHeaderBytes);
  if (!(raw < *cost)) return -1;
  const int64_t written = slz_write_raw_array(out, out_end, src, len);
  if (written >= 0) *cost = raw;
  return written;
}

}  // namespace

int64_t slz_write_raw_array(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len) {
  if (len > kSlzArrayMaxLen) {
    report_too_long();
    return -1;
  }
  if (out_end - out < len + kRawHeaderBytes) return -1;
  put_be(out, static_cast<uint64_t>(len), kRawHeaderBytes);
  if (len > 0) std::memcpy(out + kRawHeaderBytes, src, static_cast<size_t>(len));
  return len + kRawHeaderBytes;
}

int64_t slz_compact_array_header(uint8_t* array, int64_t size, float* cost) {
  if (size > kCompactMaxSize) return size;
  if (array[0] < 0x10) {
    const int64_t len = static_cast<int64_t>(get_be(array, kRawHeaderBytes));
    if (len > kCompactRawMaxLen) return size;
    put_be(array, 0x8000 | static_cast<uint64_t>(len), 2);
    std::memmove(array + 2, array + kRawHeaderBytes, static_cast<size_t>(len));
    *cost -= 1.0f;
    return len + 2;
  }
  const uint64_t v = get_be(array, kCodedHeaderBytes);
  const uint64_t type = v >> 36;
  const int64_t raw_len = static_cast<int64_t>((v >> 18) & 0x3FFFF) + 1;
  const int64_t comp_len = static_cast<int64_t>(v & 0x3FFFF);
  if (comp_len > kCompactFieldMax || raw_len - comp_len - 1 > kCompactFieldMax) return size;
  put_be(array, (uint64_t{1} << 23) | (type << 20) | (uint64_t(raw_len - comp_len - 1) << 10) | uint64_t(comp_len), 3);
  std::memmove(array + 3, array + kCodedHeaderBytes, static_cast<size_t>(comp_len));
  *cost -= 2.0f;
  return comp_len + 3;
}

int64_t slz_encode_array_uniform(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                                 uint32_t entropy_flags, float lambda, const slz_decode_cost_model* model,
                                 float* cost) {
  if (len < kUniformMinLen) return encode_raw(out, out_end, src, len, cost);
  if (len > kCodedMaxRawLen) {
    report_too_long();
    return -1;
  }
  const int64_t room = out_end - out;
  const uint8_t b = src[0];
  if (entropy_flags & SLZ_ENTROPY_UNIFORM_AS_RLE) {
    const float c = lambda * model->time_raw(len) + 6.0f;
    if (room < 6 || !(c < *cost)) return -1;
    put_coded_header(out, kTypeRle, len, 1);
    out[5] = b;
    *cost = c;
    return 6;
  }
  const float c = lambda * model->time_raw(len) + 8.0f;
  if (room < 8 || !(c < *cost)) return -1;
  put_coded_header(out, kTypeHuffman, len, 3);
  out[5] = 0x00;
  out[6] = static_cast<uint8_t>(0x40 | (b >> 2));
  out[7] = static_cast<uint8_t>(b << 6);
  *cost = c;
  return 8;
}

int64_t slz_encode_array_histo(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                               const ptHistogram& histogram, uint32_t entropy_flags, float lambda,
                               const slz_decode_cost_model* model, float* cost, float time_limit,
                               ptArenaAllocator* arena, int level) {
  if (out_end - out < 6) return -1;
  if (len > kCodedMaxRawLen) {
    report_too_long();
    return -1;
  }
  const uint32_t max_count = ptHistogram_MaxCount(histogram.count);
  if (len > 0 && max_count == len)
    return slz_encode_array_uniform(out, out_end, src, len, entropy_flags, lambda, model, cost);

  const float raw = static_cast<float>(len + kRawHeaderBytes);
  float best = std::min(*cost, raw);
  float chosen = kSlzCostUnavailable;
  int chosen_type = 0;
  int64_t payload_len = 0;
  uint8_t* const payload = out + kCodedHeaderBytes;

  if (level >= kMinLevelForFlatArrays || max_count >= static_cast<uint32_t>(len >> 7)) {
    if (entropy_flags & SLZ_ENTROPY_RLE) {
      // The trial block holds only as many bytes as could still win.
      const float room_f = best - (lambda * model->time_rle(len) + 5.0f);
      const int64_t room = std::min(static_cast<int64_t>(room_f), (out_end - out) - kCodedHeaderBytes);
      if (room > 0) {
        ptScopeArenaAlloc block(arena, room);
        uint8_t* const trial = static_cast<uint8_t*>(block.get());
        float rle_cost = kSlzCostUnavailable;
        const int64_t r =
            slz_encode_rle(trial, trial + room, src, len, lambda, model, &rle_cost, arena, entropy_flags, level);
        if (r <= room && rle_cost < best) {
          std::memcpy(payload, trial, static_cast<size_t>(r));
          chosen = best = rle_cost;
          chosen_type = kTypeRle;
          payload_len = r;
        }
      }
    }
    if (len >= kShortArrayMaxLen) {
      float huff_cost = best;
      int huff_type = kTypeHuffman;
      const int64_t r = slz_encode_huff(payload, out_end, src, len, histogram, lambda, model, &huff_cost, time_limit,
                                        &huff_type, entropy_flags, arena, level);
      if (r > len) {
        chosen = kSlzCostUnavailable;  // it overwrote the earlier choice
      } else if (r >= 0) {
        chosen = best = huff_cost;
        chosen_type = huff_type;
        payload_len = r;
      }
    }
    const bool multiarray_worth_trying = chosen < *cost || len < 0x20000 || level >= 9;
    if ((entropy_flags & SLZ_ENTROPY_MULTIARRAY) && len >= kShortArrayMaxLen && multiarray_worth_trying) {
      float multi_cost = kSlzCostUnavailable;
      const int64_t r = slz_encode_multiarray(payload, out_end, src, len, histogram, arena, level, entropy_flags,
                                              lambda, model, best, &multi_cost);
      if (r >= 0) {
        chosen = multi_cost;
        chosen_type = kTypeMultiarray;
        payload_len = r;
      }
    }
  }

  if (chosen < raw) {
    put_coded_header(out, chosen_type, len, payload_len);
    *cost = chosen;
    return payload_len + kCodedHeaderBytes;
  }
  return encode_raw(out, out_end, src, len, cost);
}

int64_t slz_encode_array(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, uint32_t entropy_flags,
                         float lambda, const slz_decode_cost_model* model, float* cost, float time_limit,
                         ptArenaAllocator* arena, int level, ptHistogram* histogram_out) {
  if (len <= kShortArrayMaxLen) {
    if (histogram_out) slz_histogram(src, len, histogram_out->count, 256, false);
    return encode_raw(out, out_end, src, len, cost);
  }
  ptHistogram histogram;
  slz_histogram(src, len, histogram.count, 256, false);
  if (histogram_out) *histogram_out = histogram;
  return slz_encode_array_histo(out, out_end, src, len, histogram, entropy_flags, lambda, model, cost, time_limit,
                                arena, level);
}

int64_t slz_encode_array_compact(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len,
                                 uint32_t entropy_flags, float lambda, const slz_decode_cost_model* model, float* cost,
                                 float time_limit, ptArenaAllocator* arena, int level, ptHistogram* histogram_out) {
  const int64_t written = slz_encode_array(out, out_end, src, len, entropy_flags, lambda, model, cost, time_limit,
                                           arena, level, histogram_out);
  if (written < 0) return -1;
  return slz_compact_array_header(out, written, cost);
}
