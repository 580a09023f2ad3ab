// The two-ended bit readers of the offset and excess region.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/slz_bitreader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bit i of the stream read from the region's start (backward false) or from its end, most
// significant bit of each byte first; 0 past the region.
int stream_bit(const Bytes& region, bool backward, int64_t i) {
  const int64_t byte = i / 8;
  if (byte >= static_cast<int64_t>(region.size())) return 0;
  const uint8_t b = backward ? region[region.size() - 1 - byte] : region[byte];
  return (b >> (7 - i % 8)) & 1;
}

template <typename Reader>
void expect_reads_match(Reader& reader, const Bytes& region, bool backward, size_t len) {
  // Widths that put the refills at every byte phase, near the end and past it.
  const int widths[] = {1, 7, 13, 57, 3, 0, 25, 8, 31, 2, 57, 11};
  int64_t pos = 0;
  for (int step = 0; pos < static_cast<int64_t>(len) * 8 + 128; ++step) {
    const int n = widths[step % std::size(widths)];
    uint64_t expect = 0;
    for (int k = 0; k < n; ++k) expect = (expect << 1) | static_cast<uint64_t>(stream_bit(region, backward, pos + k));
    ASSERT_EQ(reader.read(n), expect) << "length " << len << (backward ? " backward" : " forward") << " at bit " << pos;
    pos += n;
    ASSERT_EQ(reader.bytes_used(), (pos + 7) / 8) << "length " << len << " at bit " << pos;
  }
}

TEST(TwoEndedReaders, EachDirectionReadsItsBitsThenZerosWithinTheRegion) {
  for (size_t len = 0; len <= 40; ++len) {
    Bytes region(len);  // exact size: a load outside it shows under the sanitizers
    for (size_t i = 0; i < len; ++i) region[i] = static_cast<uint8_t>(i * 151 + 89);
    slz_msb_reader_pair pair(region.data(), static_cast<int64_t>(len));
    expect_reads_match(pair.forward, region, false, len);
    expect_reads_match(pair.backward, region, true, len);
  }
}

TEST(TwoEndedReaders, LeadingZerosCountFromTheNextBitAndAreAllPastTheEnd) {
  const Bytes region = {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x08};
  slz_msb_reader_pair pair(region.data(), static_cast<int64_t>(region.size()));
  EXPECT_EQ(pair.forward.leading_zeros(), 11);
  EXPECT_EQ(pair.backward.leading_zeros(), 4);
  pair.forward.read(8);
  EXPECT_EQ(pair.forward.leading_zeros(), 3);
  for (int i = 0; i < 2; ++i) pair.backward.read(45);
  EXPECT_EQ(pair.backward.leading_zeros(), 64);
  EXPECT_TRUE(pair.crossed());
}

}  // namespace
