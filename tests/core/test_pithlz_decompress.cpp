// The decompress entry point on hand-built streams: what decodes, what is refused and with
// which texts, and that the result never depends on what the buffers held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "array_writer.hpp"
#include "basalt_writer.hpp"
#include "common/slz_array_format.h"
#include "granite_writer.hpp"
#include "log_capture.hpp"
#include "pithlz.h"
#include "slate_writer.hpp"

namespace {

using namespace tarvo::test;

// Length of one tile, and the `raw_len` most cases ask for. kFailed16384 below spells the same
// count in its text.
constexpr int64_t kTile = 16384;

// Last line logged when a 16384-byte decode stops short. The first number is what was produced,
// the second what was asked.
const std::string kFailed16384 = "PITH ERROR : LZ corruption : PithLZ_Decompress failed (0 != 16384)\n";
// Logged when one quantum fails. In the refusals below it always comes before the final `failed
// (...)` line.
const std::string kQuantumFail = "PITH ERROR : LZ corruption : DecodeOneQuantum fail!\n";

// What one decode gives back: the return value and the whole output buffer as it stood afterwards.
struct Decoded {
  int64_t result;
  Bytes out;
};

// The system's call, with the output pre-filled and, when `scratch_fill` is given, the decoder
// memory lent by the caller and pre-filled too.
Decoded decode(const Bytes& stream, int64_t raw_len, uint8_t out_fill, int scratch_fill = -1, int32_t threadPhase = 3) {
  Bytes input = stream;  // exact size, so any over-read shows under the sanitizers
  // The output holds at least one byte, so `data()` stays a real pointer even for the `raw_len` 0
  // case. It is filled with `out_fill` so that any byte the decoder fails to write shows up.
  Decoded d{0, Bytes(static_cast<size_t>(raw_len > 0 ? raw_len : 1), out_fill)};
  Bytes memory;
  // With `scratch_fill` at -1 the memory stays empty and null/0 is passed, so the decoder uses its
  // own memory. Otherwise the caller lends exactly
  // PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded bytes.
  if (scratch_fill >= 0) memory.assign(PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded, uint8_t(scratch_fill));
  // The shown tests use these argument slots: the fifth for the safety request, the seventh for
  // the trace level, the eighth for the dictionary base, the ninth for the window span, then the
  // callback and its data, the lent memory and its size, and the phase.
  d.result = PithLZ_Decompress(input.data(), static_cast<int64_t>(input.size()), d.out.data(), raw_len, 0, 0, 0,
                               nullptr, 0, nullptr, nullptr, memory.empty() ? nullptr : memory.data(),
                               static_cast<int64_t>(memory.size()), threadPhase);
  return d;
}

// A varied tile, so a misplaced byte is seen. For example, i = 256 gives 1792 + 1 = 0x701, which
// is stored as 0x01.
Bytes pattern_tile() {
  Bytes raw(kTile);
  for (int64_t i = 0; i < kTile; ++i) raw[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return raw;
}

// A stream that must decode to `expect`, with `name` printed when an assertion fails.
struct GoodCase {
  const char* name;
  Bytes stream;
  Bytes expect;
};

// Builds every accepted stream used by the tests. The hand-laid tiles come first, then random
// parses in each chunk form, the Basalt tiles, and one tile carrying a checksum. Every `expect` is
// one tile long.
std::vector<GoodCase> good_cases() {
  std::vector<GoodCase> cases = {
      {"stored", stored_tile(pattern_tile()), pattern_tile()},
      {"memset", memset_tile(0x5A), Bytes(kTile, 0x5A)},
      {"rle fill", rle_fill_tile(0xAB), Bytes(kTile, 0xAB)},
      {"huffman fill", huffman_fill_tile(0xC3), Bytes(kTile, 0xC3)},
      {"long match, laid out by hand", long_match_tile_raw(), long_match_pattern()},
      {"long match, raw", long_match_tile(), long_match_pattern()},
      {"long match, sub", long_match_tile({.sub = true}), long_match_pattern()},
      {"long match, excess flag", long_match_tile({.excess_flag = true}), long_match_pattern()},
      {"long match, offset mode byte", long_match_tile({.mode_byte = true}), long_match_pattern()},
  };
  // Five chunk forms: the plain one, each option alone, and all three options together.
  const LzChunkOptions forms[] = {{},
                                  {.sub = true},
                                  {.excess_flag = true},
                                  {.mode_byte = true},
                                  {.sub = true, .excess_flag = true, .mode_byte = true}};
  // The seed advances once per tile, so the 15 random LZ tiles (5 forms × 3) use seeds 1 to 15.
  uint32_t seed = 1;
  for (const LzChunkOptions& form : forms) {
    for (int k = 0; k < 3; ++k, ++seed) {
      RandomLzTile t = random_lz_tile(seed, kTile, form);
      cases.push_back({"random parse", t.stream, t.raw});
    }
  }
  cases.push_back({"basalt, laid out by hand", basalt_seed_tile(), slate_seed_pattern()});
  // Six Basalt types with seeds 40 to 45. Even types use eight-packet arrays, and the offset mode
  // cycles 0, 1, 2.
  for (uint32_t type = 0; type < 6; ++type) {
    const RandomBasalt t =
        random_basalt(type + 40, kTile,
                      {.type = type, .eight_packet_arrays = type % 2 == 0, .offset_mode = static_cast<int>(type % 3)});
    cases.push_back({"basalt random parse", t.stream, t.raw});
  }
  // Checksums are read past, never compared.
  Bytes with_checksum = long_match_tile_raw();
  // Sets bit 7 of the second byte. The three bytes inserted at offset 5 must then be skipped,
  // since the expected output is unchanged.
  with_checksum[1] |= 0x80;
  with_checksum.insert(with_checksum.begin() + 5, {0x12, 0x34, 0x56});
  cases.push_back({"checksum flag", with_checksum, long_match_pattern()});
  return cases;
}

// Each good case is decoded under four buffer states. There are two output fills with the
// decoder's own memory, and two with lent memory that is zeroed or patterned. Every result must
// match and nothing may be logged.
TEST(Decompress, HandBuiltTilesDecodeWhateverTheBuffersHeld) {
  for (const GoodCase& c : good_cases()) {
    LogCapture log;
    // -1 selects the decoder's own memory. Any other value is the fill of the lent scratch.
    for (auto [out_fill, scratch_fill] : {std::pair{0x00, -1}, {0xFF, -1}, {0x00, 0x00}, {0xA5, 0x5A}}) {
      const Decoded d = decode(c.stream, kTile, static_cast<uint8_t>(out_fill), scratch_fill);
      ASSERT_EQ(d.result, kTile) << c.name;
      ASSERT_EQ(d.out, c.expect) << c.name;
    }
    // gtest streams the message only when the check fails, so `front()` is reached only when an
    // entry exists.
    EXPECT_TRUE(log.entries().empty()) << c.name << ": " << log.entries().front().text;
  }
}

// In place: the stream at the end of the output's own buffer, as a caller short of memory lays it
// out. Raw arrays and entropy-only chunks that the output would overwrite before they are read go
// through the scratch first, so the bytes come out as they do from separate buffers.
TEST(Decompress, InPlaceGivesWhatSeparateBuffersGive) {
  // Adds Slate tiles and entropy-only chunks to the good cases. These are the layouts most at risk
  // when input and output share one buffer.
  std::vector<GoodCase> cases = good_cases();
  for (uint32_t type : {0u, 1u}) {
    // Seeds 5 and 6. Type 1 also turns on the second option.
    const RandomSlate r = random_slate(5 + type, kTile, {type, type == 1});
    cases.push_back({"slate", r.stream, r.raw});
  }
  // Entropy-only chunks whose payload is read while the output grows towards it.
  Bytes text(kTile);
  // Picks from eight letters by (i*i + i/7) % 8. For example, i = 3 gives 9 % 8 = 1, which is 'b'.
  // This gives the Huffman coder an uneven mix of letters.
  for (int64_t i = 0; i < kTile; ++i) text[i] = static_cast<uint8_t>("abcdefgh"[(i * i + i / 7) % 8]);
  const Bytes huff = huff_array(text, huff_code_lengths(text), CodeLenForm::runs, false);
  for (uint8_t kind : {0x06, 0x0A}) {
    // A reset block header, 0x8C, followed by the chunk kind under test.
    Bytes stream = {0x8C, kind};
    // A 24-bit big-endian field. It holds the payload size minus one, ORed with 3 shifted to bit
    // 18, the same form as one_chunk_stored in bad_cases.
    put_be24(stream, static_cast<uint32_t>(huff.size() - 1) | (3u << 18));
    append(stream, huff);
    cases.push_back({kind == 0x06 ? "granite entropy-only" : "slate entropy-only", stream, text});
  }
  for (const GoodCase& c : cases) {
    // The buffer is as long as whichever is larger, the output or the stream. The 0xEE fill marks
    // bytes the decode never wrote.
    Bytes buffer(std::max(c.expect.size(), c.stream.size()), 0xEE);
    // The stream sits flush against the buffer's end, so the output, growing from the front,
    // closes in on input not yet read.
    uint8_t* const in = buffer.data() + buffer.size() - c.stream.size();
    std::copy(c.stream.begin(), c.stream.end(), in);
    // No memory is lent here, so any staging must fit in the decoder's own memory.
    EXPECT_EQ(PithLZ_Decompress(in, static_cast<int64_t>(c.stream.size()), buffer.data(), kTile, 0, 0, 0, nullptr, 0,
                                nullptr, nullptr, nullptr, 0, PithLZ_Decode_ThreadPhaseAll),
              kTile)
        << c.name;
    // Only the first `expect.size()` bytes are compared. The rest of the buffer may still hold
    // stream bytes.
    EXPECT_TRUE(std::equal(c.expect.begin(), c.expect.end(), buffer.begin())) << c.name;
  }
}

// Every byte of the small hand-built streams replaced by edge values and near misses, and cuts: each
// decode must end cleanly, and what it gives must not depend on the buffers' old contents.
TEST(Decompress, DamagedStreamsEndCleanlyWhateverTheBuffersHeld) {
  // Refusals log texts, and this capture keeps them out of the test output.
  LogCapture quiet;
  for (const GoodCase& c : good_cases()) {
    // Only streams of 64 bytes or fewer are mutated. Each byte gets 12 values, so larger tiles
    // would multiply the run time.
    if (c.stream.size() > 64) continue;
    for (size_t at = 0; at < c.stream.size(); ++at) {
      const uint8_t was = c.stream[at];
      for (int value :
           {0x00, 0x01, 0x03, 0x7F, 0x80, 0xC0, 0xFF, was ^ 0x01, was ^ 0x10, was ^ 0x80, was + 1, was - 1}) {
        Bytes damaged = c.stream;
        damaged[at] = static_cast<uint8_t>(value);
        // The same damaged stream is decoded over outputs of all zeros and all ones. A result that
        // differed would mean stale bytes leaked into it.
        const Decoded a = decode(damaged, kTile, 0x00);
        const Decoded b = decode(damaged, kTile, 0xFF);
        ASSERT_EQ(a.result, b.result) << c.name << " byte " << at << " = " << value;
        // Outputs are compared only on success. A refused decode may leave partial writes that the
        // test does not pin down.
        if (a.result != 0) {
          ASSERT_EQ(a.out, b.out) << c.name << " byte " << at << " = " << value;
        }
      }
    }
  }
  // Every strict prefix of a good stream, from empty upwards, must be refused. The step is 1 +
  // size/64, so a 200-byte stream is cut every 4 bytes.
  for (const GoodCase& c : good_cases()) {
    for (size_t cut = 0; cut < c.stream.size(); cut += 1 + c.stream.size() / 64) {
      const Bytes prefix(c.stream.begin(), c.stream.begin() + static_cast<ptrdiff_t>(cut));
      EXPECT_EQ(decode(prefix, kTile, 0).result, 0) << c.name << " cut at " << cut;
    }
  }
}

// Decoding with phase 3 must match running phase 1 and then phase 2 over the same output and the
// same lent memory. The second call relies on what the first left in both.
TEST(Decompress, SplitPhasesGiveWhatBothPhasesGive) {
  // Two LZ chunks in one quantum, the second reaching back into the first.
  const size_t n = 0x20000 + 0x4000;
  Bytes raw(n);
  // A period of 8, so matches at distance 8 reproduce the data.
  for (size_t i = 0; i < n; ++i) raw[i] = static_cast<uint8_t>(i % 8);
  // The first chunk starts at position 0. The second starts at 0x20000 and reads back into the
  // first.
  Bytes chunks = lz_chunk(raw.data(), 0x20000, 0, {{0, 8, 0x20000 - 16}});
  append(chunks, lz_chunk(raw.data() + 0x20000, 0x4000, 0x20000, {{5, 8, 0x4000 - 24}}, {.sub = true}));
  // The LZ pair above, plus one tile each of random LZ, RLE fill, stored and Basalt, all checked
  // through the split.
  std::vector<Bytes> streams = {granite_block(chunks), random_lz_tile(77, kTile, {.sub = true}).stream,
                                rle_fill_tile(3), stored_tile(pattern_tile()),
                                random_basalt(78, kTile, {.type = 2, .eight_packet_arrays = true}).stream};
  // Decoded lengths, in step with `streams` by index.
  std::vector<int64_t> lengths = {static_cast<int64_t>(n), kTile, kTile, kTile, kTile};

  for (size_t s = 0; s < streams.size(); ++s) {
    // The reference decode: output filled 0x11, lent scratch filled 0x22, both phases in one call.
    const Decoded both = decode(streams[s], lengths[s], 0x11, 0x22, 3);
    ASSERT_EQ(both.result, lengths[s]) << s;

    // Different fills from the reference (0x33 and 0x44), so a match also shows the split does not
    // depend on old buffer contents.
    Bytes memory(PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded, 0x33);
    Bytes out(static_cast<size_t>(lengths[s]), 0x44);
    for (int32_t phase : {1, 2}) {
      ASSERT_EQ(
          PithLZ_Decompress(streams[s].data(), static_cast<int64_t>(streams[s].size()), out.data(), lengths[s], 0, 0, 0,
                            nullptr, 0, nullptr, nullptr, memory.data(), static_cast<int64_t>(memory.size()), phase),
          lengths[s])
          << s << " phase " << phase;
    }
    // Phase 2 leaves the finished output, which must equal the single-call result byte for byte.
    EXPECT_EQ(out, both.out) << s;
  }
}

// A quantum may end in a stored chunk after an RLE chunk. The 100 stored bytes land after the
// 0x20000 filled ones, for 131172 bytes in all.
TEST(Decompress, TwoChunkQuantumHoldsAStoredChunk) {
  const int64_t n = 0x20000 + 100;
  Bytes chunks = {0x37, 0xFF, 0xFC, 0x00, 0x01, 0xAB};  // RLE fill of 0x20000 bytes
  const Bytes tail = Bytes(100, 0x3C);
  // The stored chunk carries the 100 bytes of 0x3C as they are.
  append(chunks, stored_chunk(tail.data(), tail.size()));
  Bytes expect(static_cast<size_t>(n), 0xAB);
  std::memset(expect.data() + 0x20000, 0x3C, 100);
  LogCapture log;
  // The granite_block default is relied on for a reset block here, since this is the first block.
  const Decoded d = decode(granite_block(chunks), n, 0);
  EXPECT_EQ(d.result, n);
  EXPECT_EQ(d.out, expect);
  EXPECT_TRUE(log.entries().empty());
}

// The output starts 0x40000 bytes after the dictionary base, and the only match copies a whole
// tile from that distance back.
TEST(Decompress, WholeMatchCopiesFromTheDictionary) {
  Bytes buffer(0x40000 + kTile, 0);
  // Bytes are mixed with i >> 9, so a copy from any wrong offset would differ.
  for (size_t i = 0; i < 0x40000; ++i) buffer[i] = static_cast<uint8_t>(i ^ (i >> 9));
  const Bytes stream = {0x0C, 0x06, 0x03, 0xFF, 0xFF, 0x7F, 0xFF, 0x86};  // matchOff 0x40000, no reset
  LogCapture log;
  const int64_t result = PithLZ_Decompress(stream.data(), static_cast<int64_t>(stream.size()), buffer.data() + 0x40000,
                                           kTile, 0, 0, 0, buffer.data(), 0, nullptr, nullptr, nullptr, 0, 3);
  // The return counts from the dictionary base, so it is 0x40000 plus the tile, not just the tile.
  EXPECT_EQ(result, 0x40000 + kTile);
  // The tile must equal the first kTile bytes of the buffer, the ones exactly 0x40000 back.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + kTile, buffer.begin() + 0x40000));
  EXPECT_TRUE(log.entries().empty());

  // An offset smaller than the length repeats the pattern, as a byte-by-byte copy would.
  Bytes near(0x40000 + kTile, 0);
  // The three bytes just before the output are 10, 11, 12. The rest of the dictionary is zero.
  for (int i = 0; i < 3; ++i) near[0x40000 - 3 + i] = static_cast<uint8_t>(10 + i);
  const Bytes stream3 = {0x0C, 0x06, 0x03, 0xFF, 0xFF, 0x80, 0x02};  // matchOff 3
  ASSERT_EQ(PithLZ_Decompress(stream3.data(), static_cast<int64_t>(stream3.size()), near.data() + 0x40000, kTile, 0, 0,
                              0, near.data(), 0, nullptr, nullptr, nullptr, 0, 3),
            0x40000 + kTile);
  // The pattern repeats with period 3. For example, byte 4 is 10 + 4 % 3 = 11.
  for (int64_t i = 0; i < kTile; ++i) ASSERT_EQ(near[0x40000 + i], 10 + i % 3) << i;
}

// Two blocks in one call: a reset memset block, then an LZ block that depends on the first block's
// output.
TEST(Decompress, MultiBlockStreamsStepBlockByBlock) {
  // 0x44000 bytes: 0x40000 of 0x11, then a tile whose last 16 bytes are 0 to 15.
  const int64_t n = 0x40000 + kTile;
  Bytes expect(static_cast<size_t>(n), 0x11);
  for (int i = 0; i < 16; ++i) expect[static_cast<size_t>(n) - 16 + i] = static_cast<uint8_t>(i);
  // A memset block, then an LZ block without reset whose chunk has the first block as window,
  // so it carries no first 8 bytes and its first match reaches back across the block start.
  Bytes stream = memset_tile(0x11);
  // The final `false` builds the block without reset. The chunk is placed at 0x40000, so it
  // reaches back into the memset output.
  append(stream, granite_block(lz_chunk(expect.data() + 0x40000, kTile, 0x40000, {{0, 8, kTile - 16}}), false));
  LogCapture log;
  // Output filled 0xEE, so a byte the decoder skipped would fail the comparison.
  const Decoded d = decode(stream, n, 0xEE);
  EXPECT_EQ(d.result, n);
  EXPECT_EQ(d.out, expect);
  EXPECT_TRUE(log.entries().empty());
}

// A stream that must be refused with 0, with the exact log texts in order.
struct BadCase {
  const char* name;
  Bytes stream;
  int64_t raw_len;
  std::vector<std::string> texts;
};

// Takes the vector by value, so the caller's stream is left whole.
Bytes without_last_byte(Bytes b) {
  b.pop_back();
  return b;
}

// One stream per refusal path. Most are a good tile with a byte or length changed.
std::vector<BadCase> bad_cases() {
  const Bytes hundred(100, 0x77);
  // A one-chunk quantum whose 24-bit field gives 103 bytes, holding a stored chunk of 100 raw
  // bytes. It is decoded asking for 100, and the log shows compLen over rawLen being refused.
  Bytes one_chunk_stored = {0x8C, 0x06};
  put_be24(one_chunk_stored, 0x0C0000 | (103 - 1));
  append(one_chunk_stored, stored_chunk(hundred.data(), 100));

  // An LZ chunk well under 128 bytes long, padded with 0x40 zeros.
  Bytes short_lz = {0x8C, 0x06, 0x0C, 0x00, 0x42, 0x80, 0x00, 0x40};
  append(short_lz, Bytes(0x40, 0));

  // The long-match tile with its bit region cut to one byte whose count code overruns it.
  Bytes crossed = long_match_tile_raw();
  // The last four bytes become a single 0x01.
  crossed.resize(crossed.size() - 4);
  crossed.push_back(0x01);
  crossed[4] = 0x21;  // compLen 34
  crossed[7] = 0x1F;  // body of 31 bytes

  // The compLen byte is raised and one byte is appended, so the quantum claims more than its
  // chunks read.
  Bytes extra_byte = long_match_tile_raw();
  extra_byte[4] = 0x25;
  extra_byte.push_back(0);

  Bytes rle_short = rle_fill_tile(1);
  rle_short[8] = 0xF8;  // rawLen 16383

  Bytes no_reset = long_match_tile_raw();
  // Clearing bit 7 of the first byte drops the reset, which the very first block must have.
  no_reset[0] = 0x0C;

  Bytes basalt_one_byte = memset_tile(0);
  // A memset tile turned into the Basalt case named below.
  basalt_one_byte[1] = 12;
  basalt_one_byte[2] = 0x0C;  // a normal quantum of one byte: too short for a chunk header
  basalt_one_byte[3] = 0x00;
  basalt_one_byte[4] = 0x00;

  Bytes far_whole_match = {0x8C, 0x06, 0x03, 0xFF, 0xFF, 0x80, 0x07};  // offset 8 with nothing before

  // Expected texts include every follow-on line, such as kQuantumFail and kFailed16384, in the
  // order logged.
  return {
      {"rawLen 0", memset_tile(1), 0, {"PITH ERROR : PithLZ_Decompress: asked for len 0\n"}},
      {"stored tile cut short",
       without_last_byte(stored_tile(pattern_tile())),
       kTile,
       {"PITH ERROR : LZ corruption : PithLZ_Decompress : DecodeSome wanted more comp data\n", kFailed16384}},
      {"LZ tile cut short",
       without_last_byte(long_match_tile_raw()),
       kTile,
       {"PITH ERROR : LZ corruption : PithLZ_Decompress : DecodeSome wanted more comp data\n", kFailed16384}},
      {"first byte zero",
       {0x00, 0x01, 0x02},
       kTile,
       {"PITH ERROR : PithLZ_Decompress: first byte is zero; this is likely not valid compressed data!\n"}},
      {"one byte", {0x8C}, kTile, {"PITH ERROR : Invalid chunk compressor in PithLZ_GetAllChunksCompressor\n"}},
      {"legacy block",
       {0x8C, 0x00, 0x00},
       kTile,
       {"PITH ERROR : PithLZ_Decompress: asked to decode legacy compressor; not supported!\n"}},
      {"first block without reset",
       no_reset,
       kTile,
       {"PITH ERROR : only legacy compressors do sliding window!\n", kFailed16384}},
      {"one-chunk quantum holding a stored chunk",
       one_chunk_stored,
       100,
       {"PITH ERROR : LZ corruption : qh.compLen > qh_rawLen!\n",
        "PITH ERROR : LZ corruption : PithLZ_Decompress failed (0 != 100)\n"}},
      {"LZ chunk below 128 bytes",
       short_lz,
       100,
       {"PITH ERROR : corruption : chunk_len >= 128\n", kQuantumFail,
        "PITH ERROR : LZ corruption : PithLZ_Decompress failed (0 != 100)\n"}},
      {"crossed readers",
       crossed,
       kTile,
       {"PITH ERROR : corruption : vb1_init <= vb2_init\n", "PITH ERROR : corruption : invalid excess stream\n",
        kQuantumFail, kFailed16384}},
      {"quantum longer than its chunks",
       extra_byte,
       kTile,
       {"PITH ERROR : LZ corruption : not complen!\n", kFailed16384}},
      {"entropy-only chunk one byte short", rle_short, kTile, {kQuantumFail, kFailed16384}},
      {"Basalt quantum shorter than a chunk header", basalt_one_byte, kTile, {kQuantumFail, kFailed16384}},
      {"whole match before the start",
       far_whole_match,
       kTile,
       {"PITH ERROR : LZ corruption : wholematch offset too large!\n", kFailed16384}},
      {"invalid block header",
       {0x9C, 0x06, 0x00},
       kTile,
       {"PITH ERROR : LZ corruption : invalid header..\n",
        "PITH ERROR : Invalid chunk compressor in PithLZ_GetAllChunksCompressor\n"}},
  };
}

// Each broken stream returns 0 and logs exactly its texts. A fresh capture per case keeps them
// separate.
TEST(Decompress, BrokenStreamsAreRefusedWithTheirTexts) {
  for (const BadCase& c : bad_cases()) {
    LogCapture log;
    EXPECT_EQ(decode(c.stream, c.raw_len, 0).result, 0) << c.name;
    EXPECT_EQ(log.texts(), c.texts) << c.name;
  }
}

// Each call breaks one argument rule, and the log must list the refusals in the same order as the
// calls.
TEST(Decompress, BadArgumentsAreRefusedInOrder) {
  const Bytes stream = memset_tile(1);
  Bytes out(kTile);
  Bytes small_memory(1000);
  LogCapture log;
  // Null output.
  EXPECT_EQ(PithLZ_Decompress(stream.data(), 6, nullptr, kTile, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 3),
            0);
  // Null input.
  EXPECT_EQ(PithLZ_Decompress(nullptr, 6, out.data(), kTile, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 3), 0);
  // Output one byte after the dictionary base, a distance that is not a block multiple.
  EXPECT_EQ(PithLZ_Decompress(stream.data(), 6, out.data() + 1, kTile - 1, 0, 0, 0, out.data(), 0, nullptr, nullptr,
                              nullptr, 0, 3),
            0);
  // Phase 1 alone, with no memory lent.
  EXPECT_EQ(
      PithLZ_Decompress(stream.data(), 6, out.data(), kTile, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 1), 0);
  // 1000 bytes lent, less than the phased decoder needs.
  EXPECT_EQ(PithLZ_Decompress(stream.data(), 6, out.data(), kTile, 0, 0, 0, nullptr, 0, nullptr, nullptr,
                              small_memory.data(), static_cast<int64_t>(small_memory.size()), 3),
            0);
  // A negative length would leave the end open and let the stream write as far as it says.
  EXPECT_EQ(PithLZ_Decompress(stream.data(), 6, out.data(), -5, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 3),
            0);
  // The fifth argument set to 1 asks for safety, and the legacy block cannot give it.
  const Bytes legacy = {0x8C, 0x00, 0x00};
  EXPECT_EQ(
      PithLZ_Decompress(legacy.data(), 3, out.data(), kTile, 1, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 3), 0);
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{
                "PITH ERROR : bad parameter : decodeTo != 0\n",
                "PITH ERROR : bad parameter : compBuf != 0\n",
                "PITH ERROR : PithLZ_Decompress: dictionary backup distance must be a multiple of PITHLZ_BLOCK_LEN\n",
                "PITH ERROR : PithLZ_Decompress: asked for threaded decode but decoderMemory < "
                "PithLZ_ThreadPhased_BlockDecoderMemorySizeNeeded\n",
                "PITH ERROR : PithLZ_Decompress : decoder memory given, but too small!\n",
                "PITH ERROR : PithLZ_Decompress: asked for negative len\n",
                "PITH ERROR : PithLZ_Decompress: Requested Fuzz Safety, saw a compressor that can't decode Safe\n",
            }));
}

