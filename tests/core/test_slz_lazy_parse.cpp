// Level-4 parse: its streams are replayed here the way the decoder reads them, so every fault
// that would corrupt a chunk (a wrong excess, a repeat offset out of step, a match in the
// chunk's tail, a bad "sub" value) shows as a mismatch against the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/slz_offset_codes.h"
#include "compress/slz_lazy_parse.h"
#include "encoder_context.hpp"
#include "tile_corpus.hpp"

namespace {

using tarvo::test::EncoderContext;
using tarvo::test::make_tile;
using tarvo::test::TileKind;

slz_chunk_streams parse(tarvo::test::EncoderContext& enc, const std::vector<uint8_t>& input, size_t start, size_t len) {
  slz_chunk_streams s;
  granite_parse_chunk_normal(&s, enc.vt.get(), enc.state.get(), input.data(), input.data() + start,
                             static_cast<int32_t>(len), static_cast<int64_t>(start));
  return s;
}

// Rebuilds the chunk [start, start + len) of input from its streams by the decoder's rules and
// answers the first broken rule, or an empty text.
std::string replay(const slz_chunk_streams& s, const std::vector<uint8_t>& input, size_t start, size_t len) {
  std::vector<uint8_t> out(input.begin(), input.begin() + static_cast<ptrdiff_t>(start));
  out.resize(start + len);
  const size_t end = start + len;
  size_t pos = start;
  if (start == 0) {
    std::memcpy(out.data(), input.data(), 8);
    pos = 8;
  }
  const uint8_t *lit = s.literals, *sub = s.sub_literals, *exc = s.excesses;
  const uint32_t *off = s.offsets, *big = s.excesses_u32;
  const uint8_t* code = s.offset_codes;
  uint32_t reps[3] = {8, 8, 8};
  uint32_t last = 8;
  std::ostringstream why;
  auto excess = [&]() -> int64_t {
    if (exc == s.excesses_end) return -1;
    uint8_t e = *exc++;
    if (e < 255) return e + 3;
    if (big == s.excesses_u32_end) return -1;
    return 258 + int64_t{*big++};
  };
  auto literals = [&](size_t n) -> bool {
    if (static_cast<size_t>(s.literals_end - lit) < n) return false;
    for (size_t i = 0; i < n; ++i, ++pos) {
      out[pos] = *lit++;
      if (static_cast<uint8_t>(out[pos] - out[pos - last]) != *sub++) return false;
    }
    return true;
  };
  for (const uint8_t* p = s.packets; p < s.packets_end; ++p) {
    const size_t packet = static_cast<size_t>(p - s.packets);
    int64_t run = *p & 3;
    if (run == 3) run = excess();
    if (run < 0 || pos + static_cast<size_t>(run) + 16 > end || !literals(static_cast<size_t>(run))) {
      why << "packet " << packet << ": literal run " << run << " at " << pos;
      return why.str();
    }
    int k = *p >> 6;
    uint32_t d;
    if (k < 3) {
      d = reps[k];
      for (int i = k; i > 0; --i) reps[i] = reps[i - 1];
      reps[0] = d;
    } else {
      if (off == s.offsets_end) return "offsets run out";
      d = *off++;
      if (*code++ != slz_offset_code(d)) return "offset code does not match its offset";
      reps[2] = reps[1], reps[1] = reps[0], reps[0] = d;
    }
    int64_t mlen = ((*p >> 2) & 15) + 2;
    if (mlen == 17) mlen = excess() + 14;
    if (d < 8 || d > pos || mlen < 2 || pos + static_cast<size_t>(mlen) + 8 > end || pos + 17 > end) {
      why << "packet " << packet << ": match of " << mlen << " at distance " << d << " from " << pos;
      return why.str();
    }
    for (int64_t i = 0; i < mlen; ++i, ++pos) out[pos] = out[pos - d];
    last = d;
  }
  if (off != s.offsets_end || code != s.offset_codes_end) return "offsets left over";
  if (exc != s.excesses_end || big != s.excesses_u32_end) return "excesses left over";
  if (static_cast<size_t>(s.literals_end - lit) != end - pos) return "trailing literals do not fill the chunk";
  if (!literals(end - pos)) return "trailing sub literals are wrong";
  for (size_t i = start; i < end; ++i)
    if (out[i] != input[i]) {
      why << "byte " << i << " differs";
      return why.str();
    }
  return {};
}

TEST(LazyParse, StreamsRebuildEveryKindOfChunk) {
  for (TileKind kind : tarvo::test::kAllTileKinds)
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      size_t len = seed % 5 == 0 ? 129 + seed * 37 : 16384;
      std::vector<uint8_t> input = make_tile(kind, len, seed);
      EncoderContext enc(input);
      slz_chunk_streams s = parse(enc, input, 0, len);
      EXPECT_EQ(replay(s, input, 0, len), "") << tile_kind_name(kind) << " seed " << seed;
    }
}

