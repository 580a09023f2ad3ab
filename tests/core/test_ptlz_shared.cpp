// Block headers (current and older forms), quantum headers and the whole-match integer.
#include <gtest/gtest.h>

#include <vector>

#include "common/ptlz_shared.h"
#include "log_capture.hpp"

namespace {

using tarvo::test::LogCapture;

// Every valid pair is read, then written back, and must give the same two bytes, so Read and Write
// stay inverses on the two-byte form. Per the rows, a first byte of 0xCC sets memcpy, 0x0C clears
// reset, and a second byte of 0x86 sets checksum. Second bytes 7, 8 and 9 give decode type 7 with
// sub-types 0, 1 and 2.
TEST(BlockHeader, ReadsTheTwoByteForm) {
  const struct {
    uint8_t b0, b1;
    bool valid;
    int decodeType, subType;
    bool memcpy, reset, checksum;
  } cases[] = {
      {0x8C, 0x06, true, 6, 0, false, true, false},   {0xCC, 0x06, true, 6, 0, true, true, false},
      {0x0C, 0x86, true, 6, 0, false, false, true},   {0x8C, 0x07, true, 7, 0, false, true, false},
      {0x8C, 0x08, true, 7, 1, false, true, false},   {0x8C, 0x09, true, 7, 2, false, true, false},
      {0x8C, 0x0C, true, 12, 0, false, true, false},  {0x9C, 0x06, false, 0, 0, false, false, false},
      {0x8C, 0x0D, false, 0, 0, false, false, false}, {0x8C, 0x7F, false, 0, 0, false, false, false},
  };
  for (const auto& c : cases) {
    const uint8_t bytes[2] = {c.b0, c.b1};
    LZBlockHeader h;
    // The return is the position after the header, or null when the bytes are refused.
    const uint8_t* after = LZBlockHeader_Read(&h, bytes);
    ASSERT_EQ(after != nullptr, c.valid) << std::hex << int(c.b0) << " " << int(c.b1);
    if (!c.valid) continue;
    EXPECT_EQ(after, bytes + 2);
    EXPECT_EQ(h.version, 4);
    EXPECT_EQ(h.decodeType, c.decodeType);
    EXPECT_EQ(h.subType, c.subType);
    EXPECT_EQ(h.memcpy, c.memcpy);
    EXPECT_EQ(h.reset, c.reset);
    EXPECT_EQ(h.checksum, c.checksum);
    uint8_t written[2];
    // The write must consume exactly two bytes and reproduce the input pair.
    EXPECT_EQ(LZBlockHeader_Write(h, written), written + 2);
    EXPECT_EQ(written[0], c.b0);
    EXPECT_EQ(written[1], c.b1);
  }
}

// The second byte 0xEE is never part of these headers: the reader must stop after one byte and
// ignore it. The << binds tighter than |, so e.g. 0x02 | (12 + 28 + 3) << 2 is 0x02 | (43 << 2) =
// 0xAE.
TEST(BlockHeader, ReadsTheOlderOneByteForms) {
  const struct {
    uint8_t b0;
    bool valid;
    int version, decodeType, subType;
    bool memcpy, reset, checksum;
  } cases[] = {
      // version 0: selector bits 2-3, sub-type 4-5, reset 6, checksum 7
      {0x00, true, 0, 7, 0, true, false, false},
      {0x34 | 0x40, true, 0, 7, 3, false, true, false},
      {0x08 | 0x80, true, 0, 0, 0, false, false, true},
      // version 1: selector bits 2-4, memcpy 5
      {0x01 | (4 << 2), true, 1, 0, 0, false, false, false},
      {0x01 | (5 << 2) | 0x20, true, 1, 1, 0, true, false, false},
      {0x01 | (2 << 2), true, 1, 7, 2, false, false, false},
      {0x01 | (6 << 2), false, 0, 0, 0, false, false, false},
      // version 2: e below 12 is memcpy + reset with selector e
      {0x02 | (6 << 2), true, 2, 2, 0, true, true, false},
      {0x02 | (12 + (7 << 2) + 3) << 2, true, 2, 3, 0, false, true, true},
      {0x02 | (8 << 2), false, 0, 0, 0, false, false, false},
      // version 3: e below 16 is memcpy, reset when e >= 8
      {0x03 | (9 << 2), true, 3, 1, 0, true, true, false},
      {0x03 | (16 + (5 << 2) + 2) << 2, true, 3, 5, 0, false, false, true},
      {0x03 | (16 + (8 << 2)) << 2, true, 3, 7, 0, false, false, false},
      {0x03 | (16 + (11 << 2)) << 2, false, 0, 0, 0, false, false, false},
  };
  for (const auto& c : cases) {
    const uint8_t bytes[2] = {c.b0, 0xEE};
    LZBlockHeader h;
    const uint8_t* after = LZBlockHeader_Read(&h, bytes);
    ASSERT_EQ(after != nullptr, c.valid) << std::hex << int(c.b0);
    if (!c.valid) continue;
    EXPECT_EQ(after, bytes + 1);
    EXPECT_EQ(h.version, c.version) << std::hex << int(c.b0);
    EXPECT_EQ(h.decodeType, c.decodeType) << std::hex << int(c.b0);
    EXPECT_EQ(h.subType, c.subType) << std::hex << int(c.b0);
    EXPECT_EQ(h.memcpy, c.memcpy) << std::hex << int(c.b0);
    EXPECT_EQ(h.reset, c.reset) << std::hex << int(c.b0);
    EXPECT_EQ(h.checksum, c.checksum) << std::hex << int(c.b0);
  }
}

TEST(BlockHeader, VersionThreeTypeSixIsRefusedWithItsText) {
  LogCapture log;
  // e = 6 falls in version 3's memcpy range, but selector 6 is refused and logged.
  const uint8_t bytes[2] = {static_cast<uint8_t>(0x03 | (6 << 2)), 0};
  LZBlockHeader h;
  EXPECT_EQ(LZBlockHeader_Read(&h, bytes), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : invalid V3 decodetype\n"});
}

// checksum says whether the block carries checksums, and raw_len is the quantum's raw size.
// checksum_or_fill holds the 24-bit checksum, or the fill byte of a fill quantum.
struct QuantumCase {
  std::vector<uint8_t> bytes;
  bool checksum;
  int64_t raw_len;
  int32_t expect_len;  // -1: refused
  int32_t compLen;
  uint32_t checksum_or_fill;
  bool whole_match;
  int64_t match_off;
  uint32_t flag_bits;
};

// 0x0C 0x12 0x33 reads compLen 0x1234, one more than the stored 0x1233, with flagBits 3, while
// first bytes 0x00 or 0x10 give flagBits 0. 07 FF FF is a fill quantum and needs its fill byte. 0B
// FF FF is a stored quantum whose compLen equals raw_len. 03 FF FF starts a whole match, with no
// checksum after it even when checksum is true. Truncated checksums and short inputs give -1.
TEST(QuantumHeader, ReadsTheThreeByteForms) {
  const QuantumCase cases[] = {
      {{0x00, 0x12, 0x33}, false, 0x4000, 3, 0x1234, 0, false, 0, 0},
      {{0x0C, 0x12, 0x33}, false, 0x4000, 3, 0x1234, 0, false, 0, 3},
      {{0x10, 0x12, 0x33}, false, 0x4000, 3, 0x1234, 0, false, 0, 0},
      {{0x0C, 0x12, 0x33, 0xAB, 0xCD, 0xEF}, true, 0x4000, 6, 0x1234, 0xABCDEF, false, 0, 3},
      {{0x0C, 0x12, 0x33, 0xAB, 0xCD}, true, 0x4000, -1, 0, 0, false, 0, 0},
      {{0x07, 0xFF, 0xFF, 0xAB}, true, 0x4000, 4, 0, 0xAB, false, 0, 0},
      {{0x07, 0xFF, 0xFF}, false, 0x4000, -1, 0, 0, false, 0, 0},
      {{0x0B, 0xFF, 0xFF}, false, 0x4000, 3, 0x4000, 0, false, 0, 0},
      {{0x0B, 0xFF, 0xFF, 1, 2, 3}, true, 0x4000, 6, 0x4000, 0x010203, false, 0, 0},
      {{0x03, 0xFF, 0xFF, 0x80, 0x01}, false, 0x4000, 5, 0, 0, true, 2, 0},
      {{0x03, 0xFF, 0xFF, 0x80, 0x01}, true, 0x4000, 5, 0, 0, true, 2, 0},  // no checksum after it
      {{0x03, 0xFF, 0xFF, 0x80, 0x00}, false, 0x4000, -1, 0, 0, false, 0, 0},
      {{0x03, 0xFF, 0xFF, 0x7F, 0xFF, 0x86}, false, 0x4000, 6, 0, 0, true, 0x40000, 0},
      {{0x03, 0xFF, 0xFF, 0x00, 0x00}, false, 0x4000, -1, 0, 0, false, 0, 0},
      {{0x00, 0x12}, false, 0x4000, -1, 0, 0, false, 0, 0},
  };
  for (const QuantumCase& c : cases) {
    LZQuantumHeader qh;
    const int32_t len =
        LZQuantumHeader_Read18(c.bytes.data(), c.bytes.data() + c.bytes.size(), &qh, c.checksum, c.raw_len);
    // -1 is the only refusal value; every valid form returns the number of bytes consumed.
    ASSERT_EQ(len, c.expect_len) << testing::PrintToString(c.bytes);
    if (len < 0) continue;
    EXPECT_EQ(qh.compLen, c.compLen);
    EXPECT_EQ(qh.checksum, c.checksum_or_fill);
    EXPECT_EQ(qh.wholeMatch, c.whole_match);
    EXPECT_EQ(qh.matchOff, c.match_off);
    EXPECT_EQ(qh.flagBits, c.flag_bits);
  }
}

TEST(QuantumHeader, UnusedSpecialValuesAreRefusedWithTheirText) {
  LogCapture log;
  const uint8_t three[3] = {0x0F, 0xFF, 0xFF};
  const uint8_t two[2] = {0xFF, 0xFF};
  LZQuantumHeader qh;
  // 0F FF FF and FF FF are special values with no meaning, and each logs the same text.
  EXPECT_EQ(LZQuantumHeader_Read18(three, three + 3, &qh, false, 0x4000), -1);
  EXPECT_EQ(LZQuantumHeader_Read14(two, two + 2, &qh, false, 0x4000), -1);
  EXPECT_EQ(log.texts(), std::vector<std::string>(2, "PITH ERROR : invalid QH ; unused special value\n"));
}

// 0xD2 0x33 gives the same compLen as 0x12 0x33 but flagBits 3. 7F FF is a fill quantum, BF FF a
// stored one of raw_len 0x100, and 3F FF a whole match at offset 8.
TEST(QuantumHeader, ReadsTheTwoByteForms) {
  const QuantumCase cases[] = {
      {{0x12, 0x33}, false, 0x4000, 2, 0x1234, 0, false, 0, 0},
      {{0xD2, 0x33}, false, 0x4000, 2, 0x1234, 0, false, 0, 3},
      {{0x7F, 0xFF, 0x5A}, false, 0x4000, 3, 0, 0x5A, false, 0, 0},
      {{0xBF, 0xFF}, false, 0x100, 2, 0x100, 0, false, 0, 0},
      {{0x3F, 0xFF, 0x80, 0x07}, false, 0x4000, 4, 0, 0, true, 8, 0},
  };
  for (const QuantumCase& c : cases) {
    LZQuantumHeader qh;
    const int32_t len =
        LZQuantumHeader_Read14(c.bytes.data(), c.bytes.data() + c.bytes.size(), &qh, c.checksum, c.raw_len);
    ASSERT_EQ(len, c.expect_len) << testing::PrintToString(c.bytes);
    EXPECT_EQ(qh.compLen, c.compLen);
    EXPECT_EQ(qh.wholeMatch, c.whole_match);
    EXPECT_EQ(qh.matchOff, c.match_off);
    // flagBits is checked only outside whole matches, and the fill byte only when compLen is 0.
    if (!c.whole_match) {
      EXPECT_EQ(qh.flagBits, c.flag_bits);
      if (c.compLen == 0) {
        EXPECT_EQ(qh.checksum, c.checksum_or_fill);
      }
    }
  }
}

// The flag argument only chooses whether the 3-byte checksum follows. compLen is written one less
// (1 as 00 00, 0x1234 as 12 33) behind a first byte of 0x0C, which the reader gives back as
// flagBits 3.
TEST(QuantumHeader, WriteGivesTheFormsTheReaderExpects) {
  const struct {
    int32_t compLen;
    uint32_t checksum;
    bool flag;
    std::vector<uint8_t> expect;
  } cases[] = {
      {0, 0x5A, false, {0x07, 0xFF, 0xFF, 0x5A}},
      {0x4000, 0, false, {0x0B, 0xFF, 0xFF}},
      {0x4000, 0x123456, true, {0x0B, 0xFF, 0xFF, 0x12, 0x34, 0x56}},
      {0x1234, 0, false, {0x0C, 0x12, 0x33}},
      {1, 0xABCDEF, true, {0x0C, 0x00, 0x00, 0xAB, 0xCD, 0xEF}},
  };
  for (const auto& c : cases) {
    // Zero-initialized so fields the test does not set cannot change what is written.
    LZQuantumHeader qh{};
    qh.compLen = c.compLen;
    qh.checksum = c.checksum;
    uint8_t out[8];
    const int32_t n = LZQuantumHeader_Write18(out, qh, c.flag, 0x4000);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.expect);
  }
}

// The first group is 15 bits and the rest 7 bits, and each group past the first adds a bias. E.g.
// 12 34 81 reads as 0x1234 + (1 << 15) + 0x8000 = 0x11234. Input that ends before the last group
// is refused, as is input needing more than 62 bits: 14 zero bytes would need 15 + 12 * 7 = 99.
TEST(VarBits, ReadsTheBiasedGroupsAndRefusesCutOffValues) {
  const struct {
    std::vector<uint8_t> bytes;
    bool ok;
    uint64_t value;
    size_t used;
  } cases[] = {
      {{0xFF, 0xFF}, true, 0x7FFF, 2},
      {{0x80, 0x00}, true, 0, 2},
      {{0x00, 0x00, 0x80}, true, 0x8000, 3},
      {{0x00, 0x00, 0x00, 0x80}, true, 0x8000 + 0x8000 * 128, 4},
      {{0x12, 0x34, 0x81}, true, (uint64_t{1} << 15) + 0x1234 + 0x8000, 3},
      {{0x00, 0x00}, false, 0, 0},
      {{0x00, 0x00, 0x00, 0x7F}, false, 0, 0},
      {{0xFF}, false, 0, 0},
      {std::vector<uint8_t>(14, 0x00), false, 0, 0},  // would not fit in 62 bits
  };
  for (const auto& c : cases) {
    uint64_t value = 0;
    const uint8_t* end = c.bytes.data() + c.bytes.size();
    // 15 and 7 are the widths of the first group and of each later group; the result is the
    // position after the value, or null.
    const uint8_t* after = ptVarBits_Get(c.bytes.data(), end, 15, &value, 7);
    ASSERT_EQ(after != nullptr, c.ok) << testing::PrintToString(c.bytes);
    if (!c.ok) continue;
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(static_cast<size_t>(after - c.bytes.data()), c.used);
  }
}

}  // namespace