// The window span (ninth argument) over the long-match tile. Spans of 0 and 2 × kTile decode
// normally. 0x3000 is refused as not a power of two. 0x2000 is a power of two but is refused
// because the tile is not a legacy kind.
TEST(Decompress, OnlyLegacyKindsWouldDecodeIntoASlidingWindow) {
  const Bytes stream = long_match_tile_raw();
  Bytes out(kTile);
  const struct {
    int64_t span;
    std::vector<std::string> texts;
  } cases[] = {
      {0, {}},
      {kTile * 2, {}},
      {0x3000, {"PITH ERROR : sliding window must be pow2!\n", kFailed16384}},
      {0x2000, {"PITH ERROR : only legacy compressors do sliding window!\n", kFailed16384}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const int64_t result = PithLZ_Decompress(stream.data(), static_cast<int64_t>(stream.size()), out.data(), kTile, 0,
                                             0, 0, nullptr, c.span, nullptr, nullptr, nullptr, 0, 3);
    // An empty text list means the decode must succeed with the full tile.
    EXPECT_EQ(result, c.texts.empty() ? kTile : 0) << c.span;
    EXPECT_EQ(log.texts(), c.texts) << c.span;
  }
}

// The callback runs after each block with running raw and compressed totals. A nonzero answer
// stops the decode, and the call then returns 0.
TEST(Decompress, CallbackSeesEveryStepAndCanStopTheDecode) {
  struct Seen {
    int calls = 0;
    int64_t raw = 0, comp = 0;
    int answer = 0;
  };
  // No captures, so the lambda converts to the plain function pointer the C entry point takes. The
  // last two parameters are the totals.
  auto callback = [](void* data, const uint8_t*, int64_t, const uint8_t*, int64_t, int64_t raw, int64_t comp) {
    Seen* seen = static_cast<Seen*>(data);
    ++seen->calls;
    seen->raw = raw;
    seen->comp = comp;
    return seen->answer;
  };
  // Two 6-byte blocks: a reset block (0x8C) filling 0x11, then a block without reset (0x0C)
  // filling 0x22.
  Bytes stream = {0x8C, 0x06, 0x07, 0xFF, 0xFF, 0x11, 0x0C, 0x06, 0x07, 0xFF, 0xFF, 0x22};
  Bytes out(0x40000 + 10);
  Seen seen;
  EXPECT_EQ(PithLZ_Decompress(stream.data(), 12, out.data(), 0x40000 + 10, 0, 0, 0, nullptr, 0, callback, &seen,
                              nullptr, 0, 3),
            0x40000 + 10);
  // One call per block. The last totals are the full 262154 raw bytes and 12 compressed bytes.
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.raw, 0x40000 + 10);
  EXPECT_EQ(seen.comp, 12);
  // The last byte comes from the second block.
  EXPECT_EQ(out.back(), 0x22);

  LogCapture log;
  Seen stop;
  // Stopping after the first block leaves 262144 of 262154 bytes, which the failure text reports.
  stop.answer = 1;
  EXPECT_EQ(PithLZ_Decompress(stream.data(), 12, out.data(), 0x40000 + 10, 0, 0, 0, nullptr, 0, callback, &stop,
                              nullptr, 0, 3),
            0);
  EXPECT_EQ(stop.calls, 1);
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"PITH ERROR : LZ corruption : PithLZ_Decompress failed (262144 != 262154)\n"});
}

