// The Pebble decoder: its token forms with exact answers and texts, the hand-built tile through
// the entry point, and random parses written by a test-side writer and checked against a
// byte-by-byte model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decompress/pebble.h"
#include "log_capture.hpp"
#include "pebble_writer.hpp"
#include "pithlz.h"

namespace {

using namespace tarvo::test;

// These are the exact texts the decoder logs, trailing newline included. The tests compare whole
// strings against them.
const std::string kPastEnd = "PITH ERROR : LZ corruption : Pebble decomp past end\n";
const std::string kOverRead = "PITH ERROR : LZ corruption : Pebble comp over-read\n";
const std::string kOffset = "PITH ERROR : LZ corruption : Pebble offset out of bounds\n";
const std::string kMatchEnd = "PITH ERROR : LZ corruption : Pebble match past end\n";

struct Quantum {
  int64_t result;
  Bytes out;
  std::vector<std::string> texts;
};

// Decodes `comp` (exact size, so over-reads show under the sanitizers) into n bytes that follow
// `history` bytes of window; the output starts filled with 0xEE so stray writes show.
Quantum decode_whole(const Bytes& comp, int64_t n, const Bytes& history = {}) {
  LogCapture log;
  // The copy is sized exactly to comp, so any read past its end leaves the allocation.
  Bytes input = comp;
  Bytes buffer = history;
  // The layout is the history, then n output bytes, then 16 guard bytes. Only the new bytes are
  // set to 0xEE.
  buffer.resize(history.size() + static_cast<size_t>(n) + 16, 0xEE);
  uint8_t* out = buffer.data() + history.size();
  Quantum q;
  // The window starts at buffer.data(), so offsets may reach back into the history but no further.
  // The false turns off the sliding window. The result is the count of input bytes consumed, or
  // -1.
  q.result = Pebble_decode_quantum(out, out + n, input.data(), input.data() + input.size(), false, buffer.data());
  // Only the 16 guard bytes are checked here; the output itself is compared by the callers.
  EXPECT_TRUE(std::all_of(out + n, buffer.data() + buffer.size(), [](uint8_t b) { return b == 0xEE; }))
      << "wrote past the quantum";
  q.out.assign(out, out + n);
  q.texts = log.texts();
  return q;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

// Gives letters counting up from first and restarting every 26 bytes. For example, run(28) ends in
// 'a', 'b'.
Bytes run(size_t n, uint8_t first = 'a') {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i % 26);
  return b;
}

// Cycles unit out to n bytes, the same bytes an overlapping match with offset unit.size() yields.
// For example, {'x','y'} to 5 gives x y x y x. unit must not be empty.
Bytes repeat(const Bytes& unit, size_t n) {
  Bytes out;
  while (out.size() < n) out.push_back(unit[out.size() % unit.size()]);
  return out;
}

struct GoodCase {
  const char* name;
  Bytes comp;
  int64_t n;
  // consumed is the input byte count the decode must return. For the 20-byte run that is 22: the 2
  // token bytes plus 20 literals.
  int64_t consumed;
  Bytes expect;
};

TEST(PebbleQuantum, TokenFormsDecodeToTheirBytes) {
  const Bytes p8 = run(8, 'A');
  // These cases pin the length extension. A byte below 0xC0 is the value itself (0xBF gives 191).
  // 0xC0 to 0xFF start a two-byte value: 0xC0 0x00 gives 0, 0xC1 0x02 gives 258 and 0xFF 0xFF
  // gives 16,383. A long run is 15 plus that value, so 258 gives 273 bytes.
  const std::vector<GoodCase> cases = {
      {"long literal run of 15 + 5", cat({{0x0F, 0x05}, run(20)}), 20, 22, run(20)},
      {"run of 9 cut to the 5 bytes left", cat({{0x09}, run(5)}), 5, 6, run(5)},
      {"near match at offset 1", {0xF1, 0x41, 0x81, 0x01, 0x42}, 6, 5, {0x41, 0x41, 0x41, 0x41, 0x41, 0x42}},
      {"length value 191", cat({{0x0F, 0xBF}, run(206)}), 206, 208, run(206)},
      {"length value 0 in two bytes", cat({{0x0F, 0xC0, 0x00}, run(15)}), 15, 18, run(15)},
      {"length value 258", cat({{0x0F, 0xC1, 0x02}, run(273)}), 273, 276, run(273)},
      {"length value 16,383", cat({{0x0F, 0xFF, 0xFF}, run(16398)}), 16398, 16401, run(16398)},
      {"far match of 19 + 0x7E", cat({{0xF8}, p8, {0x7E, 0x08, 0x00, 0x01, 'Z'}}), 8 + 145 + 1, 14,
       cat({repeat(p8, 8 + 145), {'Z'}})},
      {"far match of 146 + 0", cat({{0xF8}, p8, {0x7F, 0x08, 0x00, 0x00, 0x01, 'Z'}}), 8 + 146 + 1, 15,
       cat({repeat(p8, 8 + 146), {'Z'}})},
      {"near match of 19 + V",
       {0xF2, 'x', 'y', 0xFA, 0x03, 0x01, 'Z'},
       2 + 22 + 1,
       7,
       cat({repeat({'x', 'y'}, 24), {'Z'}})},
      {"match one byte short of the end", cat({{0xF8}, p8, {0x7E, 0x08, 0x00, 0x01, 'Z'}}), 8 + 145 + 1, 14,
       cat({repeat(p8, 153), {'Z'}})},
      {"offset of exactly the window", cat({{0x0A}, run(10), {0x0A, 0x00, 0x01, 'Z'}}), 15, 15,
       cat({run(10), run(4), {'Z'}})},
      // A two-byte offset below 8 repeats its bytes like a byte-by-byte copy.
      {"two-byte offset 2 repeats",
       {0x52, 'A', 'B', 0x02, 0x00, 0x01, 'Z'},
       12,
       7,
       cat({repeat({'A', 'B'}, 11), {'Z'}})},
      {"empty quantum", {}, 0, 0, {}},
  };
  // Each case must return its consumed count, produce exactly its bytes and log nothing.
  for (const GoodCase& c : cases) {
    const Quantum q = decode_whole(c.comp, c.n);
    EXPECT_EQ(q.result, c.consumed) << c.name;
    EXPECT_EQ(q.out, c.expect) << c.name;
    EXPECT_TRUE(q.texts.empty()) << c.name;
  }
}

struct BadCase {
  const char* name;
  Bytes comp;
  int64_t n;
  std::string text;
};

TEST(PebbleQuantum, CorruptTokensAreRefusedWithTheirTexts) {
  const Bytes p8 = run(8, 'A');
  // "match equal to the output left" uses the same stream as the good 154-byte case but with n of
  // 153. A match must therefore leave at least one output byte after it.
  const std::vector<BadCase> cases = {
      {"run of 8 with 5 bytes left", cat({{0x08}, run(8)}), 5, kPastEnd},
      {"run of 4 with 3 input bytes", cat({{0x04}, run(3)}), 10, kPastEnd},
      {"run of 12 with 11 input bytes", cat({{0x0C}, run(11)}), 20, kPastEnd},
      {"long run past the output", cat({{0x0F, 0x06}, run(21)}), 20, kPastEnd},
      {"long run past the input", cat({{0x0F, 0x05}, run(19)}), 30, kPastEnd},
      {"match equal to the output left", cat({{0xF8}, p8, {0x7E, 0x08, 0x00, 0x01, 'Z'}}), 8 + 145, kMatchEnd},
      {"offset one past the window", cat({{0x0A}, run(10), {0x0B, 0x00, 0x01, 'Z'}}), 15, kOffset},
      // Distance 0 would copy whatever the output buffer held.
      {"near offset 0", {0x01, 'A', 0x80, 0x01, 'Z'}, 6, kOffset},
      {"two-byte offset 0", {0x01, 'A', 0x00, 0x00, 0x01, 'Z'}, 6, kOffset},
      {"input used up before the quantum's end", {0x11, 'A', 0x01, 0x00}, 10, kOverRead},
      {"input used up right after a long run", cat({{0x0F, 0x00}, run(15)}), 30, kOverRead},
  };
  // Each corrupt stream must return -1 and log exactly one text.
  for (const BadCase& c : cases) {
    const Quantum q = decode_whole(c.comp, c.n);
    EXPECT_EQ(q.result, -1) << c.name;
    EXPECT_EQ(q.texts, std::vector<std::string>{c.text}) << c.name;
  }
}

TEST(PebbleQuantum, FarWindowAcceptsEveryOffset) {
  const Bytes history = run(0x10000, 'A');
  // out sits 0x10000 bytes past the window start, so offset 0xFFFF lands on history[1]. The 4
  // bytes copied from there are followed by the literal 'Z'.
  const Quantum q = decode_whole({0x00, 0xFF, 0xFF, 0x01, 'Z'}, 5, history);
  EXPECT_EQ(q.result, 5);
  EXPECT_EQ(q.out, cat({Bytes(history.begin() + 1, history.begin() + 5), {'Z'}}));
}

// Appending 100 extra input bytes must change neither the count consumed nor the output. The
// decoder stops at the quantum's output end, and reads past the exact body do not alter the
// result.
TEST(PebbleQuantum, InputTailDecodesAsIfMoreDataFollowed) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    const RandomPebble r = random_pebble(seed, 0x4000);
    // For these single-quantum streams the first four bytes are the two-byte block header and the
    // two-byte quantum header.
    const Bytes body(r.stream.begin() + 4, r.stream.end());  // block and quantum header off
    if (r.stream[2] == 0xBF) continue;                       // stored
    Bytes padded = body;
    padded.resize(body.size() + 100, 0x5A);
    const Quantum exact = decode_whole(body, 0x4000);
    const Quantum more = decode_whole(padded, 0x4000);
    EXPECT_EQ(exact.result, static_cast<int64_t>(body.size())) << seed;
    EXPECT_EQ(more.result, exact.result) << seed;
    EXPECT_EQ(exact.out, r.raw) << seed;
    EXPECT_EQ(more.out, r.raw) << seed;
  }
}

