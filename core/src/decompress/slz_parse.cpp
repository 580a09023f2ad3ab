// The parse loops of phase 2: packets turn literal runs and matches into output. Every
// length, offset and cursor is checked before the bytes move, so no stream can make the loop
// read or write outside the chunk, its window and the decoded arrays.
#include <cstring>

#include "common/ptbits.h"
#include "common/slz_format.h"
#include "decompress/slz_chunk.h"

namespace {

// Eight byte-wise additions modulo 256 in one word.
uint64_t add_bytes(uint64_t a, uint64_t b) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & kHigh);
}

void copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }

// Offsets are at least 8, so every 8-byte piece reads bytes that are already final (16-byte
// pieces need an offset of 16). The copy may write up to 7 bytes past dst + len; the chunk
// format's end margins keep those inside the chunk.
void copy_match(uint8_t* dst, int64_t offset, int64_t len) {
  const uint8_t* src = dst - offset;
  int64_t i = 0;
  if (offset >= 16)
    for (; len - i > 8; i += 16) copy16(dst + i, src + i);
  for (; i < len; i += 8) pt_store_le64(dst + i, pt_load_le64(src + i));
}

// Literal runs are copied in 8-byte pieces while at least 8 literals stay behind the run,
// so no piece reads past the literal array (which may lie at the very end of the input).
void copy_literals(uint8_t* dst, const uint8_t* lit, int64_t run, int64_t lit_left) {
  if (lit_left - run < 8) {
    std::memcpy(dst, lit, static_cast<size_t>(run));
    return;
  }
  for (int64_t i = 0; i < run; i += 8) pt_store_le64(dst + i, pt_load_le64(lit + i));
}

// Literals of a "sub" chunk are deltas against the byte one last offset back.
void add_literals(uint8_t* dst, const uint8_t* lit, int64_t run, int64_t last) {
  int64_t i = 0;
  for (; i + 8 <= run; i += 8) pt_store_le64(dst + i, add_bytes(pt_load_le64(lit + i), pt_load_le64(dst + i - last)));
  for (; i < run; ++i) dst[i] = static_cast<uint8_t>(lit[i] + dst[i - last]);
}

template <bool kSubLiterals>
bool parse(const slz_chunk_record& rec, uint8_t* dst, uint8_t* chunk_start, uint8_t* chunk_end,
           const uint8_t* window_start) {
  if (chunk_end - chunk_start < kSlzLiteralRunMargin) return false;
  const uint8_t* lit = rec.literals;
  const uint8_t* const lit_end = lit + rec.literal_count;
  const int32_t* off = rec.offsets;
  const int32_t* const off_end = off + rec.offset_count;
  const uint32_t* exc = rec.excesses;
  const uint32_t* const exc_end = exc + rec.excess_count;
  const uint8_t* const run_limit = chunk_end - kSlzLiteralRunMargin;
  const uint8_t* const long_match_limit = chunk_end - kSlzMatchEndMargin;

  int64_t recent0 = kSlzInitialOffset, recent1 = kSlzInitialOffset, recent2 = kSlzInitialOffset;
  int64_t last = kSlzInitialOffset;

  for (const uint8_t *pk = rec.packets, *pk_end = pk + rec.packet_count; pk != pk_end; ++pk) {
    const unsigned packet = *pk;

    int64_t run = slz_packet_run(packet);
    if (run == kSlzRunEscape) {
      if (exc == exc_end) return false;
      run = *exc++;
    }
    if (run > run_limit - dst || run > lit_end - lit) return false;
    if (run != 0) {
      if constexpr (kSubLiterals) {
        if (last > dst - window_start) return false;
        add_literals(dst, lit, run, last);
      } else {
        copy_literals(dst, lit, run, lit_end - lit);
      }
      dst += run;
      lit += run;
    }

    int64_t offset;
    switch (slz_packet_choice(packet)) {
      case 0:
        offset = recent0;
        break;
      case 1:
        offset = recent1;
        recent1 = recent0;
        recent0 = offset;
        break;
      case 2:
        offset = recent2;
        recent2 = recent1;
        recent1 = recent0;
        recent0 = offset;
        break;
      default:
        if (off == off_end) return false;
        offset = -static_cast<int64_t>(*off++);
        recent2 = recent1;
        recent1 = recent0;
        recent0 = offset;
        break;
    }
    // Offsets below 8 never come from phase 1; the check keeps a record from elsewhere honest.
    if (offset < kSlzMinOffset || offset > dst - window_start) return false;

    const int code = slz_packet_length_code(packet);
    int64_t len;
    if (code != kSlzLengthEscape) {
      len = code + kSlzShortMatchBias;
    } else {
      if (exc == exc_end) return false;
      len = static_cast<int64_t>(*exc++) + kSlzLongMatchBias;
      if (len > long_match_limit - dst) return false;
    }
    copy_match(dst, offset, len);
    dst += len;
    if constexpr (kSubLiterals) last = offset;
  }

  if (off != off_end || exc != exc_end) return false;
  const int64_t remaining = chunk_end - dst;
  if (remaining == 0) return true;
  if (lit_end - lit != remaining) return false;
  if constexpr (kSubLiterals) {
    if (last > dst - window_start) return false;
    add_literals(dst, lit, remaining, last);
  } else {
    std::memcpy(dst, lit, static_cast<size_t>(remaining));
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
