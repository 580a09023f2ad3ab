// The bit region at the end of an LZ chunk, written for tests: offsets' extra bits and large excess
// values in two MSB-first streams over one region, one from its start and one from its end, as
// the Granite and Basalt chunk writers lay them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo::test {

using Bytes = std::vector<uint8_t>;

// MSB-first bits; the backward stream is the same bytes laid out from the region's end.
class BitWriter {
 public:
  void put(uint64_t value, int bits);
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t used_ = 0;
};

// The count of large excess values, when no excess flag byte gives the large stream's length.
void put_count_code(BitWriter& w, uint64_t count);
void put_large(BitWriter& w, uint64_t value);
// The forward bytes, then the backward ones from the region's end.
Bytes join_region(const BitWriter& forward, const BitWriter& backward);

struct OffsetCode {
  uint8_t code;
  int bits;
  uint64_t extra;
};
// Mode 0 (offsets below 2^30) and the scaled codes of modes 1 and above (the value before scaling).
OffsetCode mode0_code(uint32_t offset);
OffsetCode mode1_code(uint32_t value);

// Excess values as a chunk stores them: one byte each, 255 escaping to a large value.
void put_excess(uint32_t value, Bytes& excess_bytes, std::vector<uint32_t>& large);

// The region of a chunk without an excess flag byte: the count code, the offsets' extra bits
// alternating from the forward stream, then the large values alternating from the forward stream.
Bytes counted_region(const std::vector<OffsetCode>& offsets, const std::vector<uint32_t>& large);

}  // namespace tarvo::test