TEST(LazyParse, LaterChunksMatchBackIntoEarlierOnes) {
  // The second chunk repeats the first one: all of it but its tail should be matches that
  // reach back across the chunk boundary.
  std::vector<uint8_t> half = make_tile(TileKind::Random, 0x20000, 7);
  std::vector<uint8_t> input = half;
  input.insert(input.end(), half.begin(), half.begin() + 20000);
  EncoderContext enc(input);
  slz_chunk_streams first = parse(enc, input, 0, 0x20000);
  ASSERT_EQ(replay(first, input, 0, 0x20000), "");
  slz_chunk_streams second = parse(enc, input, 0x20000, 20000);
  ASSERT_EQ(replay(second, input, 0x20000, 20000), "");
  EXPECT_LE(second.literals_end - second.literals, 16 + 8);
  ASSERT_GE(second.offsets_end - second.offsets, 1);
  EXPECT_EQ(second.offsets[0], 0x20000u);
}

TEST(LazyParse, OnlyPositionsUpToEighteenBeforeTheEndGoIntoTheTable) {
  // A pattern seen `from_end` bytes before the first chunk's end and again in the second chunk,
  // in random bytes: the second chunk matches it exactly when the first chunk searched, and so
  // inserted, the pattern's position. Positions from 17 bytes before the end are never searched.
  struct Case {
    size_t from_end;
    bool matched;
  } cases[] = {{19, true}, {18, true}, {17, false}};
  constexpr size_t kChunk = 4096, kAt = 1000;
  for (const Case& c : cases) {
    std::vector<uint8_t> input = make_tile(TileKind::Random, 2 * kChunk, 5);
    for (size_t i = 0; i < 16; ++i) input[kChunk - c.from_end + i] = input[kChunk + kAt + i] = static_cast<uint8_t>(0xA0 + i);
    EncoderContext enc(input);
    slz_chunk_streams first = parse(enc, input, 0, kChunk);
    ASSERT_EQ(replay(first, input, 0, kChunk), "") << c.from_end;
    slz_chunk_streams second = parse(enc, input, kChunk, kChunk);
    ASSERT_EQ(replay(second, input, kChunk, kChunk), "") << c.from_end;
    const uint32_t distance = static_cast<uint32_t>(kAt + c.from_end);
    const bool matched = std::find(second.offsets, second.offsets_end, distance) != second.offsets_end;
    EXPECT_EQ(matched, c.matched) << c.from_end;
  }
}

TEST(LazyParse, LongMinimumMatchesReadNothingPastTheChunk) {
  // The first-byte test of a candidate lies a minimum length on; near the chunk's end that is
  // past the input, which ends with the chunk here (the sanitizer build reads past it otherwise).
  for (int32_t min_len : {16, 64, 400}) {
    std::vector<uint8_t> input = make_tile(TileKind::Text, 2048, 11);
    EncoderContext enc(input);
    enc.settings.minMatchLen = min_len;
    slz_chunk_streams s = parse(enc, input, 0, input.size());
    EXPECT_EQ(replay(s, input, 0, input.size()), "") << min_len;
  }
}

TEST(LazyParse, PeriodEightStartsWithARepeatWithoutLiterals) {
  std::vector<uint8_t> input(4096);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>("ABCDEFGH"[i % 8]);
  EncoderContext enc(input);
  slz_chunk_streams s = parse(enc, input, 0, input.size());
  ASSERT_EQ(replay(s, input, 0, input.size()), "");
  ASSERT_GE(s.packets_end - s.packets, 1);
  EXPECT_EQ(s.packets[0] & 3, 0);       // no literals before it
  EXPECT_EQ(s.packets[0] >> 6, 1);      // written as repeat 1
  EXPECT_EQ(s.offsets_end, s.offsets);  // the initial repeat offset is the period
}

// A chunk whose only match is a repeat of distance 8 after `literals` random bytes, `length`
// bytes long, followed by random bytes.
std::vector<uint8_t> one_match(size_t literals, size_t length, size_t total) {
  std::vector<uint8_t> input = make_tile(TileKind::Random, total, 99);
  size_t at = 8 + literals;
  input[at - 1] = static_cast<uint8_t>(input[at - 9] ^ 0x55);  // no backward extension
  for (size_t i = 0; i < length; ++i) input[at + i] = input[at + i - 8];
  input[at + length] = static_cast<uint8_t>(input[at + length - 8] ^ 0x55);
  return input;
}

