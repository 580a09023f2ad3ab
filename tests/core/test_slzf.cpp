// The Slate and Shale decoder: chunk layout and phase 1, the packet parse, hand-built tiles
// through the entry point, split phases, and random parses written by a test-side writer and
// checked against the output built beside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/slz_format.h"
#include "decoder_suite.hpp"
#include "decompress/slz.h"
#include "decompress/slzf.h"
#include "log_capture.hpp"
#include "pithlz.h"
#include "slate_writer.hpp"

namespace {

using namespace tarvo::test;

// Output length of the hand-built tiles below; each one's long match is sized so that the parse
// ends exactly at 0x4000 bytes.
constexpr int64_t kTile = 0x4000;
// A tile of one LZ chunk at window position 0 from its parts; first8 defaults to "ABCDEFGH".
Bytes tile(SlateChunk c) {
  if (c.first8.empty()) c.first8 = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  // The chunk is wrapped in a block so the result can go straight to decompress.
  return slate_block(slate_chunk(c));
}

TEST(SlateStream, TileStreamsDecodeThroughTheEntryPoint) {
  // The stored quantum is its header bytes followed by the raw pattern itself.
  Bytes stored = {0x8C, 0x0A, 0x0B, 0xFF, 0xFF};
  append(stored, slate_seed_pattern());
  Bytes memcpy_block = {0xCC, 0x0A};
  append(memcpy_block, slate_seed_pattern());
  const struct {
    const char* name;
    Bytes stream;
    Bytes expect;
  } cases[] = {
      {"long match tile", slate_seed_tile(), slate_seed_pattern()},
      {"entropy-only Huffman chunk",
       {0x8C, 0x0A, 0x00, 0x00, 0x07, 0x20, 0xFF, 0xFC, 0x00, 0x03, 0x00, 0x50, 0x40},
       Bytes(kTile, 'A')},
      {"entropy-only RLE chunk", {0x8C, 0x0A, 0x00, 0x00, 0x05, 0x30, 0xFF, 0xFC, 0x00, 0x01, 0x41}, Bytes(kTile, 'A')},
      {"memset quantum", {0x8C, 0x0A, 0x07, 0xFF, 0xFF, 0x5A}, Bytes(kTile, 0x5A)},
      {"stored quantum", stored, slate_seed_pattern()},
      {"memcpy block", memcpy_block, slate_seed_pattern()},
  };
  for (const auto& c : cases) {
    // Decoding into buffers pre-filled two different ways shows that every expected byte was
    // written by the decoder and not left over from the fill.
    for (uint8_t fill : {0x00, 0xFF}) {
      const Decoded d = decompress(c.stream, kTile, fill);
      EXPECT_EQ(d.result, kTile) << c.name;
      EXPECT_EQ(d.out, c.expect) << c.name;
      EXPECT_TRUE(d.texts.empty()) << c.name << ": " << (d.texts.empty() ? "" : d.texts[0]);
    }
  }
}

TEST(SlateStream, TruncatedTilesAreRefused) {
  const Bytes t = slate_seed_tile();
  // Every prefix from 2 bytes up to one byte short must return 0, and the entry point's failure
  // text must come last.
  for (size_t len = 2; len < t.size(); ++len) {
    const Decoded d = decompress(Bytes(t.begin(), t.begin() + static_cast<long>(len)));
    EXPECT_EQ(d.result, 0) << len;
    ASSERT_FALSE(d.texts.empty()) << len;
    EXPECT_EQ(d.texts.back(), failed()) << len;
  }
}

// Literals that close every tile built by packets_chunk, after its long match.
constexpr size_t kTailLiterals = 16;

// A tile of one LZ chunk: the packets under test cover `covered` bytes after the first 8, then a
// long match from 8 back and 16 literals fill the tile (a tile of literals would not be shorter
// than its raw bytes).
SlateChunk packets_chunk(Bytes packets, Bytes head, std::vector<uint32_t> offsets, Bytes excess, size_t covered,
                         uint32_t type = 1) {
  SlateChunk c;
  c.type = type;
  // The literals array is consumed in order, so the packets' own literals come first and the 16
  // closing literals last.
  append(head, letters(kTailLiterals));
  c.literals = raw_array(head);
  // Packet 0x01 is the long match that fills the rest of the tile before the closing literals.
  packets.push_back(0x01);
  c.packets = raw_array(packets);
  // The long match's new offset, taken after any offsets the packets under test use.
  offsets.push_back(8);
  c.offsets = slate_plain_offsets(offsets);
  // 91 is packet 0x01's length with excess 0; for example, covered 0 gives 0x4000 - 8 - 0 - 16 -
  // 91 = 16269.
  put_slate_excess(excess, static_cast<uint32_t>(kTile - 8 - covered - kTailLiterals - 91));
  c.excess = std::move(excess);
  return c;
}

Bytes expect_tile(const Bytes& middle) {
  Bytes b = abc_repeat(8);
  // After the middle, the long match is modelled byte by byte from 8 back, so its overlapping copy
  // keeps repeating the last 8 bytes up to the closing literals.
  append(b, middle);
  while (b.size() < kTile - kTailLiterals) b.push_back(b[b.size() - 8]);
  append(b, letters(kTailLiterals));
  return b;
}

TEST(SlateParse, PacketFormsWriteTheirBytes) {
  const struct {
    const char* name;
    SlateChunk chunk;
    Bytes middle;
  } cases[] = {
      {"0x80 adds nothing", packets_chunk({0x80}, {}, {}, {}, 0), {}},
      {"0x88 copies one byte from 8 back", packets_chunk({0x88}, {}, {}, {}, 1), {'A'}},
      {"0x18 copies 3 bytes at a new offset", packets_chunk({0x18}, {}, {8}, {}, 3), {'A', 'B', 'C'}},
      {"0x21 writes a literal, then 4 bytes at a new offset",
       packets_chunk({0x21}, {'x'}, {9}, {}, 5),
       {'x', 'A', 'B', 'C', 'D'}},
      {"packet 0 with excess 0 takes 64 literals", packets_chunk({0x00}, letters(64, 'A'), {}, {0}, 64),
       letters(64, 'A')},
      {"packet 0 with excess 252,1,0 takes 320 literals",
       packets_chunk({0x00}, letters(320, 'A'), {}, {252, 1, 0}, 320), letters(320, 'A')},
      {"packet 1 with excess 0 copies 91 bytes", packets_chunk({0x01}, {}, {8}, {0}, 91), abc_repeat(91)},
  };
  // Each case must fill the whole tile with no log text.
  for (const auto& c : cases) {
    const Decoded d = decompress(tile(c.chunk));
    EXPECT_EQ(d.result, kTile) << c.name;
    EXPECT_EQ(d.out, expect_tile(c.middle)) << c.name;
    EXPECT_TRUE(d.texts.empty()) << c.name << ": " << (d.texts.empty() ? "" : d.texts[0]);
  }
}

TEST(SlateParse, SubLiteralsAddTheByteOneLastOffsetBack) {
  SlateChunk c;
  // Type 0 is the mode whose literals add to an earlier byte, as the checks below show.
  c.type = 0;
  c.first8 = Bytes(8, 0xFE);
  Bytes lits = {0x05};
  append(lits, letters(kTailLiterals));
  c.literals = raw_array(lits);
  // 0x81 takes the one literal, and 0x01 is the long match at offset 8.
  c.packets = raw_array({0x81, 0x01});
  c.offsets = slate_plain_offsets({8});
  // 9 counts the 8 first bytes plus the single literal.
  put_slate_excess(c.excess, static_cast<uint32_t>(kTile - 9 - kTailLiterals - 91));
  const Decoded d = decompress(tile(c));
  ASSERT_EQ(d.result, kTile);
  // 0x05 plus the 0xFE eight bytes back is 0x103, which wraps to 0x03.
  EXPECT_EQ(d.out[8], 0x03);
  // The trailing literals add to the bytes one last offset back too.
  for (size_t i = kTile - kTailLiterals; i < static_cast<size_t>(kTile); ++i)
    ASSERT_EQ(d.out[i], static_cast<uint8_t>(lits[i - (kTile - kTailLiterals) + 1] + d.out[i - 8])) << i;
}

TEST(SlateParse, BrokenChunksAreRefusedWithTheirTexts) {
  // The expected log: the chunk's own text when there is one, then the quantum failure, then the
  // entry point's failure.
  auto texts = [](std::string first) {
    std::vector<std::string> t;
    if (!first.empty()) t.push_back(first);
    t.push_back(kQuantumFail);
    t.push_back(failed());
    return t;
  };
  SlateChunk extra_literal = packets_chunk({0x80}, {}, {}, {}, 0);
  // One literal more than the 16 closing ones, so one is left unread.
  extra_literal.literals = raw_array(letters(kTailLiterals + 1));
  SlateChunk extra_excess = packets_chunk({0x80}, {}, {}, {}, 0);
  // A value after the long match's excess, which nothing reads.
  extra_excess.excess.push_back(7);
  const struct {
    const char* name;
    SlateChunk chunk;
    std::vector<std::string> texts;
  } cases[] = {
      {"match before the window", packets_chunk({0x18}, {}, {9}, {}, 3),
       texts("PITH ERROR : corruption : mp >= window_base\n")},
      {"escape packet in the window's first half", packets_chunk({0x17}, {}, {}, {}, 28), texts("")},
      {"literal left over", extra_literal,
       texts("PITH ERROR : corruption : arrays->literals_ptr == arrays->literals_end\n")},
      {"offset left over", packets_chunk({0x80}, {}, {8}, {}, 0),
       texts("PITH ERROR : corruption : arrays->off16_ptr == arrays->off16_end\n")},
      {"excess left over", extra_excess,
       texts("PITH ERROR : corruption : arrays->excesses_ptr == arrays->excesses_end\n")},
      // Word copies from fewer than 8 bytes back would read bytes not yet written.
      {"offset below 8", packets_chunk({0x18}, {}, {7}, {}, 3), texts("PITH ERROR : corruption : off16 >= 8\n")},
      {"new offset missing", packets_chunk({0x18}, {}, {}, {}, 3),
       texts("PITH ERROR : corruption : ( off16_ptr <= off16_end )\n")},
      {"long run past the half", packets_chunk({0x00}, {}, {}, {0xFC, 0xFF, 0x0F}, 0),
       texts("PITH ERROR : corruption : (lrl <= ptPtrDiff(parse_chunk_end-to_ptr))\n")},
      {"long match past the half", packets_chunk({0x01}, {}, {8}, {0xFC, 0xFF, 0x0F}, 0),
       texts("PITH ERROR : corruption : ( ml <= ptPtrDiff(parse_chunk_end-to_ptr) )\n")},
      {"too few literals for the half", packets_chunk({0x80}, {}, {}, {}, 1),
       texts("PITH ERROR : corruption : (literals_ptr+lrl <= literals_end)\n")},
  };
  // Each broken chunk makes the entry point return 0 with exactly its list of texts.
  for (const auto& c : cases) {
    const Decoded d = decompress(tile(c.chunk));
    EXPECT_EQ(d.result, 0) << c.name;
    EXPECT_EQ(d.texts, c.texts) << c.name;
  }
}

TEST(SlateChunkLayout, LzChunksNeed128Bytes) {
  for (int64_t n : {127, 128}) {
    SlateChunk c;
    c.first8 = abc_repeat(8);
    c.literals = raw_array(letters(kTailLiterals));
    c.packets = raw_array({0x01});
    c.offsets = slate_plain_offsets({8});
    // For n = 128 the excess is 128 - 8 - 16 - 91 = 13; for 127 it is 12, and that chunk is
    // refused on its length before any parse.
    put_slate_excess(c.excess, static_cast<uint32_t>(n - 8 - kTailLiterals - 91));
    const Decoded d = decompress(slate_block(slate_chunk(c)), n);
    if (n == 127) {
      EXPECT_EQ(d.result, 0);
      EXPECT_EQ(d.texts,
                (std::vector<std::string>{"PITH ERROR : corruption : chunk_len >= 128\n", kQuantumFail, failed(127)}));
    } else {
      EXPECT_EQ(d.result, 128);
      Bytes expect = abc_repeat(128 - kTailLiterals);
      append(expect, letters(kTailLiterals));
      EXPECT_EQ(d.out, expect);
    }
  }
}

// Phase 1 alone on one chunk's payload, far into its window unless said otherwise.
struct Phase1 {
  int32_t result;
  slzF_chunk_arrays rec;
  std::vector<std::string> texts;
};

// Runs phase 1 alone on a chunk, reading from three bytes in to skip the chunk header, with out
// and scratch owned by the caller so that pointers in rec stay valid after the call.
Phase1 phase1(const Bytes& chunk, int64_t n, int64_t window_pos, Bytes& out, Bytes& scratch) {
  // Collects the texts logged while it is in scope; they are copied out before it ends.
  LogCapture log;
  Phase1 p{};
  out.assign(static_cast<size_t>(n), 0);
  // Scratch is sized by the library's own figure for a Slate chunk of n bytes.
  scratch.assign(static_cast<size_t>(slz_decoder_scratch_size(PithLZ_Compressor_Slate, n)), 0);
  p.result = slzF_decode_chunk_phase1(1, chunk.data() + 3, chunk.data() + chunk.size(), out.data(), n, window_pos,
                                      scratch.data(), scratch.data() + scratch.size(), &p.rec);
  p.texts = log.texts();
  return p;
}

// Empty literal, packet and offset arrays, so that a test sets only the array under test.
SlateChunk empty_parts() {
  SlateChunk c;
  c.literals = raw_array({});
  c.packets = raw_array({});
  c.offsets = slate_plain_offsets({});
  return c;
}

TEST(SlateChunkLayout, SplitOffsetsMergeHighAndLowBytes) {
  SlateChunk c = empty_parts();
  // The leading 0xFF,0xFF pair selects the split form: an array of high bytes, then one of low
  // bytes.
  c.offsets = {0xFF, 0xFF};
  append(c.offsets, raw_array({0x12, 0x00}));
  append(c.offsets, raw_array({0x34, 0xFF}));
  Bytes out, scratch;
  const Bytes chunk = slate_chunk(c);
  const Phase1 p = phase1(chunk, 0x4000, 0x20000, out, scratch);
  ASSERT_EQ(p.result, 1);
  ASSERT_EQ(p.rec.off16_end - p.rec.off16_ptr, 4);
  // Each offset joins the low byte from the second array with the high byte from the first: 0x34
  // with 0x12 is 0x1234, and 0xFF with 0x00 is 0x00FF, stored little-endian.
  EXPECT_EQ(Bytes(p.rec.off16_ptr, p.rec.off16_end), (Bytes{0x34, 0x12, 0xFF, 0x00}));

  c.offsets = {0xFF, 0xFF};
  append(c.offsets, raw_array({0x12, 0x00}));
  append(c.offsets, raw_array({0x34}));
  const Bytes unequal = slate_chunk(c);
  // Two high bytes against one low byte is refused.
  EXPECT_EQ(phase1(unequal, 0x4000, 0x20000, out, scratch).texts,
            std::vector<std::string>{"PITH ERROR : corruption : off16s_hi_count == off16s_lo_count\n"});
}

TEST(SlateChunkLayout, EscapeCountsAndOffsets) {
  // v = 0xFFF005: the first half's count follows in two bytes, the second half has 5.
  SlateChunk c = empty_parts();
  c.escapes = {0x05, 0xF0, 0xFF, 0x02, 0x00};
  const uint32_t values[] = {0x10, 0x20000, 1, 2, 3, 4, 0x30000};
  // Each escape offset is stored as three little-endian bytes, two for the first half and five for
  // the second.
  for (uint32_t v : values) append(c.escapes, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  Bytes out, scratch;
  const Bytes chunk = slate_chunk(c);
  const Phase1 p = phase1(chunk, 0x4000, 0x20000, out, scratch);
  ASSERT_EQ(p.result, 1) << (p.texts.empty() ? "" : p.texts[0]);
  ASSERT_EQ(p.rec.escape_count1, 2);
  ASSERT_EQ(p.rec.escape_count2, 5);
  EXPECT_EQ(std::vector<uint32_t>(p.rec.escape_offsets1, p.rec.escape_offsets1 + 2),
            (std::vector<uint32_t>{0x10, 0x20000}));
  EXPECT_EQ(std::vector<uint32_t>(p.rec.escape_offsets2, p.rec.escape_offsets2 + 5),
            (std::vector<uint32_t>{1, 2, 3, 4, 0x30000}));

  // At the window's start the first half admits only 0, the second up to 0x10000.
  const struct {
    Bytes escapes;
    int32_t result;
  } window_cases[] = {
      {{0x00, 0x10, 0x00, 0x00, 0x00, 0x00}, 1},
      {{0x00, 0x10, 0x00, 0x01, 0x00, 0x00}, -1},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, 1},
      {{0x01, 0x00, 0x00, 0x01, 0x00, 0x01}, -1},
  };
  // Each case holds one escape offset: 0 passes and 0x100 fails in the first half, while 0x10000
  // passes and 0x10001 fails in the second.
  for (const auto& w : window_cases) {
    SlateChunk wc = empty_parts();
    // A chunk at the window's start carries its first 8 bytes; the chunks decoded at 0x20000 above
    // carry none.
    wc.first8 = abc_repeat(8);
    wc.escapes = w.escapes;
    const Bytes wchunk = slate_chunk(wc);
    const Phase1 wp = phase1(wchunk, 0x4000, 0, out, scratch);
    EXPECT_EQ(wp.result, w.result);
    if (w.result < 0) {
      EXPECT_EQ(wp.texts, std::vector<std::string>{"PITH ERROR : corruption : (intptr_t)off24 <= max_offset\n"});
    }
  }
}

TEST(SlateChunkLayout, LargeWindowsTakeAFourthEscapeByte) {
  const Bytes bytes = {0x00, 0x00, 0xC0, 0x02};
  uint32_t value = 0;
  {
    LogCapture log;
    // The three bytes read 0xC00000, which is above a limit of 0xBFFFFE, so they are refused.
    EXPECT_EQ(slzF_decode_off24(bytes.data(), bytes.data() + 3, &value, 1, 0xBFFFFE), -1);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : corruption : (intptr_t)off24 <= max_offset\n"});
  }
  // With a limit past 0xBFFFFF a fourth byte follows, and all 4 bytes are consumed.
  EXPECT_EQ(slzF_decode_off24(bytes.data(), bytes.data() + 4, &value, 1, 0x2000000), 4);
  // The fourth byte, 2, adds 2 * 0x400000, giving 0x1400000.
  EXPECT_EQ(value, 0xC00000u + 2 * 0x400000u);
  LogCapture log;
  // At a limit of 0xBFFFFF the decoder asks for the fourth byte, which is not there.
  EXPECT_EQ(slzF_decode_off24(bytes.data(), bytes.data() + 3, &value, 1, 0xBFFFFF), -1);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : corruption : comp_ptr < comp_end\n"});
}

TEST(SlateParse, EscapePacketsCopyFromBeforeTheHalf) {
  // A chunk far into its window: history, then 256 bytes whose first 8 come from escape packet 3.
  constexpr int64_t kHistory = 0x20000;
  constexpr int64_t n = 256;
  Bytes buffer(static_cast<size_t>(kHistory + n), 0);
  // History bytes of i * 13 vary, so a copy from the wrong distance would show.
  for (size_t i = 0; i < static_cast<size_t>(kHistory); ++i) buffer[i] = static_cast<uint8_t>(i * 13);
  uint8_t* out = buffer.data() + kHistory;
  // Escape 0x100 copies from 256 bytes back; escape 0 must be refused.
  for (const auto& [escape, ok] : {std::pair{0x100u, true}, std::pair{0u, false}}) {
    SlateChunk c = empty_parts();
    c.literals = raw_array(letters(n - 8));
    c.packets = raw_array({0x03});
    // The first three bytes are the count word, then one three-byte escape offset.
    c.escapes = {0x00, 0x10, 0x00, uint8_t(escape), uint8_t(escape >> 8), 0x00};
    const Bytes chunk = slate_chunk(c);
    Bytes scratch(static_cast<size_t>(slz_decoder_scratch_size(PithLZ_Compressor_Slate, n)));
    slzF_chunk_arrays rec{};
    LogCapture log;
    ASSERT_EQ(slzF_decode_chunk_phase1(1, chunk.data() + 3, chunk.data() + chunk.size(), out, n, kHistory,
                                       scratch.data(), scratch.data() + scratch.size(), &rec),
              1);
    // Phase 2 uses the record phase 1 filled, on the same output and window position.
    const int32_t r = slzF_decode_chunk_phase2(1, out, n, kHistory, out + n, &rec);
    if (ok) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(Bytes(out, out + 8), Bytes(out - 0x100, out - 0x100 + 8));
      EXPECT_EQ(Bytes(out + 8, out + n), letters(n - 8));
    } else {
      // Escape offset 0 names the half's first byte, which the match itself is about to write.
      EXPECT_EQ(r, -1);
      EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : corruption : mp + 8 <= to_ptr\n"});
    }
  }
}

