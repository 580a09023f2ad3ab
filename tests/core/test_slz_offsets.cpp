// Offsets and excess values from the two-ended bit region of an LZ chunk.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decompress/slz_offsets.h"
#include "log_capture.hpp"
#include "lz_bit_region.hpp"

namespace {

using tarvo::test::LogCapture;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kFlagNoLarge = 0x80;  // excess flag byte present, h = 0

struct Result {
  int32_t ok;
  std::vector<int32_t> offsets;
  std::vector<uint32_t> excesses;
  std::vector<std::string> texts;
};

Result run(const Bytes& region, const Bytes& codes, const Bytes& lows, int32_t mode, const Bytes& excess_bytes,
           int32_t flag, int64_t h, int64_t max_offset = 1 << 30) {
  LogCapture log;
  Result r;
  r.offsets.assign(codes.size(), 0);
  r.excesses.assign(excess_bytes.size(), 0);
  Bytes exact = region;  // exact size: a read past the region shows under the sanitizers
  r.ok = slz_get_offsets_excesses(exact.data(), exact.data() + exact.size(), codes.data(),
                                  lows.empty() ? nullptr : lows.data(), static_cast<int64_t>(codes.size()), mode,
                                  excess_bytes.data(), static_cast<int64_t>(excess_bytes.size()), r.offsets.data(),
                                  r.excesses.data(), max_offset, flag, h);
  r.texts = log.texts();
  return r;
}

TEST(Offsets, CodesAndExtraBitsGiveTheTableOffsets) {
  const struct {
    const char* what;
    int32_t mode;
    Bytes codes, lows, region;
    int32_t expect;  // 0: refused
  } cases[] = {
      {"mode 0 code 0, 0000", 0, {0}, {}, {0x00}, 8},
      {"mode 0 code 15, 0000", 0, {15}, {}, {0x00}, 23},
      {"mode 0 code 0, 1111", 0, {0}, {}, {0xF0}, 248},
      {"mode 0 code 16, five zeros", 0, {16}, {}, {0x00}, 264},
      {"mode 0 code 239, all ones", 0, {239}, {}, {0xFF, 0xFF, 0xC0}, ((1 << 19) - 1) * 16 + 15 - 248},
      {"mode 0 code 240, 16 zeros", 0, {240}, {}, {0x00, 0x00}, 8388352},
      {"mode 0 code 254", 0, {254}, {}, {0x00}, 0},
      {"mode 0 code 255", 0, {255}, {}, {0x00}, 0},
      {"mode 1 code 8, one bit 1", 1, {8}, {}, {0x80}, 9},
      {"mode 3 code 8, bit 1, low part 2", 3, {8}, {2}, {0x80}, 29},
      {"mode 1 code 216", 1, {216}, {}, {0x00}, 0},
      // Offsets below 8 would make the parse's 8-byte copies read unwritten bytes.
      {"mode 1 code 0 is offset 0", 1, {0}, {}, {}, 0},
      {"mode 2 code 0, low part 7", 2, {0}, {7}, {}, 0},
      {"mode 2 code 0, low part 8", 2, {0}, {8}, {}, 8},
      // value * mode would not fit a 32-bit displacement.
      {"mode 128 code 215", 128, {215}, {0}, {0xFF, 0xFF, 0xFF, 0xC0}, 0},
  };
  for (const auto& c : cases) {
    const Result r = run(c.region, c.codes, c.lows, c.mode, {}, kFlagNoLarge, 0, int64_t{1} << 40);
    EXPECT_EQ(r.ok, c.expect != 0 ? 1 : -1) << c.what;
    if (c.expect != 0 && r.ok == 1) {
      EXPECT_EQ(r.offsets[0], -c.expect) << c.what;
    }
  }
}

TEST(Offsets, EvenOffsetsReadForwardOddOnesBackward) {
  const Result r = run({0x13, 0x20}, {0, 0, 0}, {}, 0, {}, kFlagNoLarge, 0);
  // forward: 0001 then 0011; backward (from the last byte): 0010; each step of the bits is 16
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.offsets, (std::vector<int32_t>{-24, -40, -56}));
}

