// The Granite quantum decoder: chunk kinds, the limits of the parse, and the phase-1 checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/slz_format.h"
#include "decompress/slz.h"
#include "granite_writer.hpp"
#include "log_capture.hpp"

namespace {

using namespace tarvo::test;

// An LZ chunk spelled out array by array, valid or not; all arrays raw.
struct RawChunk {
  uint32_t type = 1;
  Bytes first8 = {0, 1, 2, 3, 4, 5, 6, 7};
  Bytes prefix;  // excess flag byte(s)
  Bytes literals, packets;
  int mode_byte = -1;
  Bytes codes, lows, excess;
  bool lows_present = false;
  Bytes region = {0x80};  // count code "no large values"

  Bytes build() const {
    Bytes body = first8;
    append(body, prefix);
    append(body, raw_array(literals));
    append(body, raw_array(packets));
    if (mode_byte >= 0) body.push_back(static_cast<uint8_t>(mode_byte));
    append(body, raw_array(codes));
    if (lows_present) append(body, raw_array(lows));
    append(body, raw_array(excess));
    append(body, region);
    Bytes out;
    put_be24(out, ((0x10 | type) << 19) | static_cast<uint32_t>(body.size()));
    append(out, body);
    return out;
  }
};

struct QuantumResult {
  int64_t used;
  Bytes out;
  std::vector<std::string> texts;
};

QuantumResult decode_quantum(const Bytes& quantum, size_t n, int64_t scratch_size = -1) {
  LogCapture log;
  QuantumResult r{0, Bytes(n, 0xEE), {}};
  Bytes in = quantum;
  if (scratch_size < 0) scratch_size = slz_decoder_scratch_size(PithLZ_Compressor_Granite, static_cast<int64_t>(n));
  Bytes scratch(static_cast<size_t>(scratch_size));
  r.used = slz_decode_quantum(r.out.data(), r.out.data() + n, in.data(), static_cast<int64_t>(in.size()), 0,
                              scratch.data(), scratch_size, 3);
  r.texts = log.texts();
  return r;
}

Bytes iota(size_t n, uint8_t from = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

TEST(QuantumChunks, ChunkLengthsAndStoredChunks) {
  // 0x20001 bytes are two chunks, the second one byte long.
  Bytes q = {0x37, 0xFF, 0xFC, 0x00, 0x01, 0x61};
  append(q, stored_chunk(Bytes{0x62}.data(), 1));
  QuantumResult r = decode_quantum(q, 0x20001);
  EXPECT_EQ(r.used, static_cast<int64_t>(q.size()));
  EXPECT_EQ(r.out.back(), 0x62);
  EXPECT_EQ(r.out[0x1FFFF], 0x61);

  const Bytes hundred = iota(100);
  Bytes stored = stored_chunk(hundred.data(), 100);
  Bytes padded = stored;
  padded.push_back(0);
  EXPECT_EQ(decode_quantum(padded, 100).used, 103);  // the caller compares with compLen
  EXPECT_EQ(decode_quantum(padded, 100).out, hundred);
  stored[0] = 0x88;  // type 1 with size n
  EXPECT_EQ(decode_quantum(stored, 100).used, -1);
  EXPECT_EQ(decode_quantum({0x80, 0x00, 0x65, 1}, 100).used, -1);  // size above n
  EXPECT_EQ(decode_quantum({0x80, 0x00, 0x64}, 100).used, -1);     // fewer than 4 bytes left
  EXPECT_EQ(decode_quantum({}, 0).used, 0);
}

TEST(QuantumChunks, EntropyOnlyChunksMustBeCodedAndExact) {
  EXPECT_EQ(decode_quantum({0x30, 0x00, 0x9C, 0x00, 0x01, 0x44}, 40).out, Bytes(40, 0x44));
  EXPECT_EQ(decode_quantum({0x30, 0x00, 0x9C, 0x00, 0x01, 0x44}, 41).used, -1);  // decodes to n - 1
  Bytes raw = {0x00, 0x00, 0x28};
  append(raw, Bytes(40, 1));
  EXPECT_EQ(decode_quantum(raw, 40).used, -1);  // a raw array is not a chunk
}

// 256 bytes: the first 8, one long match at offset 8 up to 16 bytes before the end, then 16
// trailing literals.
constexpr size_t kN = 256;
RawChunk long_base() {
  RawChunk c;
  c.packets = {0x3C};
  c.excess = {232 - 14 - 3};
  c.literals = iota(16, 100);
  return c;
}

TEST(LzChunk, LiteralRunsMustEndSixteenBytesBeforeTheEnd) {
  RawChunk ok;  // long match to 232, 8 literals up to n - 16, then a 16-byte match
  ok.packets = {0x3C, 0x3B};
  ok.excess = {224 - 14 - 3, 8 - 3};
  ok.literals = iota(8, 50);
  QuantumResult r = decode_quantum(ok.build(), kN);
  ASSERT_EQ(r.used, static_cast<int64_t>(ok.build().size())) << testing::PrintToString(r.texts);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(r.out[232 + i], 50 + i);
  for (size_t i = 240; i < kN; ++i) EXPECT_EQ(r.out[i], r.out[i - 8]);

  RawChunk late = ok;  // the run ends at n - 15, then a 15-byte match
  late.packets = {0x3C, 0x37};
  late.excess = {225 - 14 - 3, 8 - 3};
  EXPECT_EQ(decode_quantum(late.build(), kN).used, -1);

  RawChunk leftover = ok;  // packets that end at the chunk end leave spare literals unused
  leftover.literals = iota(13, 50);
  EXPECT_EQ(decode_quantum(leftover.build(), kN).used, static_cast<int64_t>(leftover.build().size()));
}

TEST(LzChunk, MatchesMayReachTheWindowStartButNotBefore) {
  RawChunk at_start;  // one literal, then offset 9: the source is the chunk's first byte
  at_start.packets = {0xC1, 0x3C};
  at_start.codes = {1};  // offset 9: code 1 with 4 zero bits
  at_start.region = {0x00, 0x80};
  at_start.excess = {237 - 14 - 3};
  at_start.literals = iota(9, 40);
  QuantumResult r = decode_quantum(at_start.build(), kN);
  ASSERT_GT(r.used, 0) << testing::PrintToString(r.texts);
  EXPECT_EQ(r.out[9], r.out[0]);
  EXPECT_EQ(r.out[10], r.out[1]);

  RawChunk before = at_start;  // no literal first: the source would lie one byte before the chunk
  before.packets = {0xC0, 0x3C};
  before.excess = {238 - 14 - 3};
  EXPECT_EQ(decode_quantum(before.build(), kN).used, -1);
}

// While 16 literals are left the parse takes its fast path, with fixed-size copies: the same
// limits hold there. Packets that end at the chunk's end leave the spare literals unused.
TEST(LzChunk, TheFastPathKeepsEveryLimit) {
  RawChunk ends_16_before;  // long match to 232, 8 literals up to n - 16, then a 16-byte match
  ends_16_before.packets = {0x3C, 0x3B};
  ends_16_before.excess = {224 - 14 - 3, 8 - 3};
  ends_16_before.literals = iota(24, 50);
  RawChunk ends_15_before = ends_16_before;  // the run ends at n - 15, then a 15-byte match
  ends_15_before.packets = {0x3C, 0x37};
  ends_15_before.excess = {225 - 14 - 3, 8 - 3};
  // A long match to n - 50, a run of 18 and two 16-byte matches to the end, with 64 spare
  // literals: the run may be copied in more pieces than it needs only where the chunk holds them.
  RawChunk longer_run_near_end;
  longer_run_near_end.packets = {0x3C, 0x3B, 0x38};
  longer_run_near_end.excess = {198 - 14 - 3, 18 - 3};
  longer_run_near_end.literals = iota(82, 50);

  RawChunk from_first_byte;  // one literal, then offset 9 from the chunk's first byte
  from_first_byte.packets = {0xC1, 0x3C, 0x3B};
  from_first_byte.codes = {1};
  from_first_byte.region = {0x00, 0x80};
  from_first_byte.excess = {221 - 14 - 3, 8 - 3};
  from_first_byte.literals = iota(25, 40);
  RawChunk from_before_start = from_first_byte;  // no literal first: one byte before the chunk
  from_before_start.packets = {0xC0, 0x3C, 0x3B};
  from_before_start.excess = {222 - 14 - 3, 8 - 3};
  from_before_start.literals = iota(24, 40);

  RawChunk long_past_end;  // a long match of 271 bytes from position 8
  long_past_end.packets = {0x3C};
  long_past_end.excess = {254};
  long_past_end.literals = iota(24, 40);

  // 16 literals, a long match to n - 16 and a 16-byte match with no literal left to read: the
  // fixed 16-byte literal copy must not run there, as the array ends 14 bytes before the input
  // does (the sanitizer build sees such a read).
  RawChunk no_literal_left;
  no_literal_left.packets = {0x3F, 0x38};
  no_literal_left.excess = {16 - 3, 216 - 14 - 3};
  no_literal_left.literals = iota(16, 40);
  RawChunk no_literal_left_sub = no_literal_left;
  no_literal_left_sub.type = 0;

  // The fast path tests only runs longer than 16 against the limits, in batches of packets that
  // fit; these runs of 12 past the run limit come where a batch sized too generously would
  // reach: behind seven packets of 32 bytes, behind a long match, and behind a longer run.
  RawChunk past_limit_in_batch;  // seven runs of 16 and 16-byte matches to 232, a run of 12 to 244
  past_limit_in_batch.packets = {0x3B, 0x3B, 0x3B, 0x3B, 0x3B, 0x3B, 0x3B, 0x2B};
  past_limit_in_batch.excess = {13, 13, 13, 13, 13, 13, 13, 12 - 3};
  past_limit_in_batch.literals = iota(144, 40);
  RawChunk past_limit_after_match;  // a long match to 200, 16 + 16 to 232, a run of 12 to 244
  past_limit_after_match.packets = {0x3C, 0x3B, 0x2B};
  past_limit_after_match.excess = {192 - 14 - 3, 16 - 3, 12 - 3};
  past_limit_after_match.literals = iota(64, 40);
  RawChunk at_limit_after_match = past_limit_after_match;  // a run of 8 to 240, then 16
  at_limit_after_match.packets = {0x3C, 0x3B, 0x3B};
  at_limit_after_match.excess = {192 - 14 - 3, 16 - 3, 8 - 3};
  RawChunk past_limit_after_run;  // a long match to 152, 64 + 16 to 232, a run of 12 to 244
  past_limit_after_run.packets = {0x3C, 0x3B, 0x2B};
  past_limit_after_run.excess = {144 - 14 - 3, 64 - 3, 12 - 3};
  past_limit_after_run.literals = iota(80, 40);
  // Six runs of 16 with 64 literals: a batch sized for more than three packets would read far
  // past the literal array (the sanitizer build sees it).
  RawChunk runs_past_literals;
  runs_past_literals.packets = Bytes(6, 0x3B);
  runs_past_literals.excess = Bytes(6, 16 - 3);
  runs_past_literals.literals = iota(64, 40);

  const struct {
    const char* what;
    RawChunk chunk;
    bool accepted;
  } cases[] = {
      {"run ends 16 bytes before the end", ends_16_before, true},
      {"run ends 15 bytes before the end", ends_15_before, false},
      {"longer run near the end, spare literals", longer_run_near_end, true},
      {"match from the first byte", from_first_byte, true},
      {"match from before the chunk", from_before_start, false},
      {"long match past the end", long_past_end, false},
      {"no literal left", no_literal_left, true},
      {"no literal left, sub literals", no_literal_left_sub, true},
      {"run past the run limit in a batch", past_limit_in_batch, false},
      {"run past the run limit behind a long match", past_limit_after_match, false},
      {"run up to the run limit behind a long match", at_limit_after_match, true},
      {"run past the run limit behind a longer run", past_limit_after_run, false},
      {"runs past the literals", runs_past_literals, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QuantumResult r = decode_quantum(c.chunk.build(), kN);
    if (!c.accepted) {
      EXPECT_EQ(r.used, -1);
      continue;
    }
    ASSERT_EQ(r.used, static_cast<int64_t>(c.chunk.build().size())) << testing::PrintToString(r.texts);
    for (size_t i = 240; i < kN; ++i) EXPECT_EQ(r.out[i], r.out[i - (c.chunk.codes.empty() ? 8 : 9)]);
  }
  const QuantumResult first = decode_quantum(from_first_byte.build(), kN);
  EXPECT_EQ(first.out[8], 40);
  EXPECT_EQ(first.out[9], first.out[0]);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(first.out[232 + i], 41 + i);
}

// Where over 1024 literals are left, the fast path sizes its batches by them; a batch reads no
// literal past the array (the sanitizer build sees a read past the input), though these runs of
// 16 and 16-byte matches ask for more literals than there are, some behind a run of 257.
TEST(LzChunk, BatchesSizedByTheLiteralsReadNoneBeyondThem) {
  RawChunk runs_of_16;
  runs_of_16.packets = Bytes(140, 0x3B);
  runs_of_16.excess = Bytes(140, 16 - 3);
  runs_of_16.literals = iota(1100);
  RawChunk behind_longer_run = runs_of_16;
  behind_longer_run.packets.resize(67);
  behind_longer_run.excess.resize(67);
  behind_longer_run.excess[40] = 257 - 3;
  for (const RawChunk& c : {runs_of_16, behind_longer_run}) EXPECT_EQ(decode_quantum(c.build(), 0x4000).used, -1);
}

// Matches 16 back near the chunk's end, copied from one block held in a register: one byte
// longer than whole blocks and 8 bytes before the end, they may write 7 bytes past themselves;
// 15 bytes longer than whole 32-byte pieces and 16 before the end (in the fast path), no
// further than the end (the sanitizer build sees more).
TEST(LzChunk, ARepeatedBlockStopsInsideTheMargin) {
  const struct {
    uint32_t run, tail;
  } cases[] = {{15, 8}, {25, 16}};
  for (const auto& c : cases) {
    Bytes raw = iota(kN);
    for (size_t i = 8 + c.run; i < kN - c.tail; ++i) raw[i] = raw[i - 16];
    const uint32_t len = static_cast<uint32_t>(kN) - 8 - c.run - c.tail;
    const QuantumResult r = decode_quantum(lz_chunk(raw.data(), kN, 0, {{c.run, 16, len}}), kN);
    EXPECT_GT(r.used, 0) << c.run << " " << testing::PrintToString(r.texts);
    EXPECT_EQ(r.out, raw) << c.run;
  }
}

// Long matches of 48 bytes that the fast path copies in 32-byte pieces, from 32 back and from one
// block back, ending 64 to 127 bytes before the chunk's end: those pieces write 128 bytes
// whatever the length, so they may start only where that many lie ahead (the sanitizer build
// sees them pass the end).
TEST(LzChunk, WideMatchCopiesStopInsideTheChunk) {
  constexpr uint32_t kLen = 48;
  for (const uint32_t offset : {16u, 32u}) {
    for (const uint32_t tail : {64u, 100u, 127u}) {
      const uint32_t start = static_cast<uint32_t>(kN) - tail - kLen;
      Bytes raw = iota(kN);
      for (size_t i = start; i < start + kLen; ++i) raw[i] = raw[i - offset];
      const QuantumResult r = decode_quantum(lz_chunk(raw.data(), kN, 0, {{start - 8, offset, kLen}}), kN);
      EXPECT_GT(r.used, 0) << offset << " " << tail << " " << testing::PrintToString(r.texts);
      EXPECT_EQ(r.out, raw) << offset << " " << tail;
    }
  }
}

TEST(LzChunk, SubLiteralsAddTheByteOneLastOffsetBack) {
  RawChunk sub;
  sub.type = 0;
  sub.packets = {0x3F};  // 8 literals before any match, then a long match at offset 8
  sub.excess = {8 - 3, 232 - 14 - 3};
  sub.literals = Bytes(8, 1);
  append(sub.literals, Bytes(8, 2));
  QuantumResult r = decode_quantum(sub.build(), kN);
  ASSERT_GT(r.used, 0) << testing::PrintToString(r.texts);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(r.out[8 + i], 1 + i);
    EXPECT_EQ(r.out[248 + i], 3 + i);
  }
}

TEST(LzChunk, EveryDecodedValueMustBeUsed) {
  ASSERT_GT(decode_quantum(long_base().build(), kN).used, 0);

  RawChunk spare_excess = long_base();
  spare_excess.excess.push_back(0);
  EXPECT_EQ(decode_quantum(spare_excess.build(), kN).used, -1);

  RawChunk spare_offset = long_base();
  spare_offset.codes = {0};
  spare_offset.region = {0x00, 0x80};
  EXPECT_EQ(decode_quantum(spare_offset.build(), kN).used, -1);

  RawChunk short_literals = long_base();
  short_literals.literals.pop_back();
  EXPECT_EQ(decode_quantum(short_literals.build(), kN).used, -1);
}

TEST(LzChunk, PhaseOneRefusalsAndTheirTexts) {
  const size_t n = 0x4000;
  RawChunk reserved;
  reserved.prefix = {0xC0};
  RawChunk mismatch;
  mismatch.mode_byte = 0x81;  // mode 2
  mismatch.packets = {0xC0, 0xC0};
  mismatch.codes = {0, 0};
  mismatch.lows = {1};  // longer than the codes would already exceed its capacity
  mismatch.lows_present = true;
  RawChunk bad_type;
  bad_type.type = 2;

  // Every array as a fill: the arrays fit, their offsets and excess values do not.
  auto fill = [](uint32_t len) {
    Bytes a;
    const uint64_t v = (uint64_t{3} << 36) | (uint64_t{len - 1} << 18) | 1;
    for (int s = 32; s >= 0; s -= 8) a.push_back(static_cast<uint8_t>(v >> s));
    a.push_back(0);
    return a;
  };
  Bytes overflow = {0, 1, 2, 3, 4, 5, 6, 7};
  append(overflow, fill(n));
  append(overflow, fill(n));
  overflow.push_back(0x81);
  append(overflow, fill(n));
  append(overflow, fill(n));
  append(overflow, fill(n / 4));
  overflow.push_back(0x80);
  Bytes overflow_chunk;
  put_be24(overflow_chunk, (0x11u << 19) | static_cast<uint32_t>(overflow.size()));
  append(overflow_chunk, overflow);

  Bytes short_body = {0x88, 0x00, 0x0C};
  append(short_body, Bytes(12, 0));

  const struct {
    const char* what;
    Bytes quantum;
    int64_t scratch;
    std::vector<std::string> texts;
  } cases[] = {
      {"reserved flag bit", reserved.build(), -1, {"PITH ERROR : corruption : excess reserved flag bit nonzero\n"}},
      {"low parts of another length",
       mismatch.build(),
       -1,
       {"PITH ERROR : corruption : offsets_count == offsets_count_2\n"}},
      {"scratch overflow", overflow_chunk, -1, {"PITH ERROR : slz scratch overflow\n"}},
      {"scratch too small",
       long_match_tile_raw(),
       0xD020 + 3 * 0x4000 - 1,
       {"PITH ERROR : decoder scratch too small\n"}},
      {"chunk type 2", bad_type.build(), -1, {}},
      {"body below 13 bytes", short_body, -1, {}},
  };
  for (const auto& c : cases) {
    Bytes quantum = c.quantum;
    if (c.what == std::string("scratch too small")) quantum.erase(quantum.begin(), quantum.begin() + 5);
    const QuantumResult r = decode_quantum(quantum, n, c.scratch);
    EXPECT_EQ(r.used, -1) << c.what;
    EXPECT_EQ(r.texts, c.texts) << c.what;
  }
}

TEST(CopyMatchOverlapped, RepeatsThePatternLikeAByteCopy) {
  for (int64_t offset : {1, 2, 3, 7, 8, 100}) {
    for (int64_t length : {1, 5, 64, 1000}) {
      Bytes a(200 + 1000, 0), b;
      for (int i = 0; i < 200; ++i) a[i] = static_cast<uint8_t>(i * 37);
      b = a;
      copy_match_overlapped(a.data() + 200, offset, length);
      for (int64_t i = 0; i < length; ++i) b[200 + i] = b[200 + i - offset];
      EXPECT_EQ(a, b) << offset << " " << length;
    }
  }
}

}  // namespace
