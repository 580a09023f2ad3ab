// Array headers and raw arrays: every header form, the limits of each, and what a raw array hands
// back with and without copying.
#include "slz_arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

struct header_case {
  const char* name;
  bytes input;
  intptr_t capacity;
  intptr_t total;    // answer of slz_read_array_header, -1 for refused
  intptr_t raw_len;  // decoded length when accepted
};

const header_case header_cases[] = {
    {"empty raw at buffer end", {0x00, 0x00, 0x00}, 100, 3, 0},
    {"nonzero raw in three bytes", {0x00, 0x00, 0x01}, 100, -1, 0},
    {"two bytes below 0x80", {0x05, 0x00}, 100, -1, 0},
    {"one byte", {0x80}, 100, -1, 0},
    {"raw with its bytes", {0x00, 0x00, 0x02, 0xAA, 0xBB}, 100, 5, 2},
    {"raw longer than input", {0x00, 0x00, 0x03, 0xAA, 0xBB}, 100, -1, 0},
    {"raw above capacity", {0x00, 0x00, 0x02, 0xAA, 0xBB}, 1, -1, 0},
    {"raw at the 0x40000 limit", {0x04, 0x00, 0x00, 0x00}, 1 << 20, -1, 0},
    {"compact raw empty", {0x80, 0x00}, 100, 2, 0},
    {"compact raw one byte", {0x80, 0x01, 0x7E}, 100, 3, 1},
    {"compact raw cut short", {0x80, 0x02, 0x7E}, 100, -1, 0},
    {"coded 5-byte compLen equals rawLen", {0x20, 0x00, 0x00, 0x00, 0x01, 0x00}, 100, -1, 0},
    {"coded 5-byte", {0x20, 0x00, 0x04, 0x00, 0x01, 0x00}, 100, 6, 2},
    {"coded 5-byte payload past end", {0x20, 0x00, 0x04, 0x00, 0x02, 0x00}, 100, -1, 0},
    {"coded 5-byte above capacity", {0x20, 0x00, 0x04, 0x00, 0x01, 0x00}, 1, -1, 0},
    {"coded 5-byte cut to four", {0x20, 0x00, 0x04, 0x00}, 100, -1, 0},
    {"compact coded", {0xA0, 0x04, 0x01, 0x00}, 100, 4, 3},
    {"compact coded cut to three", {0xA0, 0x04, 0x00}, 100, -1, 0},
    {"type 6", {0x60, 0x00, 0x04, 0x00, 0x01, 0x00}, 100, -1, 0},
    {"type 7", {0x70, 0x00, 0x04, 0x00, 0x01, 0x00}, 100, -1, 0},
    {"compact type 6", {0xE0, 0x04, 0x01, 0x00}, 100, -1, 0},
    {"compact type 7", {0xF0, 0x04, 0x01, 0x00}, 100, -1, 0},
};

TEST(ArrayHeader, EveryFormMeasuresOrRefuses) {
  for (const header_case& c : header_cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that a read past the header's bytes shows up under the sanitizers.
    bytes in = c.input;
    intptr_t raw_len = -7;
    intptr_t total = slz_read_array_header(in.data(), in.data() + in.size(), &raw_len, c.capacity);
    EXPECT_EQ(total, c.total);
    if (c.total >= 0) {
      EXPECT_EQ(raw_len, c.raw_len);
    }
  }
}

TEST(ArrayHeader, CompactRawHoldsUpTo4095Bytes) {
  bytes in(2 + 4095, 0x11);
  in[0] = 0x8F;
  in[1] = 0xFF;
  intptr_t raw_len = 0;
  EXPECT_EQ(slz_read_array_header(in.data(), in.data() + in.size(), &raw_len, 4095), 2 + 4095);
  EXPECT_EQ(raw_len, 4095);
}

TEST(RawArray, InPlaceWithoutCopyAndCopiedWithIt) {
  const bytes in = {0x00, 0x00, 0x03, 1, 2, 3, 0xEE};
  uint8_t out[3] = {};
  uint8_t* to = out;
  intptr_t len = 0;
  EXPECT_EQ(slz_decode_array(&to, in.data(), in.data() + in.size(), &len, 16, false, nullptr, nullptr), 6);
  EXPECT_EQ(to, in.data() + 3);
  EXPECT_EQ(len, 3);

  to = out;
  EXPECT_EQ(slz_decode_array(&to, in.data(), in.data() + in.size(), &len, 16, true, nullptr, nullptr), 6);
  EXPECT_EQ(to, out);
  EXPECT_EQ(bytes(out, out + 3), (bytes{1, 2, 3}));
}

TEST(RawArray, EmptyHeaderAtBufferEndGivesNull) {
  const bytes in = {0x00, 0x00, 0x00};
  uint8_t out[1];
  uint8_t* to = out;
  intptr_t len = -1;
  EXPECT_EQ(slz_decode_array(&to, in.data(), in.data() + in.size(), &len, 16, true, nullptr, nullptr), 3);
  EXPECT_EQ(to, nullptr);
  EXPECT_EQ(len, 0);
}

}  // namespace