TEST(Offsets, AnOffsetBeyondTheWindowOrReadersThatCrossAreRefused) {
  EXPECT_EQ(run({0xF0}, {0}, {}, 0, {}, kFlagNoLarge, 0, 247).ok, -1);
  EXPECT_EQ(run({0xF0}, {0}, {}, 0, {}, kFlagNoLarge, 0, 248).ok, 1);
  // Refused by the offsets themselves, silently, not later by the excess stream's texts.
  const Result crossed = run({0x00}, {0, 0, 0}, {}, 0, {}, kFlagNoLarge, 0);
  EXPECT_EQ(crossed.ok, -1);
  EXPECT_EQ(crossed.texts, std::vector<std::string>{});
}

// Offsets of one chunk written with the test-side bit-region writer (no large excess values).
struct WrittenOffsets {
  Bytes region, codes;
  std::vector<int32_t> displacements;
};

WrittenOffsets write_codes(const std::vector<tarvo::test::OffsetCode>& codes) {
  WrittenOffsets w;
  for (const auto& c : codes) w.codes.push_back(c.code);
  w.region = tarvo::test::counted_region(codes, {});
  return w;
}

WrittenOffsets write_offsets(const std::vector<uint32_t>& distances, int32_t mode) {
  std::vector<tarvo::test::OffsetCode> codes;
  for (uint32_t d : distances) codes.push_back(mode == 0 ? tarvo::test::mode0_code(d) : tarvo::test::mode1_code(d));
  WrittenOffsets w = write_codes(codes);
  for (uint32_t d : distances) w.displacements.push_back(-static_cast<int32_t>(d));
  return w;
}

TEST(Offsets, EveryCountAndCodeWidthReadsBackWhatWasWritten) {
  // Offsets go six at a time while the region has room and three codes' bits fit one 57-bit
  // window, one by one near the region's end: counts on both sides of a group, widths whose three
  // bits sum to either side of 57, far codes and short regions reach every one of those paths.
  const struct {
    const char* what;
    int32_t mode;
    int min_log2, max_log2;  // each distance from 2^min_log2 up to below 2^(max_log2 + 1)
    int far_share;           // 1 in far_share distances a far code (mode 0), 0 for none
  } shapes[] = {
      {"mode 0 near codes of every width", 0, 3, 22, 0},
      {"mode 0 widest near codes", 0, 22, 22, 0},
      {"mode 0 near and far codes", 0, 3, 16, 4},
      {"mode 1 with three codes about one window", 1, 21, 23, 0},
      {"mode 1 widest codes", 1, 28, 29, 0},
  };
  std::mt19937 rng(11);
  for (const auto& shape : shapes) {
    for (int count = 0; count <= 40; ++count) {
      for (int round = 0; round < 4; ++round) {
        std::vector<uint32_t> distances;
        for (int i = 0; i < count; ++i) {
          uint32_t d;
          if (shape.far_share > 0 && rng() % shape.far_share == 0) {
            d = (1u << 23) + rng() % (1u << 29);
          } else {
            const int log2 = shape.min_log2 + static_cast<int>(rng() % (shape.max_log2 - shape.min_log2 + 1));
            d = (1u << log2) + rng() % (1u << log2);
          }
          distances.push_back(d);
        }
        const WrittenOffsets w = write_offsets(distances, shape.mode);
        const Result r = run(w.region, w.codes, {}, shape.mode, {}, 0, 0, int64_t{1} << 31);
        ASSERT_EQ(r.ok, 1) << shape.what << ", " << count << " offsets" << testing::PrintToString(r.texts);
        EXPECT_EQ(r.offsets, w.displacements) << shape.what << ", " << count << " offsets";
      }
    }
  }
}