// With the sliding-window flag set, the call fails before any output byte is written, so out stays
// all 0xEE.
TEST(PebbleQuantum, SlidingWindowIsRefusedWithoutWriting) {
  LogCapture log;
  const Bytes comp = cat({{0x04}, run(4)});
  Bytes out(4, 0xEE);
  EXPECT_EQ(Pebble_decode_quantum(out.data(), out.data() + 4, comp.data(), comp.data() + comp.size(), true, out.data()),
            -1);
  EXPECT_EQ(out, Bytes(4, 0xEE));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : Pebble sliding window decode not supported\n"});
}

// The store's call.
int64_t decompress(const Bytes& stream, Bytes& out, int64_t raw_len, uint8_t fill = 0xEE) {
  // The stream is copied to an exact-size buffer, and out is prefilled with fill so unwritten
  // bytes can be seen. The tests below expect the decoded length on success and 0 on failure.
  Bytes input = stream;
  out.assign(static_cast<size_t>(raw_len), fill);
  return PithLZ_Decompress(input.data(), static_cast<int64_t>(input.size()), out.data(), raw_len, 0, 0, 0, nullptr, 0,
                           nullptr, nullptr, nullptr, 0, 3);
}

TEST(PebbleStream, TileStreamsDecodeThroughTheEntryPoint) {
  // Block header, then the stored quantum header 0xBF 0xFF, then the 0x4000 raw bytes.
  Bytes stored = {0x8C, 0x02, 0xBF, 0xFF};
  append(stored, pebble_seed_pattern());
  const struct {
    const char* name;
    Bytes stream;
    Bytes expect;
  } cases[] = {
      {"far match tile", pebble_seed_tile(), pebble_seed_pattern()},
      {"memset quantum", {0x8C, 0x02, 0x7F, 0xFF, 0x5A}, Bytes(0x4000, 0x5A)},
      {"stored quantum", stored, pebble_seed_pattern()},
  };
  for (const auto& c : cases) {
    LogCapture log;
    // Decoding into buffers prefilled with 0x00 and then with 0xFF must give the same bytes, which
    // shows every output byte was written.
    for (uint8_t fill : {0x00, 0xFF}) {
      Bytes out;
      EXPECT_EQ(decompress(c.stream, out, 0x4000, fill), 0x4000) << c.name;
      EXPECT_EQ(out, c.expect) << c.name;
    }
    EXPECT_TRUE(log.texts().empty()) << c.name;
  }
}