TEST(SlateStream, FirstHalfPacketCountMayNotExceedThePackets) {
  // The first half is one long match and 16 literals; the 1-byte second half is a literal.
  SlateChunk c;
  c.first8 = abc_repeat(8);
  c.literals = raw_array(letters(kTailLiterals + 1));
  c.packets = raw_array({0x01});
  c.offsets = slate_plain_offsets({8});
  // 0x10000 - 8 - 16 - 91 = 65421, so the long match ends the first half 16 literals short.
  put_slate_excess(c.excess, static_cast<uint32_t>(0x10000 - 8 - kTailLiterals - 91));
  // A count of 2 claims more packets than the first half holds, and decoding must be refused.
  c.packets_count1 = 2;
  const Decoded bad = decompress(slate_block(slate_chunk(c)), 0x10001);
  EXPECT_EQ(bad.result, 0);
  EXPECT_EQ(bad.texts, (std::vector<std::string>{kQuantumFail, failed(0x10001)}));
  c.packets_count1 = 1;
  const Decoded good = decompress(slate_block(slate_chunk(c)), 0x10001);
  ASSERT_EQ(good.result, 0x10001);
  Bytes expect = abc_repeat(0x10000 - kTailLiterals);
  append(expect, letters(kTailLiterals + 1));
  EXPECT_EQ(good.out, expect);
}

