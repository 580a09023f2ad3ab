// RLE arrays: runs of three or more equal bytes become commands read from the payload's end;
// everything else is copied as literals from its start, which may themselves be Huffman-coded.
#include "compress/slz_rle_encode.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "compress/slz_arrays_huff_encode.h"

namespace {

constexpr int64_t kScanMargin = 18;       // the scan reads 16 positions and the 2 bytes after them
constexpr int64_t kRunSlack = 18;         // room kept beyond the pending literals of a run
constexpr int64_t kTailSlack = 16;        // room kept beyond the tail literals
constexpr int64_t kShortFormMax = 30;
constexpr int64_t kNibbleMax = 15;
constexpr int64_t kLiteralBlock = 64;
constexpr int64_t kRunBlock = 128;
constexpr int64_t kMaxBlocksPerCommand = 1792;
constexpr int64_t kMinCodedLiterals = 32;
// The decoder unpacks coded literals and the commands into a scratch of this size.
constexpr int64_t kCodedLiteralsMaxBytes = 0xC000;

// First position in [pos, pos + 16) where three equal bytes start, or -1.
int64_t find_triple16(const uint8_t* src, int64_t pos) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + pos));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + pos + 1));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + pos + 2));
  const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)));
  return mask ? pos + __builtin_ctz(static_cast<unsigned>(mask)) : -1;
#else
  for (int64_t i = pos; i < pos + 16; ++i)
    if (src[i] == src[i + 1] && src[i + 1] == src[i + 2]) return i;
  return -1;
#endif
}

// End of the run of src[start] that starts at `start` and is known to hold 3 bytes.
int64_t run_end(const uint8_t* src, int64_t start, int64_t len) {
  const uint8_t b = src[start];
  const uint64_t word = b * 0x0101010101010101ull;
  int64_t end = start + 3;
  while (end + 8 <= len) {
    const uint64_t diff = pt_load_le64(src + end) ^ word;
    if (diff != 0) return end + (__builtin_ctzll(diff) >> 3);
    end += 8;
  }
  while (end < len && src[end] == b) ++end;
  return end;
}

// The command area grows downward from the end of the room; the decoder reads it from there.
class Writer {
 public:
  Writer(uint8_t* out, uint8_t* out_end) : lit_(out + 1), cmd_(out_end) {}

  int64_t room() const { return cmd_ - lit_; }
  uint8_t* literals_end() const { return lit_; }
  uint8_t* commands() const { return cmd_; }

  void literal(uint8_t b) { *lit_++ = b; }
  void literals(const uint8_t* p, int64_t n) {
    std::memcpy(lit_, p, static_cast<size_t>(n));
    lit_ += n;
  }
  void cmd(int64_t c) { *--cmd_ = static_cast<uint8_t>(c); }
  void cmd2(int64_t first, int64_t second) {
    cmd(first);
    cmd(second);
  }

  // The forms of one command byte (copy up to 15 literals, then up to 15 run bytes).
  void short_commands(int64_t d, int64_t r) {
    if (d > kNibbleMax) {
      cmd(0);
      cmd((r << 4) | (30 - d));
    } else if (r <= kNibbleMax) {
      cmd((r << 4) | (15 - d));
    } else {
      cmd(((r >> 1) << 4) | (15 - d));
      cmd(((r - (r >> 1)) << 4) | 15);
    }
  }

  // 2-byte commands that copy blocks of 64 literals while d is 64 or more; false when out of room.
  bool literal_blocks(int64_t& d) {
    while (d >= kLiteralBlock) {
      if (room() < 4) return false;
      const int64_t c = std::min(d >> 6, kMaxBlocksPerCommand);
      cmd2(((c - 1) >> 8) + 2, (c - 1) & 0xFF);
      d -= kLiteralBlock * c;
    }
    return true;
  }

  // The 2-byte command that copies d (below 64) literals, then writes m (below 128) run bytes.
  void mixed_command(int64_t d, int64_t m) {
    const int64_t v = (m << 6) | d;
    cmd2((v >> 8) + 16, v & 0xFF);
  }

 private:
  uint8_t* lit_;
  uint8_t* cmd_;
};

bool fits_short_forms(int64_t d, int64_t r) {
  return d <= kShortFormMax && r <= kShortFormMax && !(d > kNibbleMax && r > kNibbleMax);
}

// The commands for d literals (already copied) followed by a run of r bytes.
bool write_run(Writer& w, int64_t d, int64_t r) {
  if (fits_short_forms(d, r)) {
    w.short_commands(d, r);
    return true;
  }
  if (d >= 64 && d <= 78) {
    w.cmd(0);
    d -= 15;
  }
  if (!w.literal_blocks(d)) return false;
  const int64_t m = r & 0x7F;
  if (m >= 3 && fits_short_forms(d, m))
    w.short_commands(d, m);
  else if (m != 0 || d != 0)
    w.mixed_command(d, m);
  while (r >= kRunBlock) {
    if (w.room() < 2) return false;
    const int64_t c = std::min(r >> 7, kMaxBlocksPerCommand);
    w.cmd2(((c - 1) >> 8) + 9, (c - 1) & 0xFF);
    r -= kRunBlock * c;
  }
  return true;
}