TEST(LazyParse, LiteralRunsAndLengthsTakeTheirExcessForms) {
  struct Case {
    size_t literals, length;
    uint8_t packet;
    std::vector<uint8_t> excess_bytes;
    std::vector<uint32_t> excess_u32;
  } cases[] = {
      {3, 16, 3 | 14 << 2, {0}, {}},     {258, 16, 3 | 14 << 2, {255}, {0}}, {2, 17, 2 | 15 << 2, {0}, {}},
      {2, 272, 2 | 15 << 2, {255}, {0}}, {1, 100, 1 | 15 << 2, {83}, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> input = one_match(c.literals, c.length, 1024);
    EncoderContext enc(input);
    slz_chunk_streams s = parse(enc, input, 0, input.size());
    ASSERT_EQ(replay(s, input, 0, input.size()), "") << c.literals << "+" << c.length;
    ASSERT_EQ(s.packets_end - s.packets, 1) << c.literals << "+" << c.length;
    EXPECT_EQ(s.packets[0], c.packet) << c.literals << "+" << c.length;
    EXPECT_EQ(std::vector<uint8_t>(s.excesses, s.excesses_end), c.excess_bytes) << c.literals << "+" << c.length;
    EXPECT_EQ(std::vector<uint32_t>(s.excesses_u32, s.excesses_u32_end), c.excess_u32) << c.literals << "+" << c.length;
  }
}

TEST(LazyParse, FarMatchesNeedTheLengthOfTheirDistanceBand) {
  // One short pattern seen once `distance` back, in zeros the parse covers with repeats: it is
  // matched exactly when its band (or the far-match setting) allows its length.
  struct Case {
    uint32_t distance;
    size_t length;
    int32_t far_bits, far_min_len;
    bool matched;
  } cases[] = {
      {0x1FFF0, 4, 0, 0, true},  {0x20010, 4, 0, 0, false}, {0x20010, 5, 0, 0, true},  {0x100010, 5, 0, 0, false},
      {0x100010, 6, 0, 0, true}, {0xFF0, 4, 12, 7, true},   {0x1010, 6, 12, 7, false}, {0x1010, 7, 12, 7, true},
  };
  constexpr size_t kAround = 512;
  for (const Case& c : cases) {
    const size_t source = kAround + 64, target = source + c.distance;
    std::vector<uint8_t> input(target + kAround, 0);
    for (size_t i = 0; i < 8; ++i) input[source - 1 - i] = 0xA5;  // no backward growth at the source
    for (size_t i = 0; i < c.length; ++i) input[source + i] = input[target + i] = static_cast<uint8_t>(0x11 * (i + 1));
    input[source + c.length] = 0x5A;  // and none forward
    EncoderContext enc(input);
    enc.settings.farMatchOffsetLog2 = c.far_bits;
    enc.settings.farMatchMinLen = c.far_min_len;
    slz_chunk_streams first = parse(enc, input, source - kAround, 2 * kAround);
    ASSERT_EQ(replay(first, input, source - kAround, 2 * kAround), "") << c.distance;
    slz_chunk_streams second = parse(enc, input, target - kAround, 2 * kAround);
    ASSERT_EQ(replay(second, input, target - kAround, 2 * kAround), "") << c.distance;
    const bool matched = std::find(second.offsets, second.offsets_end, c.distance) != second.offsets_end;
    EXPECT_EQ(matched, c.matched) << c.distance << " " << c.length << " far " << c.far_bits;
  }
}

TEST(LazyParse, OffsetCodesInvertTheDecodersTable) {
  // distance, code: 8 + 16 codes per doubling, from 0x7FFF08 on the large codes.
  struct Case {
    uint32_t distance;
    uint8_t code;
  } cases[] = {{8, 0x00},        {23, 0x0F},       {248, 0x00},          {264, 0x10},
               {0x7FFF07, 0xEF}, {0x7FFF08, 0xF0}, {0x80FF00 - 1, 0xF0}, {0x80FF00, 0xF1}};
  for (const Case& c : cases) EXPECT_EQ(slz_offset_code(c.distance), c.code) << c.distance;
}

TEST(LazyParse, ShortChunksAreNotParsed) {
  std::vector<uint8_t> input = make_tile(TileKind::Period, 128, 3);
  EncoderContext enc(input);
  int32_t type = -1;
  float cost = 1073741824.0f;
  std::vector<uint8_t> out(512);
  EXPECT_EQ(granite_chunk_normal(enc.vt.get(), enc.state.get(), input.data(), input.data(), 128, out.data(),
                                 out.data() + out.size(), 0, &type, &cost, nullptr),
            128);
  EXPECT_EQ(cost, 1073741824.0f);
}

}  // namespace