TEST(SlateStream, SplitPhasesGiveWhatBothPhasesGive) {
  const RandomSlate r = random_slate(17, 0x40000, {0, true});
  const Bytes quantum(r.stream.begin() + 5, r.stream.end());  // block and quantum headers off
  // The scratch size is rounded up to a multiple of 16; for example, 100 becomes 112.
  const int64_t need = (slz_decoder_scratch_size(PithLZ_Compressor_Slate, 0x20000) + 15) & ~int64_t{15};
  Bytes scratch(static_cast<size_t>(2 * need));
  // Different fills show that both decodes wrote every byte.
  Bytes split(0x40000, 0xEE), whole(0x40000, 0x11);
  const int64_t len = static_cast<int64_t>(quantum.size());
  ASSERT_EQ(slzF_decode_quantum(split.data(), split.data() + split.size(), quantum.data(), len, 0, scratch.data(),
                                len > 0 ? 2 * need : 0, 1),
            len);
  // The quantum is decoded in two calls, phase 1 then phase 2, into the same output and scratch.
  ASSERT_EQ(slzF_decode_quantum(split.data(), split.data() + split.size(), quantum.data(), len, 0, scratch.data(),
                                2 * need, 2),
            len);
  // The whole decode in one call, given a single scratch size.
  ASSERT_EQ(
      slzF_decode_quantum(whole.data(), whole.data() + whole.size(), quantum.data(), len, 0, scratch.data(), need, 3),
      len);
  EXPECT_EQ(split, r.raw);
  EXPECT_EQ(whole, r.raw);
}

