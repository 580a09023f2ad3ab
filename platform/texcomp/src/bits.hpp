// Little-endian bit access to one 128-bit block: bit 0 is the lowest bit of byte 0.
#pragma once

#include <cstdint>

namespace tarvo::texcomp {

class BlockBitReader {
 public:
  explicit BlockBitReader(const uint8_t* block) : block_(block) {}

  int read(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i, ++position_) {
      value |= ((block_[position_ >> 3] >> (position_ & 7)) & 1) << i;
    }
    return value;
  }

 private:
  const uint8_t* block_;
  int position_ = 0;
};

class BlockBitWriter {
 public:
  explicit BlockBitWriter(uint8_t* block) : block_(block) {
    for (int i = 0; i < 16; ++i) block_[i] = 0;
  }

  // The low `count` bits of value, count at most 32.
  void write(uint32_t value, int count) {
    uint64_t bits = (uint64_t{value} & ((uint64_t{1} << count) - 1)) << (position_ & 7);
    for (int byte = position_ >> 3; bits != 0; ++byte, bits >>= 8) block_[byte] |= static_cast<uint8_t>(bits);
    position_ += count;
  }

 private:
  uint8_t* block_;
  int position_ = 0;
};

}  // namespace tarvo::texcomp
