// The offset codes of an LZ chunk: each new offset is a one-byte code in the offset-code array and
// extra bits in the chunk's bit region. Mode 0 (no offset mode byte) is the only form the encoder
// writes; the decoder reads the scaled codes of modes 1 to 128 as well.
#pragma once

#include <cstdint>

#include "common/ptbits.h"

// Mode 0. Codes below 240 cover the distances below 2^23 - 248 in 16 classes of 16 codes: the
// class sets the extra-bit count, the code's low nibble the distance's low nibble. Codes 240 to
// 253 cover the far distances with 16 to 29 extra bits; 254 and 255 stand for nothing.
constexpr uint32_t kSlzFarOffsetCode = 240;
constexpr uint32_t kSlzFirstInvalidOffsetCode = 254;
constexpr uint32_t kSlzNearOffsetBias = 248;
constexpr uint32_t kSlzFarOffsetBase = 0x7EFF00;
constexpr uint32_t kSlzFirstFarDistance = (1u << 23) - kSlzNearOffsetBias;

constexpr int slz_offset_extra_bits(uint32_t code) {
  return code < kSlzFarOffsetCode ? static_cast<int>(code >> 4) + 4 : static_cast<int>(code) - 224;
}

// The distance of a valid code (below 254) with its n = slz_offset_extra_bits(code) extra bits.
constexpr int64_t slz_offset_from_code(uint32_t code, int n, uint64_t extra) {
  if (code < kSlzFarOffsetCode) return (((int64_t{1} << n) + static_cast<int64_t>(extra)) << 4) + (code & 15) - 248;
  return (int64_t{1} << n) + static_cast<int64_t>(extra) + kSlzFarOffsetBase;
}

// The code and extra bits of a distance of at least 8.
constexpr uint8_t slz_offset_code(uint32_t distance) {
  if (distance < kSlzFirstFarDistance) {
    const uint32_t x = distance + kSlzNearOffsetBias;
    return static_cast<uint8_t>(((pt_floor_log2(x) - 8) << 4) | (x & 15));
  }
  return static_cast<uint8_t>(224 + pt_floor_log2(distance - kSlzFarOffsetBase));
}
constexpr uint32_t slz_offset_extra(uint8_t code, uint32_t distance) {
  const int n = slz_offset_extra_bits(code);
  if (code < kSlzFarOffsetCode) return ((distance + kSlzNearOffsetBias) >> 4) - (1u << n);
  return distance - kSlzFarOffsetBase - (1u << n);
}

// Modes 1 to 128: codes below 216 in 27 classes of 8; the distance before scaling by the mode.
constexpr uint32_t kSlzFirstInvalidScaledCode = 216;
constexpr int slz_scaled_offset_extra_bits(uint32_t code) { return static_cast<int>(code >> 3); }
constexpr int64_t slz_scaled_offset_from_code(uint32_t code, int n, uint64_t extra) {
  return ((int64_t{8} + (code & 7)) << n) + static_cast<int64_t>(extra) - 8;
}