bool write_tail(Writer& w, const uint8_t* src, int64_t t) {
  if (w.room() < t + kTailSlack) return false;
  w.literals(src, t);
  if (t >= 64 && t <= 78) {
    w.cmd(0);
    t -= 15;
  } else if (!w.literal_blocks(t)) {
    return false;
  }
  if (t != 0) w.mixed_command(t, 0);
  return true;
}

// Codes the literals as one array when that beats storing them; answers the coded array's
// bytes (with the compact header where it fits) in `coded` and its cost, or 0.
int64_t code_literals(uint8_t* coded, const uint8_t* literals, int64_t n, float lambda,
                      const slz_decode_cost_model* model, float* coded_cost, ptArenaAllocator* arena,
                      uint32_t entropy_flags) {
  ptHistogram histogram;
  slz_histogram(literals, n, histogram.count, 256, false);
  const float raw_cost = static_cast<float>(n + 1);
  if (ptHistogram_MaxCount(histogram.count) == n) {
    const float c = lambda * model->time_raw(n) + static_cast<float>(kSlzCodedHeaderBytes + 1);
    if (!(c < raw_cost)) return 0;
    slz_store_coded_header(coded, SLZ_ARRAY_RLE, n, 1);
    coded[kSlzCodedHeaderBytes] = literals[0];
    *coded_cost = c;
    return slz_compact_array_header(coded, kSlzCodedHeaderBytes + 1, coded_cost);
  }
  float c = raw_cost;
  int type = 0;
  const int64_t r = slz_encode_huff(coded + kSlzCodedHeaderBytes, coded + kSlzCodedHeaderBytes + n, literals, n,
                                    histogram, lambda, model, &c, kSlzNoTimeLimit, &type, entropy_flags, arena);
  if (r < 0 || r > n - 1) return 0;
  slz_store_coded_header(coded, type, n, r);
  *coded_cost = c;
  return slz_compact_array_header(coded, kSlzCodedHeaderBytes + r, coded_cost);
}

}  // namespace

int64_t slz_encode_rle(uint8_t* out, uint8_t* out_end, const uint8_t* src, int64_t len, float lambda,
                       const slz_decode_cost_model* model, float* cost, ptArenaAllocator* arena,
                       uint32_t entropy_flags) {
  const int64_t give_up = len + 1;
  if (len < 1 || out_end - out < 5) return give_up;
  out[0] = 0;  // literals stored as they are
  Writer w(out, out_end);
  uint8_t run_byte = 0;
  int64_t literals_start = 0;  // first input byte not yet covered by a command
  int64_t pos = 0;
  const int64_t scan_end = len >= kScanMargin ? len - kScanMargin : 0;
  while (pos < scan_end) {
    const int64_t found = find_triple16(src, pos);
    if (found < 0) {
      pos += 16;
      continue;
    }
    const int64_t end = run_end(src, found, len);
    const int64_t r = end - found;
    const int64_t d = found - literals_start;
    if (w.room() < d + kRunSlack) return give_up;
    pos = end;
    if (src[found] != run_byte) {
      // A shorter run of a new byte is cheaper as literals.
      if (r < kSlzRleNewByteMinRun) continue;
      w.cmd(1);
      w.literal(src[found]);
      run_byte = src[found];
    }
    w.literals(src + literals_start, d);
    if (!write_run(w, d, r)) return give_up;
    literals_start = end;
  }
  if (const int64_t t = len - literals_start; t > 0 && !write_tail(w, src + literals_start, t)) return give_up;

  const int64_t num_literals = w.literals_end() - (out + 1);
  const int64_t num_commands = out_end - w.commands();
  float part = static_cast<float>(num_commands + num_literals + 1);
  int64_t payload = 0;
  const bool try_coding = (entropy_flags & SLZ_ENTROPY_RLE_CODED_LITERALS) && num_literals >= kMinCodedLiterals &&
                          num_commands + num_literals <= kCodedLiteralsMaxBytes;
  if (try_coding) {
    ptScopeArenaAlloc block(arena, num_literals + kSlzCodedHeaderBytes);
    uint8_t* const coded_block = static_cast<uint8_t*>(block.get());
    float coded_cost = kSlzCostUnavailable;
    const int64_t coded =
        code_literals(coded_block, out + 1, num_literals, lambda, model, &coded_cost, arena, entropy_flags);
    if (coded > 0) {
      // The coded array is shorter than the literals it replaces, so it ends before the commands.
      std::memcpy(out, coded_block, static_cast<size_t>(coded));
      std::memmove(out + coded, w.commands(), static_cast<size_t>(num_commands));
      part = static_cast<float>(num_commands) + coded_cost;
      payload = coded + num_commands;
    }
  }
  if (payload == 0) {
    std::memmove(w.literals_end(), w.commands(), static_cast<size_t>(num_commands));
    payload = 1 + num_literals + num_commands;
  }
  const float total = part + lambda * model->time_rle(len) + static_cast<float>(kSlzCodedHeaderBytes);
  if (!(total < *cost)) return give_up;
  *cost = total;
  return payload;
}
