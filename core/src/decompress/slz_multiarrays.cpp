// Multi-arrays (type 5): several arrays that together make one output (the concatenation form),
// or entropy arrays whose bytes are dealt out to destination arrays in intervals (the interval
// form), each interval named by an index and a length.
#include <cstring>

#include "common/slz_bitreader.h"
#include "decompress/slz_arrays_internal.h"

namespace {

constexpr intptr_t MULTI_MIN_COMP_LEN = 6;
// Bounds num_dsts and sizes the tables of entropy_arrays; in the interval form the array count is
// the header's low six bits, so it is at most 63.
constexpr int MULTI_MAX_ARRAYS = 64;
// With an exponent of at most 16, a length stays below 2^17 and fits its uint32_t slot: exponent
// 16 with field 0xFFFF gives 0x1FFFF.
constexpr int MULTI_MAX_LENLOG2 = 16;
// When the destination region starts the scratch, this much stays working memory and the rest is
// halved between the region and the entropy arrays.
constexpr intptr_t MULTI_SPLIT_RESERVE = 0xC000;

// Each source array's read position and the bytes not yet dealt out. Intervals take from the
// front, and every array must be drained by the end.
struct entropy_arrays {
  int count;
  const uint8_t* pos[MULTI_MAX_ARRAYS];
  intptr_t left[MULTI_MAX_ARRAYS];
};

// Reads the interval lengths (2^n plus an n-bit field) from the region, even ones forward and odd
// ones backward; the two streams may not share a byte. Answers false after a report.
bool read_interval_lengths(const uint8_t* region, intptr_t region_len, const uint8_t* lenlog2, intptr_t num_lens,
                           uint32_t* lens) {
  slz_msb_reader_pair bits(region, region_len);
  for (intptr_t k = 0; k < num_lens; ++k) {
    // Example: exponent 3 with a field of 5 gives 8 + 5 = 13; exponent 0 reads no bits and gives
    // 1.
    int n = lenlog2[k];
    lens[k] = (1u << n) + uint32_t((k % 2 == 0 ? bits.forward : bits.backward).read(n));
  }
  // The crossing is tested once, after every length has been read.
  if (bits.crossed()) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : b >= f\n");
    return false;
  }
  return true;
}

}  // namespace

// In both forms the header byte's low seven bits must be at least 2. Its top bit picks the
// interval form, taken as one destination that must come out exactly raw_len long. Otherwise the
// low bits count arrays decoded back to back, each bounded by the room left, which together must
// fill the output exactly.
intptr_t slz_decode_multiarray(int depth, const uint8_t* p, intptr_t comp_len, uint8_t* to, intptr_t raw_len,
                               uint8_t* scratch, uint8_t* scratch_end) {
  if (comp_len < MULTI_MIN_COMP_LEN) return -1;
  int n = p[0] & 0x7F;
  if (n < 2) return -1;
  if (p[0] & 0x80) {
    uint8_t* start = nullptr;
    intptr_t len = 0;
    intptr_t total = 0;
    intptr_t used = slz_decode_multiarray_into_at(depth, p, p + comp_len, to, to + raw_len, &start, &len, 1, &total,
                                                  true, scratch, scratch_end);
    return used < 0 || len != raw_len ? -1 : used;
  }
  const uint8_t* in = p + 1;
  const uint8_t* end = p + comp_len;
  uint8_t* out = to;
  uint8_t* out_end = to + raw_len;
  for (int i = 0; i < n; ++i) {
    uint8_t* dst = out;
    intptr_t len = 0;
    // Nested arrays decode one depth deeper, and the output cursor moves by each array's length.
    intptr_t used = slz_decode_array_at(depth + 1, &dst, in, end, &len, out_end - out, true, scratch, scratch_end);
    if (used < 0) return -1;
    in += used;
    out += len;
  }
  return out == out_end ? in - p : -1;
}