// The seventh argument is the trace level. At 2 the log stays empty, and at 3 three lines appear
// for a one-block memset tile.
TEST(Decompress, TraceLinesAppearOnlyFromTraceLevelThree) {
  const Bytes stream = memset_tile(9);
  Bytes out(kTile);
  LogCapture log;
  ASSERT_EQ(
      PithLZ_Decompress(stream.data(), 6, out.data(), kTile, 0, 0, 2, nullptr, 0, nullptr, nullptr, nullptr, 0, 3),
      kTile);
  EXPECT_TRUE(log.entries().empty());
  ASSERT_EQ(
      PithLZ_Decompress(stream.data(), 6, out.data(), kTile, 0, 0, 3, nullptr, 0, nullptr, nullptr, nullptr, 0, 3),
      kTile);
  // `texts(1)` reads the captured trace lines. Their content includes the quantum's 16384 length
  // and the fill byte.
  EXPECT_EQ(log.texts(1), (std::vector<std::string>{
                              "PithLZ_Decompress about to DecodeSome, starting at comp 0 -> raw 0\n",
                              "CHUNK header @ 0  , compressor 8=Granite reset \n",
                              "QH : 16384 , 0 , 00000009\n",
                          }));
}

// An entropy-only tile: an interval multi-array that deals two fills out to the tile in `intervals`
// pieces, a long one from the first fill and one byte each from the second. After the fills, its
// index and length arrays take six bytes of scratch per interval, so the count of intervals sets
// the scratch the tile needs: 14,341 take all that a 16 KiB tile has.
Bytes intervals_tile(int intervals) {
  // The long interval is coded as lenlog2 10 plus 10 extra bits holding `first - 1024`. With 14341
  // intervals, first is 2044, so the bits hold 1020.
  constexpr int kLongBits = 10;
  // Every interval but the first is one byte long. For example, 14342 intervals give first = 16384
  // - 14341 = 2043.
  const uint32_t first = static_cast<uint32_t>(kTile - (intervals - 1));
  // The first interval reads index 1 and the rest read index 2. The index array holds one more
  // entry than there are intervals, ending in 0.
  Bytes indices(static_cast<size_t>(intervals), 2);
  indices[0] = 1;
  indices.push_back(0);
  Bytes lenlog2(static_cast<size_t>(intervals), 0);
  lenlog2[0] = kLongBits;
  // Codes an array as RLE from the literal and command split that rle_commands produces.
  auto rle = [](const Bytes& data) {
    Bytes literals, commands;
    rle_commands(data, &literals, &commands);
    return coded_array(SLZ_ARRAY_RLE, static_cast<int64_t>(data.size()), rle_payload(literals, commands));
  };
  MsbWriter lengths;
  lengths.put(first - (1u << kLongBits), kLongBits);
  const Bytes region = lengths.finish();
  // Both fills are 0x77, so the output is all 0x77 however the intervals interleave. The test
  // therefore checks the scratch limit, not the order of bytes.
  Bytes payload = {0x82};
  append(payload, coded_array(SLZ_ARRAY_RLE, first, {0x77}));
  append(payload, coded_array(SLZ_ARRAY_RLE, intervals - 1, {0x77}));
  // The region's size goes in as a 16-bit little-endian value ahead of the index and length
  // arrays.
  put_le16(payload, static_cast<uint32_t>(region.size()));
  append(payload, rle(indices));
  append(payload, rle(lenlog2));
  append(payload, region);
  return granite_block(coded_array(SLZ_ARRAY_MULTI, kTile, payload));
}