TEST(PebbleStream, TruncatedTilesAreRefused) {
  const Bytes tile = pebble_seed_tile();
  // Each proper prefix must return 0 with the entry point's failure text last. The prefix one byte
  // short of whole is checked below with its exact pair of texts.
  for (size_t len = 2; len < tile.size(); ++len) {  // one byte is no block header at all
    LogCapture log;
    Bytes out;
    EXPECT_EQ(decompress(Bytes(tile.begin(), tile.begin() + static_cast<long>(len)), out, 0x4000), 0) << len;
    ASSERT_FALSE(log.texts().empty()) << len;
    EXPECT_EQ(log.texts().back(), "PITH ERROR : LZ corruption : PithLZ_Decompress failed (0 != 16384)\n") << len;
  }
  LogCapture log;
  Bytes out;
  EXPECT_EQ(decompress(Bytes(tile.begin(), tile.end() - 1), out, 0x4000), 0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "PITH ERROR : LZ corruption : PithLZ_Decompress : DecodeSome wanted more comp data\n",
                             "PITH ERROR : LZ corruption : PithLZ_Decompress failed (0 != 16384)\n"}));
}

TEST(PebbleStream, QuantumReadingPastItsLengthIsRefused) {
  // The token stream needs 16 bytes but the header gives it 15: the decoder reads into the next
  // bytes, and the entry point refuses the count.
  Bytes tile = pebble_seed_tile();
  tile[3] = 0x0E;
  // The extra zero byte keeps the over-read inside the input. The refusal therefore comes from the
  // length check and not from running out of data.
  tile.push_back(0x00);
  LogCapture log;
  Bytes out;
  EXPECT_EQ(decompress(tile, out, 0x4000), 0);
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"PITH ERROR : LZ corruption : not complen!\n",
                                      "PITH ERROR : LZ corruption : PithLZ_Decompress failed (0 != 16384)\n"}));
}

