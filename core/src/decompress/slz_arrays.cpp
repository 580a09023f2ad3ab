// Array headers, the dispatch by array type, and the RLE decoder.
#include "decompress/slz_arrays.h"

#include <cstring>

#include "common/ptbits.h"
#include "decompress/slz_arrays_internal.h"

namespace {

// The two callers differ in one report only: decoding logs a 5-byte coded header that is cut
// short, measuring refuses it silently.
enum class header_use { decode, measure };

// Parses the header of a coded array (byte 0 gives the form). Answers the total length or -1.
intptr_t parse_coded_header(const uint8_t* comp, intptr_t n, int type, slz_array_header* h, intptr_t capacity,
                            header_use use) {
  if (type > SLZ_ARRAY_MULTI) return -1;
  if (comp[0] >= kSlzCompactHeaderMark) {
    if (n < 4) {
      SLZ_ARRAY_REPORT("PITH ERROR : corruption : 4 <= ptPtrDiff( from_end - from_ptr )\n");
      return -1;
    }
    const slz_coded_fields f = slz_compact_coded_header_fields(pt_load_be24(comp));
    h->header_len = kSlzCompactCodedHeaderBytes;
    h->comp_len = f.comp_len;
    h->raw_len = f.raw_len;
  } else {
    if (n < kSlzCodedHeaderBytes) {
      if (use == header_use::decode)
        SLZ_ARRAY_REPORT("PITH ERROR : corruption : 5 <= ptPtrDiff( from_end - from_ptr )\n");
      return -1;
    }
    const slz_coded_fields f = slz_coded_header_fields(pt_load_be(comp, kSlzCodedHeaderBytes));
    h->header_len = kSlzCodedHeaderBytes;
    h->raw_len = f.raw_len;
    h->comp_len = f.comp_len;
    if (h->comp_len >= h->raw_len) return -1;
  }
  h->type = type;
  if (h->comp_len > n - h->header_len || h->raw_len > capacity) return -1;
  return h->header_len + h->comp_len;
}

intptr_t parse_header(const uint8_t* comp, const uint8_t* comp_end, slz_array_header* h, intptr_t capacity,
                      header_use use) {
  intptr_t n = comp_end - comp;
  if (n < 2) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : 2 <= ptPtrDiff( from_end - from_ptr )\n");
    return -1;
  }
  uint8_t b0 = comp[0];
  if (b0 >= kSlzCompactHeaderMark) {
    int type = (b0 >> 4) & 7;
    if (type != SLZ_ARRAY_RAW) return parse_coded_header(comp, n, type, h, capacity, use);
    h->header_len = kSlzCompactRawHeaderBytes;
    h->raw_len = pt_load_be16(comp) & kSlzCompactRawMaxLen;
  } else if (n < 4) {
    // Only the empty array may stand in the last three bytes of a buffer.
    if (n != kSlzRawHeaderBytes) return -1;
    if (pt_load_be24(comp) != 0) {
      SLZ_ARRAY_REPORT("PITH ERROR : corruption : header == 0\n");
      return -1;
    }
    h->header_len = kSlzRawHeaderBytes;
    h->raw_len = 0;
  } else {
    if (b0 >> 4 != SLZ_ARRAY_RAW) return parse_coded_header(comp, n, b0 >> 4, h, capacity, use);
    h->header_len = kSlzRawHeaderBytes;
    h->raw_len = pt_load_be24(comp);
    if (h->raw_len >= SLZ_ARRAY_MAX_LEN) return -1;
  }
  h->type = SLZ_ARRAY_RAW;
  h->comp_len = h->raw_len;
  if (h->raw_len > capacity || h->raw_len > n - h->header_len) return -1;
  return h->header_len + h->raw_len;
}

}  // namespace

intptr_t slz_read_array_header(const uint8_t* comp, const uint8_t* comp_end, intptr_t* raw_len, intptr_t capacity) {
  slz_array_header h;
  intptr_t total = parse_header(comp, comp_end, &h, capacity, header_use::measure);
  if (total >= 0) *raw_len = h.raw_len;
  return total;
}

intptr_t slz_decode_array_typed_at(int depth, int type, uint8_t** to_ptr, const uint8_t* comp, const uint8_t* comp_end,
                                   intptr_t* to_len, intptr_t capacity, uint8_t* scratch, uint8_t* scratch_end) {
  if (depth >= SLZ_ARRAY_MAX_DEPTH) {
    SLZ_ARRAY_REPORT("PITH ERROR : corruption : array nesting too deep\n");
    return -1;
  }
  slz_array_header h;
  intptr_t total = parse_coded_header(comp, comp_end - comp, type, &h, capacity, header_use::decode);
  if (total < 0) return -1;
  uint8_t* to = *to_ptr;
  if (to == scratch) {
    if (scratch_end - scratch < h.raw_len) return -1;
    scratch += h.raw_len;
  }
  const uint8_t* payload = comp + h.header_len;
  intptr_t used = -1;
  switch (type) {
    case SLZ_ARRAY_TANS:
      used = slz_decode_tans(payload, h.comp_len, to, h.raw_len, scratch, scratch_end);
      break;
    case SLZ_ARRAY_HUFF:
    case SLZ_ARRAY_HUFF_SPLIT:
      used = slz_decode_huff(payload, h.comp_len, to, h.raw_len, type == SLZ_ARRAY_HUFF_SPLIT);
      break;
    case SLZ_ARRAY_RLE:
      used = slz_decode_rle(depth, payload, h.comp_len, to, h.raw_len, scratch, scratch_end);
      break;
    case SLZ_ARRAY_MULTI:
      used = slz_decode_multiarray(depth, payload, h.comp_len, to, h.raw_len, scratch, scratch_end);
      break;
  }
  if (used != h.comp_len) return -1;
  *to_len = h.raw_len;
  return total;
}

