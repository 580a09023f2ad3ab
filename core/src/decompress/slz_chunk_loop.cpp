// The two readers of the chunk loop that every slz-family kind uses alike: the entropy-only chunk
// and the placing of an LZ chunk's arrays in the scratch.
#include "decompress/slz_chunk_loop.h"

#include "decompress/slz_arrays.h"

int64_t slz_decode_entropy_chunk(const uint8_t* in, const uint8_t* in_end, uint8_t* out, int64_t n, bool phase1,
                                 uint8_t* scratch, uint8_t* scratch_end) {
  const int type = in[0] >> 4;
  if (type == SLZ_ARRAY_RAW) return -1;  // would only point back into the input
  intptr_t len = 0;
  intptr_t used;
  if (!phase1) {
    used = slz_read_array_header(in, in_end, &len, n);
  } else if (in <= out + n && out <= in_end) {
    if (scratch_end - scratch < n) return -1;
    uint8_t* dest = scratch;
    used = slz_decode_array_typed(type, &dest, in, in_end, &len, n, scratch, scratch_end);
    if (used >= 0 && len == n && dest == scratch) std::memmove(out, scratch, static_cast<size_t>(n));
  } else {
    uint8_t* dest = out;
    used = slz_decode_array_typed(type, &dest, in, in_end, &len, n, scratch, scratch_end);
    if (used >= 0 && dest != out) return -1;
  }
  if (used < 0 || used >= n || len != n) return -1;
  return used;
}

bool slz_decode_chunk_array(const uint8_t*& in, const uint8_t* in_end, uint8_t*& cursor, uint8_t* scratch_end,
                            int64_t capacity, bool copy_raw, const uint8_t*& begin, int64_t& count) {
  uint8_t* dest = cursor;
  intptr_t len = 0;
  const intptr_t used = slz_decode_array(&dest, in, in_end, &len, std::min<int64_t>(capacity, scratch_end - cursor),
                                         copy_raw, cursor, scratch_end);
  if (used < 0) return false;
  in += used;
  begin = dest != nullptr ? dest : cursor;  // the empty array at the input's very end names no bytes
  count = len;
  cursor += len;
  return true;
}