TEST(PebbleStream, RandomParsesRoundTrip) {
  const struct {
    size_t raw_len;
    uint32_t seeds;
  } sizes[] = {{0x4000, 1500}, {0x4001, 50}, {0x10000 + 123, 30}, {0x40000 + 0x4000 + 7, 6}};
  for (const auto& s : sizes) {
    for (uint32_t seed = 0; seed < s.seeds; ++seed) {
      // The seed mixes in the length, so each size gets its own streams.
      const RandomPebble r = random_pebble(seed * 7919 + static_cast<uint32_t>(s.raw_len), s.raw_len);
      Bytes out;
      ASSERT_EQ(decompress(r.stream, out, static_cast<int64_t>(s.raw_len)), static_cast<int64_t>(s.raw_len))
          << s.raw_len << " seed " << seed;
      ASSERT_EQ(out, r.raw) << s.raw_len << " seed " << seed;
    }
  }
}

TEST(PebbleStream, FirstBlockWithoutResetNeedsAWideWindow) {
  Bytes tile = pebble_seed_tile();
  // This clears the reset flag of 0x8C. A first block that does not reset asks for window before
  // the output, and none is given.
  tile[0] = 0x0C;
  LogCapture log;
  Bytes out;
  EXPECT_EQ(decompress(tile, out, 0x4000), 0);
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"PITH ERROR : you didn't give me enough window!\n",
                                      "PITH ERROR : LZ corruption : PithLZ_Decompress failed (0 != 16384)\n"}));
}

}  // namespace