TEST(Offsets, ARefusedOffsetAnywhereRefusesTheChunk) {
  // 13 offsets long enough for two groups of six and one read alone, all but one of the same
  // distance; that one at each place in turn, read alone or in a group.
  constexpr uint32_t kNear = 1 << 21;
  constexpr uint32_t kFar = (1 << 24) + 12345;  // a far code: its group reads it by the formula
  const struct {
    const char* what;
    tarvo::test::OffsetCode code;
    int64_t limit;
    int32_t expect;
  } cases[] = {
      {"the longest distance", tarvo::test::mode0_code(kNear), kNear, 1},
      {"one past the window", tarvo::test::mode0_code(kNear), kNear - 1, -1},
      {"a far code, the longest distance", tarvo::test::mode0_code(kFar), kFar, 1},
      {"a far code one past the window", tarvo::test::mode0_code(kFar), kFar - 1, -1},
      // No extra bits for these, so that the bits after them still line up.
      {"code 254", {254, 0, 0}, kFar, -1},
      {"code 255", {255, 0, 0}, kFar, -1},
  };
  for (const auto& c : cases) {
    for (size_t at = 0; at < 13; ++at) {
      std::vector<tarvo::test::OffsetCode> codes(13, tarvo::test::mode0_code(1 << 20));
      codes[at] = c.code;
      const WrittenOffsets w = write_codes(codes);
      const Result r = run(w.region, w.codes, {}, 0, {}, 0, 0, c.limit);
      EXPECT_EQ(r.ok, c.expect) << c.what << " at " << at;
      EXPECT_EQ(r.texts, std::vector<std::string>{}) << c.what << " at " << at;
    }
  }
}

TEST(Offsets, AGroupWithFarCodesHasRoomForAWindowEach) {
  // Two 29-bit far codes and a 4-bit one forward, three 14-bit codes backward: 14 bytes, one too
  // few for the group's third forward window, so these six are read one by one.
  const uint32_t far = (1u << 29) + 0x7EFF00;
  const WrittenOffsets w = write_offsets({far, 300000, far + 1, 300001, 9, 300002}, 0);
  ASSERT_EQ(w.region.size(), 14u);
  const Result r = run(w.region, w.codes, {}, 0, {}, 0, 0, int64_t{1} << 31);
  ASSERT_EQ(r.ok, 1) << testing::PrintToString(r.texts);
  EXPECT_EQ(r.offsets, w.displacements);
}

// MSB-first bits for building large-excess streams by hand.
struct Bits {
  Bytes bytes;
  size_t used = 0;
  void put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, ++used) {
      if (used % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
    }
  }
  void large(uint32_t value) {
    const uint64_t number = value + 64;
    const int len = 64 - __builtin_clzll(number);
    put(0, len - 7);
    put(number, len);
  }
};

Bytes two_ended(const Bits& forward, const Bits& backward) {
  Bytes region = forward.bytes;
  region.insert(region.end(), backward.bytes.rbegin(), backward.bytes.rend());
  return region;
}

TEST(Excesses, BytesExpandWithTheirBiasAndLargeValues) {
  EXPECT_EQ(run({}, {}, {}, 0, {0, 7, 254}, kFlagNoLarge, 0).excesses, (std::vector<uint32_t>{3, 10, 257}));

  Bits f, b;
  f.large(0);
  b.large(16096);
  f.large(100);
  const Bytes stream = two_ended(f, b);
  const Result r = run(stream, {}, {}, 0, {255, 1, 255, 255}, 0x80 | static_cast<int32_t>(stream.size()),
                       static_cast<int64_t>(stream.size()));
  ASSERT_EQ(r.ok, 1) << testing::PrintToString(r.texts);
  EXPECT_EQ(r.excesses, (std::vector<uint32_t>{258, 4, 258 + 16096, 358}));
}

TEST(Excesses, AnEscapeAnywhereInTheGroupsOrTheTailTakesItsLargeValue) {
  Bits f, b;
  f.large(1000);
  const Bytes stream = two_ended(f, b);
  for (size_t at = 0; at < 19; ++at) {
    Bytes excess_bytes(19);
    std::vector<uint32_t> expect(19);
    for (size_t i = 0; i < excess_bytes.size(); ++i) {
      excess_bytes[i] = static_cast<uint8_t>(i == at ? 255 : 254 - i * 13);
      expect[i] = i == at ? 258 + 1000 : excess_bytes[i] + 3u;
    }
    const Result r = run(stream, {}, {}, 0, excess_bytes, 0x80 | static_cast<int32_t>(stream.size()),
                         static_cast<int64_t>(stream.size()));
    ASSERT_EQ(r.ok, 1) << "escape at " << at << testing::PrintToString(r.texts);
    EXPECT_EQ(r.excesses, expect) << "escape at " << at;
  }
}