intptr_t slz_decode_multiarray_into_at(int depth, const uint8_t* comp, const uint8_t* comp_end, uint8_t* region_start,
                                       uint8_t* region_end, uint8_t** dst_starts, intptr_t* dst_lens, int num_dsts,
                                       intptr_t* total_len, bool copy, uint8_t* scratch, uint8_t* scratch_end) {
  // The header's top bit must be set. Its low six bits count the entropy arrays, and 0 selects the
  // identity form, where each entropy array is one destination.
  if (comp_end - comp < 4 || comp[0] < 0x80 || num_dsts < 1 || num_dsts > MULTI_MAX_ARRAYS) return -1;
  const int w = comp[0] & 0x3F;
  const bool identity = w == 0;
  entropy_arrays arrays;
  arrays.count = identity ? num_dsts : w;

  // This replaces the caller's region_end. Example: with 0x20000 bytes of scratch, the region
  // takes the first (0x20000 - 0xC000) / 2 = 0xA000 bytes, and the working scratch starts after
  // it.
  if (region_start == scratch) {
    intptr_t room = scratch_end - scratch;
    if (room < MULTI_SPLIT_RESERVE) return -1;
    region_end = scratch + (room - MULTI_SPLIT_RESERVE) / 2;
    scratch = region_end;
  }

  // The entropy arrays: straight into the destinations in the identity form, otherwise into the
  // scratch (raw ones left in place).
  const uint8_t* in = comp + 1;
  uint8_t* pos = identity ? region_start : scratch;
  intptr_t total = 0;
  for (int i = 0; i < arrays.count; ++i) {
    uint8_t* dst = pos;
    intptr_t len = 0;
    intptr_t used =
        identity
            ? slz_decode_array_at(depth + 1, &dst, in, comp_end, &len, region_end - pos, copy, scratch, scratch_end)
            : slz_decode_array_at(depth + 1, &dst, in, comp_end, &len, scratch_end - pos, false, pos, scratch_end);
    if (used < 0) return -1;
    in += used;
    arrays.pos[i] = dst;
    arrays.left[i] = len;
    total += len;
    pos += len;
  }
  *total_len = total;
  if (identity) {
    for (int k = 0; k < num_dsts; ++k) {
      dst_starts[k] = const_cast<uint8_t*>(arrays.pos[k]);
      dst_lens[k] = arrays.left[k];
    }
    return in - comp;
  }
  scratch = pos;

  if (comp_end - in < 3) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : ptPtrDiff(comp_end - comp_ptr) >= 3\n");
    return -1;
  }
  // This is a little-endian 16-bit field. The top bit of its second byte marks packed indices, and
  // its low 14 bits give the byte length of the region of interval lengths.
  const bool packed = in[1] & 0x80;
  const intptr_t varbits_complen = pt_load_le16(in) & 0x3FFF;
  in += 2;

  intptr_t num_indices = 0;
  if (slz_read_array_header(in, comp_end, &num_indices, total) < 0) return -1;
  // Each destination ends with one zero index, and each other index takes one length.
  intptr_t num_lens = num_indices - num_dsts;
  // The scratch holds the exponents, then the indices (num_indices bytes each), then the working
  // area for nested decodes.
  if (num_lens < 1 || scratch_end - scratch < 2 * num_indices) return -1;
  uint8_t* lenlog2 = scratch;
  uint8_t* indices = scratch + num_indices;
  uint8_t* sub_scratch = scratch + 2 * num_indices;

  const uint8_t* idx = indices;
  const uint8_t* exps = lenlog2;
  uint8_t* dst = indices;
  intptr_t len = 0;
  intptr_t used =
      slz_decode_array_at(depth + 1, &dst, in, comp_end, &len, num_indices, false, sub_scratch, scratch_end);
  if (used < 0 || len != num_indices) return -1;
  in += used;
  // Packed bytes carry an exponent in the high nibble and an index in the low one, so exponents
  // stay at most 15 and need no check. Every index has a length, the zero terminators included,
  // and that is why a terminator advances leni.
  if (packed) {
    for (intptr_t i = 0; i < num_indices; ++i) {
      uint8_t b = dst[i];
      lenlog2[i] = b >> 4;
      indices[i] = b & 0xF;
    }
    num_lens = num_indices;
  } else {
    idx = dst;
    dst = lenlog2;
    used = slz_decode_array_at(depth + 1, &dst, in, comp_end, &len, num_lens, false, sub_scratch, scratch_end);
    if (used < 0 || len != num_lens) return -1;
    in += used;
    exps = dst;
    for (intptr_t i = 0; i < num_lens; ++i) {
      if (exps[i] > MULTI_MAX_LENLOG2) {
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : interval_lenlog2 > 16\n");
        return -1;
      }
    }
  }

  if (scratch_end - sub_scratch < 4) return -1;
  // This rounds up to a 4-byte boundary for the uint32_t lengths: an address ending in binary 01
  // gains 3 bytes of padding.
  uint8_t* lens_mem = sub_scratch + ((0 - reinterpret_cast<uintptr_t>(sub_scratch)) & 3);
  if (scratch_end - lens_mem < 4 * num_lens) return -1;
  uint32_t* lens = reinterpret_cast<uint32_t*>(lens_mem);
  if (comp_end - in < varbits_complen) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : ptPtrDiff(comp_end - comp_ptr) >= varbits_complen\n");
    return -1;
  }
  if (!read_interval_lengths(in, varbits_complen, exps, num_lens, lens)) return -1;
  in += varbits_complen;

  // A zero index must close the last destination.
  if (idx[num_indices - 1] != 0) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : interval_indices[num_indices-1] == 0\n");
    return -1;
  }
  uint8_t* out = region_start;
  intptr_t indi = 0;
  intptr_t leni = 0;
  // Example in the unpacked form: indices 1, 2, 0, 1, 0 with lengths 4, 3, 5 give the first
  // destination 4 bytes of array 1 and then 3 of array 2. The second destination gets the next 5
  // bytes of array 1.
  for (int k = 0; k < num_dsts; ++k) {
    dst_starts[k] = out;
    for (;;) {
      if (indi >= num_indices) {
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : indi < num_indices\n");
        return -1;
      }
      int j = idx[indi++];
      if (j == 0) {
        if (packed) ++leni;
        break;
      }
      if (j > arrays.count) {
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : interval source > num_entropy_arrays\n");
        return -1;
      }
      if (leni >= num_lens) {
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : leni < num_lens\n");
        return -1;
      }
      intptr_t l = lens[leni++];
      // An interval may take neither more than its source has left nor more than the region has
      // room for.
      if (l > arrays.left[j - 1] || l > region_end - out) {
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : interval cur_len too large\n");
        return -1;
      }
      std::memcpy(out, arrays.pos[j - 1], size_t(l));
      arrays.pos[j - 1] += l;
      arrays.left[j - 1] -= l;
      out += l;
    }
    dst_lens[k] = out - dst_starts[k];
  }
  // Every index, every length and every entropy array's bytes must be used up exactly, so leftover
  // data is refused.
  if (indi != num_indices) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : indi == num_indices\n");
    return -1;
  }
  if (leni != num_lens) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : leni == num_lens\n");
    return -1;
  }
  for (int i = 0; i < arrays.count; ++i) {
    if (arrays.left[i] != 0) {
      SLZ_ARRAY_REPORT("PITH ERROR : corruption : entropy_array_lens[i] == 0\n");
      return -1;
    }
  }
  // The count is in bytes consumed from comp, header included.
  return in - comp;
}

intptr_t slz_decode_multiarray_into(const uint8_t* comp, const uint8_t* comp_end, uint8_t* region_start,
                                    uint8_t* region_end, uint8_t** dst_starts, intptr_t* dst_lens, int num_dsts,
                                    intptr_t* total_len, bool copy, uint8_t* scratch, uint8_t* scratch_end) {
  // The nesting depth starts at zero.
  return slz_decode_multiarray_into_at(0, comp, comp_end, region_start, region_end, dst_starts, dst_lens, num_dsts,
                                       total_len, copy, scratch, scratch_end);
}