// The decoder's own memory, on the stack or the heap, holds the scratch that
// PithLZ_DecoderMemorySize names and no more: a tile that needs all of it decodes, one with an
// interval more is refused, and decodes when the caller lends more memory.
TEST(Decompress, OwnMemoryHoldsExactlyTheNamedScratch) {
  // The smallest count the own memory still holds, and one more.
  const Bytes fits = intervals_tile(14341);
  const Bytes over = intervals_tile(14342);
  const Decoded d = decode(fits, kTile, 0);
  EXPECT_EQ(d.result, kTile);
  EXPECT_EQ(d.out, Bytes(kTile, 0x77));
  LogCapture log;
  EXPECT_EQ(decode(over, kTile, 0).result, 0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{kQuantumFail, kFailed16384}));
  // Lending the phased-decoder memory, zero-filled, is enough for the tile that was just refused.
  EXPECT_EQ(decode(over, kTile, 0, 0x00).result, kTile);
}

// Each entry expects 168 alone, or 168 + 0xD020 plus a multiple of the length. Slate adds 2× the
// length and Granite 3×. For Granite at 0x4000 that is 168 + 53280 + 49152 = 102600. A length of 0
// is costed as 0x20000, and the out-of-range compressors -1 and Count use the 3× form.
TEST(DecoderMemorySize, FollowsTheCompressorAndLength) {
  const struct {
    PithLZ_Compressor compressor;
    int64_t raw_len;
    int32_t expect;
  } cases[] = {
      {PithLZ_Compressor_Granite, 0x4000, 102600},
      {PithLZ_Compressor_None, 0x4000, 168},
      {PithLZ_Compressor_Pebble, 0x40000, 168},
      {PithLZ_Compressor_Slate, 0x4000, 168 + 0xD020 + 2 * 0x4000},
      {PithLZ_Compressor_Granite, 0x20000, 168 + 0xD020 + 3 * 0x20000},
      {PithLZ_Compressor_Granite, 0, 168 + 0xD020 + 3 * 0x20000},
      {-1, 0x100, 168 + 0xD020 + 3 * 0x100},
      {PithLZ_Compressor_Count, 0x100, 168 + 0xD020 + 3 * 0x100},
  };
  // The third argument is null, so only the total is asked for.
  for (const auto& c : cases) EXPECT_EQ(PithLZ_DecoderMemorySize(c.compressor, c.raw_len, nullptr), c.expect);
  int32_t header = 0;
  LogCapture log;
  // Marble returns -1 with the log text shown, yet still writes 168 through the header pointer.
  EXPECT_EQ(PithLZ_DecoderMemorySize(PithLZ_Compressor_Marble, 0x4000, &header), -1);
  EXPECT_EQ(header, 168);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : Legacy LZ VTable not installed"});
}

}  // namespace