intptr_t slz_decode_array_at(int depth, uint8_t** to_ptr, const uint8_t* comp, const uint8_t* comp_end,
                             intptr_t* to_len, intptr_t capacity, bool copy_raw, uint8_t* scratch,
                             uint8_t* scratch_end) {
  if (comp_end - comp >= 2) {
    uint8_t b0 = comp[0];
    int type = b0 >= kSlzCompactHeaderMark ? (b0 >> 4) & 7 : (comp_end - comp >= 4 ? b0 >> 4 : 0);
    if (type != 0)
      return slz_decode_array_typed_at(depth, type, to_ptr, comp, comp_end, to_len, capacity, scratch, scratch_end);
  }
  slz_array_header h;
  intptr_t total = parse_header(comp, comp_end, &h, capacity, header_use::decode);
  if (total < 0) return -1;
  const uint8_t* bytes = comp + h.header_len;
  if (comp_end - comp == kSlzRawHeaderBytes && comp[0] < kSlzCompactHeaderMark)
    *to_ptr = nullptr;
  else if (copy_raw) {
    if (h.raw_len > 0) std::memcpy(*to_ptr, bytes, size_t(h.raw_len));
  } else
    *to_ptr = const_cast<uint8_t*>(bytes);
  *to_len = h.raw_len;
  return total;
}

intptr_t slz_decode_array(uint8_t** to_ptr, const uint8_t* comp, const uint8_t* comp_end, intptr_t* to_len,
                          intptr_t capacity, bool copy_raw, uint8_t* scratch, uint8_t* scratch_end) {
  return slz_decode_array_at(0, to_ptr, comp, comp_end, to_len, capacity, copy_raw, scratch, scratch_end);
}

intptr_t slz_decode_array_typed(int type, uint8_t** to_ptr, const uint8_t* comp, const uint8_t* comp_end,
                                intptr_t* to_len, intptr_t capacity, uint8_t* scratch, uint8_t* scratch_end) {
  return slz_decode_array_typed_at(0, type, to_ptr, comp, comp_end, to_len, capacity, scratch, scratch_end);
}

namespace {

// Short commands copy at most 15 literals and write at most 15 run bytes; with these margins they
// are done with fixed 16-byte copies that may run past the command's own bytes but stay inside
// the literal region and the output.
constexpr intptr_t RLE_FAST_IN_MARGIN = 17;
constexpr intptr_t RLE_FAST_OUT_MARGIN = 32;

// Runs the commands, read downward from cmd, over the literals that start at lit. The literals and
// the commands share one region and must be used up exactly: lit must end where cmd ends.
bool rle_run_commands(const uint8_t* lit, const uint8_t* cmd, uint8_t* out, uint8_t* out_end) {
  uint8_t run = 0;
  while (out != out_end) {
    if (cmd - lit >= RLE_FAST_IN_MARGIN && out_end - out >= RLE_FAST_OUT_MARGIN) {
      unsigned c = cmd[-1];
      if (c == 0 || c >= 48) {
        --cmd;
        unsigned nlit = 15 - (c & 15);
        std::memcpy(out, lit, 16);
        lit += nlit;
        out += nlit;
        std::memset(out, run, 16);
        out += c >> 4;
        continue;
      }
    }
    if (cmd == lit) return false;
    unsigned c = *--cmd;
    intptr_t nlit;
    intptr_t nrun;
    if (c == 0 || c >= 48) {
      nlit = 15 - (c & 15);
      nrun = c >> 4;
    } else {
      if (cmd == lit) return false;
      if (c == 1) {
        run = *lit++;
        continue;
      }
      unsigned v = c * 256 + *--cmd;
      if (c <= 8) {
        nlit = intptr_t(v - 511) * 64;
        nrun = 0;
      } else if (c <= 15) {
        nlit = 0;
        nrun = intptr_t(v - 2303) * 128;
      } else {
        v -= 4096;
        nlit = v & 63;
        nrun = v >> 6;
      }
    }
    if (nlit > cmd - lit || nrun > out_end - out - nlit) return false;
    std::memcpy(out, lit, size_t(nlit));
    lit += nlit;
    out += nlit;
    std::memset(out, run, size_t(nrun));
    out += nrun;
  }
  return lit == cmd;
}

}  // namespace

intptr_t slz_decode_rle(int depth, const uint8_t* p, intptr_t comp_len, uint8_t* to, intptr_t raw_len, uint8_t* scratch,
                        uint8_t* scratch_end) {
  if (comp_len == 1) {
    std::memset(to, p[0], size_t(raw_len));
    return 1;
  }
  if (comp_len <= 0 || raw_len <= 0) return -1;
  const uint8_t* lit = p + 1;
  const uint8_t* cmd = p + comp_len;
  if (p[0] != 0) {
    // The literals are an array of their own; decode them into the scratch and put the command
    // bytes right after them, so that both again share one region.
    uint8_t* dst = scratch;
    intptr_t nlit = 0;
    intptr_t used =
        slz_decode_array_at(depth + 1, &dst, p, p + comp_len, &nlit, scratch_end - scratch, true, scratch, scratch_end);
    if (used < 1) return -1;
    intptr_t ncmd = comp_len - used;
    if (ncmd + nlit > scratch_end - scratch) return -1;
    std::memcpy(scratch + nlit, p + used, size_t(ncmd));
    lit = scratch;
    cmd = scratch + nlit + ncmd;
  }
  return rle_run_commands(lit, cmd, to, to + raw_len) ? comp_len : -1;
}
