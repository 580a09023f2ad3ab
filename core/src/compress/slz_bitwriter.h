// The encoder's bit writer for header fields, code lengths and the bit region of a chunk: fields
// most significant bit first, bytes stored upward from the start or downward from the end. A byte
// that would pass `limit` is dropped and marks the writer overflowed; a writer whose room its
// caller guarantees has no limit.
#pragma once

#include <cstdint>

struct slz_msb_writer {
  uint8_t* pos;
  uint8_t* limit = nullptr;  // forward: one past the last byte; backward: the lowest byte
  bool backward = false;
  uint64_t bits = 0;  // pending bits in the low `count` bits
  int count = 0;
  bool overflow = false;

  // The low `nbits` bits of value (any number of them; beyond 32 they are zeros).
  void put(uint32_t value, int nbits) {
    if (nbits > 32) {
      put_zeros(nbits - 32);
      nbits = 32;
    }
    if (nbits == 0) return;
    bits = (bits << nbits) | (nbits == 32 ? value : value & ((1u << nbits) - 1));
    count += nbits;
    while (count >= 8) {
      count -= 8;
      const uint8_t byte = static_cast<uint8_t>(bits >> count);
      if (pos == limit) {
        overflow = true;
      } else if (backward) {
        *--pos = byte;
      } else {
        *pos++ = byte;
      }
    }
  }
  void put_zeros(int nbits) {
    for (; nbits > 32; nbits -= 32) put(0, 32);
    put(0, nbits);
  }
  // Pads the last byte with 0 bits.
  void finish() {
    if (count > 0) put(0, 8 - count);
  }
};