TEST(Excesses, AnEscapeWithoutItsValueNamesTheEightByteGroupsOrTheLastBytes) {
  for (size_t count = 1; count <= 40; ++count) {
    for (size_t at = 0; at < count; ++at) {
      Bytes excess_bytes(count, 7);
      excess_bytes[at] = 255;
      const std::string text = at < (count & ~size_t{7})
                                   ? "PITH ERROR : corruption : excesses_u32_ptr <= excesses_u32_end\n"
                                   : "PITH ERROR : corruption : excesses_u32_ptr < excesses_u32_end\n";
      EXPECT_EQ(run({0x80}, {}, {}, 0, excess_bytes, 0, 0).texts, std::vector<std::string>{text})
          << count << " bytes, escape at " << at;
    }
  }
}

TEST(Excesses, WithoutTheFlagByteTheCountComesFirstOnTheBackwardReader) {
  // Count code "1": no large values; the region is then exactly used.
  EXPECT_EQ(run({0x80}, {}, {}, 0, {5}, 0, 0).ok, 1);
  // Count code "010" (one value), then the value on the forward reader after the offsets.
  Bits f, b;
  f.put(0, 4);  // offset 8
  f.large(16096);
  b.put(2, 3);
  const Result r = run(two_ended(f, b), {0}, {}, 0, {255}, 0, 0);
  ASSERT_EQ(r.ok, 1) << testing::PrintToString(r.texts);
  EXPECT_EQ(r.offsets[0], -8);
  EXPECT_EQ(r.excesses[0], 258u + 16096);
  // The same count with the value missing.
  EXPECT_EQ(run({0x40}, {}, {}, 0, {255}, 0, 0).texts,
            std::vector<std::string>{"PITH ERROR : corruption : invalid excess stream\n"});
}

TEST(Excesses, BrokenStreamsAreRefusedWithTheirTexts) {
  Bits one;
  one.large(0);
  Bits many_f, many_b;
  for (int i = 0; i < 513; ++i) (i % 2 == 0 ? many_f : many_b).large(0);
  const Bytes many = two_ended(many_f, many_b);
  const struct {
    const char* what;
    Bytes region, excess_bytes;
    int32_t flag;
    int64_t h;
    std::vector<std::string> texts;
  } cases[] = {
      {"no flag and no region", {}, {}, 0, 0, {}},
      {"one byte left between the readers",
       {0x00},
       {},
       kFlagNoLarge,
       0,
       {"PITH ERROR : corruption : ptr_delta == 0\n"}},
      {"stream longer than the region",
       {0x80},
       {},
       0x82,
       2,
       {"PITH ERROR : corruption : excess_stream_bytes > comp_bytes\n"}},
      {"count code overruns its byte",
       {0x01},
       {},
       0,
       0,
       {"PITH ERROR : corruption : vb1_init <= vb2_init\n", "PITH ERROR : corruption : invalid excess stream\n"}},
      {"zeros before the readers meet",
       {0, 0, 0},
       {255},
       0x83,
       3,
       {"PITH ERROR : corruption : invalid excess stream\n"}},
      {"more than 512 values",
       many,
       Bytes(513, 255),
       0xA0 | (static_cast<int32_t>(many.size() - 32) & 31),
       static_cast<int64_t>(many.size()),
       {"PITH ERROR : corruption : invalid excess stream\n"}},
      {"more large values than excess bytes",
       one.bytes,
       {},
       0x81,
       1,
       {"PITH ERROR : corruption : excess_u32_count > excesses_count\n"}},
      {"a 255 without its value in the last bytes",
       {0x80},
       {255},
       0,
       0,
       {"PITH ERROR : corruption : excesses_u32_ptr < excesses_u32_end\n"}},
      {"a 255 without its value in the grouped bytes",
       {0x80},
       Bytes(9, 255),
       0,
       0,
       {"PITH ERROR : corruption : excesses_u32_ptr <= excesses_u32_end\n"}},
      {"a large value left over",
       one.bytes,
       {0},
       0x81,
       1,
       {"PITH ERROR : corruption : excesses_u32_ptr == excesses_u32_end\n"}},
  };
  for (const auto& c : cases) {
    const Result r = run(c.region, {}, {}, 0, c.excess_bytes, c.flag, c.h);
    EXPECT_EQ(r.ok, -1) << c.what;
    EXPECT_EQ(r.texts, c.texts) << c.what;
  }
}

}  // namespace
