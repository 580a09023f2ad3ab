/*
 * BitWriter appends bits MSB first. The offset and excess helpers turn values into code bytes,
 * extra bits and large values. counted_region spreads these over a forward and a backward writer,
 * and join_region lays the two end to end.
 */
#include "lz_bit_region.hpp"

#include <cstdlib>

namespace tarvo::test {
namespace {

// z zeros, then the number in its own bit length of at least min_bits: the count code (min 1)
// and the large excess code (min 7).
void put_gamma_like(BitWriter& w, uint64_t number, int min_bits) {
  // len is number's bit length. A count of 2 gives number 3, len 2 and one zero, so 011;
  // put_large(0) gives 64, len 7 and no zeros.
  const int len = 64 - __builtin_clzll(number);
  w.put(0, len - min_bits);
  w.put(number, len);
}

}  // namespace

void BitWriter::put(uint64_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
    ++used_;
  }
}

void put_count_code(BitWriter& w, uint64_t count) { put_gamma_like(w, count + 1, 1); }

void put_large(BitWriter& w, uint64_t value) { put_gamma_like(w, value + 64, 7); }

Bytes join_region(const BitWriter& forward, const BitWriter& backward) {
  Bytes region = forward.bytes();
  const Bytes& b = backward.bytes();
  region.insert(region.end(), b.rbegin(), b.rend());
  return region;
}

OffsetCode mode0_code(uint32_t offset) {
  const uint32_t t = offset + 248;
  const uint32_t u = t >> 4;
  const int n = 31 - __builtin_clz(u);
  // Offset 100 gives t 348, u 21 and n 4, so the code is 0x0C (high nibble 0, low 12) with 4 extra
  // bits holding 5.
  if (n - 4 <= 14) return {static_cast<uint8_t>(((n - 4) << 4) | (t & 15)), n, u - (1u << n)};
  // The far codes, from 2^23 - 248 on.
  const uint32_t far = offset - 0x7EFF00;
  const int m = 31 - __builtin_clz(far);
  return {static_cast<uint8_t>(224 + m), m, far - (1u << m)};
}

OffsetCode mode1_code(uint32_t value) {
  const uint32_t t = value + 8;
  const int n = 31 - __builtin_clz(t) - 3;
  // Value 20 gives t 28 and n 1, so the code is 14 (n above the 3 bits under t's leading one) with
  // one extra bit of 0.
  return {static_cast<uint8_t>((n << 3) | ((t >> n) - 8)), n, t & ((1u << n) - 1)};
}

void put_excess(uint32_t value, Bytes& excess_bytes, std::vector<uint32_t>& large) {
  if (value < 3) std::abort();
  if (value - 3 < 255) {
    excess_bytes.push_back(static_cast<uint8_t>(value - 3));
  } else {
    excess_bytes.push_back(255);
    large.push_back(value - 258);
  }
}

Bytes counted_region(const std::vector<OffsetCode>& offsets, const std::vector<uint32_t>& large) {
  BitWriter forward, backward;
  // The count code leads the backward stream, so it is read first from the region's end; the large
  // values' alternation restarts with the forward writer.
  put_count_code(backward, large.size());
  for (size_t i = 0; i < offsets.size(); ++i)
    ((i & 1) == 0 ? forward : backward).put(offsets[i].extra, offsets[i].bits);
  for (size_t i = 0; i < large.size(); ++i) put_large((i & 1) == 0 ? forward : backward, large[i]);
  return join_region(forward, backward);
}

}  // namespace tarvo::test