TEST(SlateStream, CodedArraysRoundTrip) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    // Options are the literal type from seed % 2, split from seed % 4 < 2, and coded arrays on.
    const SlateOptions options{seed % 2, seed % 4 < 2, true};
    // The first 36 seeds make one tile; the last four pass 0x40000.
    const size_t raw_len = seed < 36 ? 0x4000 : 0x40000 + 0x100;
    const RandomSlate r = random_slate(seed + 1000, raw_len, options);
    const Decoded d = decompress(r.stream, static_cast<int64_t>(raw_len));
    ASSERT_EQ(d.result, static_cast<int64_t>(raw_len)) << seed << ": " << (d.texts.empty() ? "" : d.texts[0]);
    ASSERT_EQ(d.out, r.raw) << seed;
    SlateOptions raw_arrays = options;
    raw_arrays.coded_arrays = false;
    // The coded stream must be shorter than the same parse with raw arrays, or nothing was coded.
    EXPECT_LT(r.stream.size(), random_slate(seed + 1000, raw_len, raw_arrays).stream.size()) << "nothing coded";
  }
}

TEST(SlateStream, RandomParsesRoundTrip) {
  const struct {
    size_t raw_len;
    uint32_t seeds;
  } sizes[] = {{0x4000, 200}, {0x10001, 10}, {0x20001, 6}, {0x40000 + 0x20000, 3}};
  // Sizes cover a tile, one byte past 0x10000, one past 0x20000, and 0x60000, with fewer seeds as
  // the size grows.
  for (const auto& s : sizes) {
    for (uint32_t type : {0u, 1u}) {
      for (bool split : {false, true}) {
        for (uint32_t seed = 0; seed < s.seeds; ++seed) {
          // Each stream is built with the literal type and split choice under test.
          const RandomSlate r = random_slate(seed * 31 + type * 7 + split, s.raw_len, {type, split});
          const Decoded d = decompress(r.stream, static_cast<int64_t>(s.raw_len));
          ASSERT_EQ(d.result, static_cast<int64_t>(s.raw_len))
              << s.raw_len << " type " << type << " split " << split << " seed " << seed << ": "
              << (d.texts.empty() ? "" : d.texts[0]);
          ASSERT_EQ(d.out, r.raw) << s.raw_len << " type " << type << " split " << split << " seed " << seed;
        }
      }
    }
  }
}

}  // namespace
