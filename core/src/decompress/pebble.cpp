#include "decompress/pebble.h"

#include <cstring>

#include "common/pith_runtime.h"
#include "common/ptbits.h"

namespace {

// Every token's header fields (token, length values, offset) take at most this many bytes
// beyond what the bounds tests cover, so they are read without tests while this much input is left.
constexpr int64_t kTailMargin = 62;
constexpr int64_t kTailBuffer = 112;

// The compressed input. Its last kTailMargin bytes are served from a zero-filled private
// copy, so the untested header reads of a corrupt stream see zeros, never the caller's memory.
class PebbleInput {
 public:
  PebbleInput(const uint8_t* p, const uint8_t* end) : p_(p), end_(end), start_(p) {}

  // Before a token: false once the input is used up.
  bool ensure_tail() {
    if (end_ - p_ >= kTailMargin) return true;
    if (p_ >= end_) return false;
    const int64_t left = end_ - p_;
    consumed_before_ += p_ - start_;
    std::memmove(tail_, p_, static_cast<size_t>(left));
    std::memset(tail_ + left, 0, static_cast<size_t>(kTailBuffer - left));
    p_ = start_ = tail_;
    end_ = tail_ + left;
    return true;
  }

  uint8_t byte() { return *p_++; }
  uint32_t le16() {
    const uint32_t v = pt_load_le16(p_);
    p_ += 2;
    return v;
  }
  // One byte below 0xC0, otherwise two bytes: 0 to 16,383.
  uint32_t length_value() {
    const uint32_t c = byte();
    if (c < 0xC0) return c;
    return ((c - 0xC0) << 8) | byte();
  }
  // Signed: a length value read from the zero tail may have moved the cursor past the end.
  int64_t left() const { return end_ - p_; }
  void copy_to(uint8_t* out, int64_t n) {
    std::memcpy(out, p_, static_cast<size_t>(n));
    p_ += n;
  }
  int64_t consumed() const { return consumed_before_ + (p_ - start_); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  const uint8_t* start_;
  int64_t consumed_before_ = 0;
  uint8_t tail_[kTailBuffer];
};

// Byte order matters when the distance is below the length: the copy repeats the last d bytes.
void copy_match(uint8_t* out, int64_t distance, int64_t length) {
  const uint8_t* from = out - distance;
  if (distance >= length) {
    std::memcpy(out, from, static_cast<size_t>(length));
    return;
  }
  for (int64_t i = 0; i < length; ++i) out[i] = from[i];
}

}  // namespace

int64_t Pebble_decode_quantum(uint8_t* out, uint8_t* out_end, const uint8_t* comp, const uint8_t* comp_end,
                              bool sliding_window, const uint8_t* window_start) {
  if (sliding_window) {
    PITH_ERROR("PITH ERROR : Pebble sliding window decode not supported\n");
    return -1;
  }
  PebbleInput in(comp, comp_end);
  while (out < out_end) {
    if (!in.ensure_tail()) {
      PITH_ERROR("PITH ERROR : LZ corruption : Pebble comp over-read\n");
      return -1;
    }
    const uint32_t token = in.byte();
    const int64_t out_left = out_end - out;
    int64_t literals = token & 0xF;
    if (literals == 15) {
      literals = 15 + in.length_value();
    } else if (literals > 8 && literals > out_left) {
      // Runs of 9 to 14 may end the quantum early: a short last quantum ends with one.
      literals = out_left;
    }
    if (literals > out_left || literals > in.left()) {
      PITH_ERROR("PITH ERROR : LZ corruption : Pebble decomp past end\n");
      return -1;
    }
    in.copy_to(out, literals);
    out += literals;
    if (out == out_end) break;
    // A long run may have used up the margin the match fields below rely on.
    if ((token & 0xF) == 15 && !in.ensure_tail()) {
      PITH_ERROR("PITH ERROR : LZ corruption : Pebble comp over-read\n");
      return -1;
    }

    const uint32_t match_code = token >> 4;
    int64_t distance;
    int64_t length;
    if (match_code < 15) {
      distance = in.le16();
      length = match_code + 4;
    } else {
      const uint32_t e = in.byte();
      if (e >= 0x80) {
        distance = e & 7;
        const uint32_t k = (e >> 3) & 0xF;
        length = k < 15 ? k + 4 : 19 + in.length_value();
      } else {
        distance = in.le16();
        length = e < 0x7F ? 19 + e : 146 + in.length_value();
      }
    }
    // Distance 0 would copy bytes not yet written: whatever the caller's buffer held.
    if (distance == 0 || distance > out - window_start) {
      PITH_ERROR("PITH ERROR : LZ corruption : Pebble offset out of bounds\n");
      return -1;
    }
    if (length >= out_end - out) {
      PITH_ERROR("PITH ERROR : LZ corruption : Pebble match past end\n");
      return -1;
    }
    copy_match(out, distance, length);
    out += length;
  }
  return in.consumed();
}
