// The Basalt decoder: the hand-laid tile through the entry point, chunk layout and phase 1, the
// packet parse of every literal mode and packet form, the checks it makes beyond the layout's own,
// split phases, and random parses written by the test-side writer and checked against the bytes
// built beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array_writer.hpp"
#include "basalt_writer.hpp"
#include "common/slz_format.h"
#include "decoder_suite.hpp"
#include "decompress/slz.h"
#include "decompress/slzhc.h"
#include "log_capture.hpp"
#include "lz_bit_region.hpp"
#include "pithlz.h"
#include "slate_writer.hpp"

namespace {

using namespace tarvo::test;

constexpr int64_t kTile = 0x4000;
// The texts of a refused tile: the decoder's own, then the entry point's.
std::vector<std::string> refused(const std::string& text, int64_t raw_len) {
  std::vector<std::string> t;
  if (!text.empty()) t.push_back(text);
  t.push_back(kQuantumFail);
  t.push_back(failed(raw_len));
  return t;
}

Bytes raw(const Bytes& data) { return raw_array(data, HeaderForm::normal); }

std::string first_text(const Decoded& d) { return d.texts.empty() ? "" : d.texts[0]; }

// Literals that code to a few bytes.
Bytes fill(size_t n) { return Bytes(n, 'z'); }

// ---- chunks laid out by hand ---------------------------------------------------------------

// One LZ chunk at window position 0 with every array raw: the packet bytes, the literal arrays,
// the new offsets (as distances, in mode 0 unless a mode is given) and the excess values in the
// order they are stored (literal runs' from the front, matches' from the back).
struct Hand {
  uint32_t type = 1;
  Bytes first8 = abc_repeat(8);
  std::vector<Bytes> literals = {{}};
  Bytes packets;
  std::vector<Bytes> packet_arrays;  // the eight-array form, when not empty
  std::vector<uint32_t> offsets;
  int offset_mode = 0;
  std::vector<uint32_t> excesses;
};

BasaltChunk parts(const Hand& h) {
  BasaltChunk c;
  c.type = h.type;
  c.first8 = h.first8;
  std::vector<OffsetCode> codes;
  Bytes code_bytes, lows;
  for (uint32_t d : h.offsets) {
    const uint32_t mode = static_cast<uint32_t>(h.offset_mode);
    codes.push_back(mode == 0 ? mode0_code(d) : mode1_code(mode == 1 ? d : d / mode));
    code_bytes.push_back(codes.back().code);
    if (mode > 1) lows.push_back(static_cast<uint8_t>(d % mode));
  }
  if (h.offset_mode > 0) c.offsets.push_back(static_cast<uint8_t>(h.offset_mode + 127));
  append(c.offsets, raw(code_bytes));
  if (h.offset_mode > 1) append(c.offsets, raw(lows));
  Bytes excess_bytes;
  std::vector<uint32_t> large;
  for (uint32_t v : h.excesses) put_excess(v, excess_bytes, large);
  c.excess = raw(excess_bytes);
  // Coded where that is shorter, so that a short chunk stays shorter than its bytes.
  const BasaltOptions coded{.coded_arrays = true, .interval_multiarrays = true};
  c.literals =
      h.literals.size() == 1 ? basalt_array(h.literals[0], coded, false) : basalt_multiarray(h.literals, coded);
  if (h.packet_arrays.empty()) {
    c.packets = raw(h.packets);
  } else {
    c.packets = {0x83};
    append(c.packets, basalt_multiarray(h.packet_arrays, {}));
  }
  c.region = counted_region(codes, large);
  return c;
}

Bytes tile(const Hand& h) { return basalt_block(basalt_chunk(parts(h))); }

// Packet bytes: match code m (7: an excess value), run code r (3: an excess value), offset index k
// (7: a new offset).
constexpr uint8_t packet(unsigned m, unsigned r, unsigned k) { return static_cast<uint8_t>(m | r << 3 | k << 5); }

// ---- the entry point -----------------------------------------------------------------------

TEST(BasaltStream, TileStreamsDecodeThroughTheEntryPoint) {
  Bytes stored = {0x8C, 0x0C, 0x0B, 0xFF, 0xFF};
  append(stored, slate_seed_pattern());
  const struct {
    const char* name;
    Bytes stream;
    Bytes expect;
  } cases[] = {
      {"hand-laid long match tile", basalt_seed_tile(), slate_seed_pattern()},
      {"entropy-only Huffman chunk",
       {0x8C, 0x0C, 0x00, 0x00, 0x07, 0x20, 0xFF, 0xFC, 0x00, 0x03, 0x00, 0x50, 0x40},
       Bytes(kTile, 'A')},
      {"entropy-only RLE chunk", {0x8C, 0x0C, 0x00, 0x00, 0x05, 0x30, 0xFF, 0xFC, 0x00, 0x01, 0x41}, Bytes(kTile, 'A')},
      {"memset quantum", {0x8C, 0x0C, 0x07, 0xFF, 0xFF, 0x5A}, Bytes(kTile, 0x5A)},
      {"stored quantum", stored, slate_seed_pattern()},
  };
  for (const auto& c : cases) {
    for (uint8_t fill : {0x00, 0xFF}) {
      const Decoded d = decompress(c.stream, kTile, fill);
      EXPECT_EQ(d.result, kTile) << c.name;
      EXPECT_EQ(d.out, c.expect) << c.name;
      EXPECT_TRUE(d.texts.empty()) << c.name << ": " << first_text(d);
    }
  }
}

TEST(BasaltStream, HandLaidTileIsTheLayoutsBytes) {
  // Rebuilt from its parts: the layout writer and the bytes laid out by hand agree.
  Hand h;
  h.literals = {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}};
  h.packets = {packet(7, 0, 0)};
  h.excesses = {16354};
  BasaltChunk c = parts(h);
  c.excess = raw_array({0xFF}, HeaderForm::compact);
  c.literals = raw_array(h.literals[0], HeaderForm::compact);
  EXPECT_EQ(basalt_block(basalt_chunk(c)), basalt_seed_tile());
}

TEST(BasaltStream, TruncatedTilesAreRefused) {
  const Bytes t = basalt_seed_tile();
  for (size_t len = 2; len < t.size(); ++len) {
    const Decoded d = decompress(Bytes(t.begin(), t.begin() + static_cast<long>(len)));
    EXPECT_EQ(d.result, 0) << len;
    ASSERT_FALSE(d.texts.empty()) << len;
    EXPECT_EQ(d.texts.back(), failed()) << len;
  }
}

// ---- chunk layout and phase 1 --------------------------------------------------------------

// Phase 1 alone on one chunk's payload (chunk header included in `chunk`).
struct Phase1 {
  int32_t result;
  slzHC_chunk_arrays rec;
  std::vector<std::string> texts;
};

Phase1 phase1(const Bytes& chunk, uint32_t type, int64_t n, int64_t window_pos, Bytes& out, Bytes& scratch) {
  LogCapture log;
  Phase1 p{};
  out.assign(static_cast<size_t>(n), 0);
  scratch.assign(static_cast<size_t>(slz_decoder_scratch_size(PithLZ_Compressor_Basalt, n)), 0xA5);
  p.result =
      slzHC_decode_chunk_phase1(static_cast<int32_t>(type), chunk.data() + 3, chunk.data() + chunk.size(), out.data(),
                                n, window_pos, scratch.data(), scratch.data() + scratch.size(), &p.rec);
  p.texts = log.texts();
  return p;
}

TEST(BasaltChunkLayout, OffsetModesAndPacketFormsFromTheirMarkerBytes) {
  Bytes out, scratch;
  // Mode byte 0x80: one offsets array; 0x81: two of equal length, the second array's bytes the
  // low parts; a second array of another length is refused without a text.
  Hand h;
  h.first8.clear();
  h.literals = {letters(120)};
  h.offsets = {1000, 8};
  h.packets = {packet(0, 0, 7), packet(0, 0, 7)};
  for (int mode : {1, 2}) {
    h.offset_mode = mode;
    const Phase1 p = phase1(basalt_chunk(parts(h)), 1, 128, 0x20000, out, scratch);
    ASSERT_EQ(p.result, 1) << mode;
    ASSERT_EQ(p.rec.offsets_count, 2) << mode;
    EXPECT_EQ(p.rec.offsets_ptr[0], -1000) << mode;
    EXPECT_EQ(p.rec.offsets_ptr[1], -8) << mode;
  }
  BasaltChunk unequal = parts(h);
  unequal.offsets = {0x81};
  append(unequal.offsets, raw({mode1_code(500).code, mode1_code(4).code}));
  append(unequal.offsets, raw({0}));
  const Phase1 p = phase1(basalt_chunk(unequal), 1, 128, 0x20000, out, scratch);
  EXPECT_EQ(p.result, -1);
  EXPECT_TRUE(p.texts.empty());

  // 0x83 opens the eight packet arrays; any other byte of 0x80 or more is refused.
  Hand eight;
  eight.literals = {letters(120)};
  eight.packet_arrays = std::vector<Bytes>(8);
  for (uint8_t mark : {0x80, 0x83, 0x84, 0xFF}) {
    BasaltChunk c = parts(eight);
    c.packets[0] = mark;
    const Phase1 q = phase1(basalt_chunk(c), 1, 128, 0, out, scratch);
    if (mark == 0x83) {
      EXPECT_EQ(q.result, 1);
      EXPECT_EQ(q.rec.packets_ptr, nullptr);
    } else {
      EXPECT_EQ(q.result, -1) << int(mark);
      EXPECT_EQ(q.texts, std::vector<std::string>{"PITH ERROR : corruption : num_packets_arrays == (1<<3)\n"});
    }
  }
}

TEST(BasaltChunkLayout, ArraysAreHeldToTheirLimits) {
  constexpr int64_t n = 300;
  Bytes out, scratch;
  // n / 3 offsets and n / 5 excess values are the most a chunk holds.
  const auto chunk_with = [](size_t offsets, size_t excesses) {
    Hand h;
    h.literals = {letters(n / 2)};
    BasaltChunk c = parts(h);
    c.offsets = raw(Bytes(offsets, 0x00));
    c.excess = raw(Bytes(excesses, 0x00));
    // Code 0 is an offset of 8 with four extra bits.
    c.region = counted_region(std::vector<OffsetCode>(offsets, mode0_code(8)), {});
    return basalt_chunk(c);
  };
  EXPECT_EQ(phase1(chunk_with(n / 3 + 1, 0), 1, n, 0, out, scratch).result, -1);
  EXPECT_EQ(phase1(chunk_with(0, n / 5 + 1), 1, n, 0, out, scratch).result, -1);
  EXPECT_EQ(phase1(chunk_with(n / 3, 0), 1, n, 0, out, scratch).result, 1);
  EXPECT_EQ(phase1(chunk_with(0, n / 5), 1, n, 0, out, scratch).result, 1);

  // Literal multi-arrays hold at most n bytes together, the eight packet arrays n / 2.
  for (size_t extra : {0, 1}) {
    Hand lit;
    lit.type = 2;
    lit.literals = {letters(n / 2), letters(n / 2 + extra)};
    EXPECT_EQ(phase1(basalt_chunk(parts(lit)), 2, n, 0, out, scratch).result, extra == 0 ? 1 : -1) << extra;
    Hand pk;
    pk.literals = {letters(n - 8)};
    pk.packet_arrays = std::vector<Bytes>(8);
    pk.packet_arrays[3] = Bytes(n / 2 + extra, 0);
    EXPECT_EQ(phase1(basalt_chunk(parts(pk)), 1, n, 0, out, scratch).result, extra == 0 ? 1 : -1) << extra;
  }
}

TEST(BasaltChunkLayout, BottomPartMayNotExceedTwiceTheChunk) {
  // 43,690 offsets take 174,760 bytes as 32-bit values; with 0x20000 literal bytes the bottom part
  // passes 262,144.
  constexpr int64_t n = 0x20000;
  Hand h;
  BasaltChunk c = parts(h);
  c.first8.clear();
  Bytes offsets_lits, offsets_cmds, lits_lits, lits_cmds;
  rle_commands(Bytes(n / 3, 0x00), &offsets_lits, &offsets_cmds);
  c.offsets = coded_array(3, n / 3, rle_payload(offsets_lits, offsets_cmds));
  rle_commands(Bytes(n, 'x'), &lits_lits, &lits_cmds);
  c.literals = coded_array(3, n, rle_payload(lits_lits, lits_cmds));
  Bytes out, scratch;
  const Phase1 p = phase1(basalt_chunk(c), 1, n, 0x20000, out, scratch);
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.texts, std::vector<std::string>{
                         "PITH ERROR : corruption : ptPtrDiff( scratch_ptr - scratch_space ) <= 2*chunk_len\n"});
}

TEST(BasaltChunkLayout, PayloadEndingAfterThePacketsIsRefused) {
  Hand h;
  h.literals = {fill(120)};
  BasaltChunk c = parts(h);
  c.region.clear();
  const Decoded d = decompress(basalt_block(basalt_chunk(c)), 128);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.texts, refused("PITH ERROR : slz_get_offsets_excesses failed\n", 128));
}

TEST(BasaltChunkLayout, ExcessValuesAreWrittenUpToTheirCountOnly) {
  // The literals lie right after the excess values: not one value more may be written.
  Hand h;
  h.literals = {letters(200)};
  h.excesses = {3, 300, 7};
  Bytes out, scratch;
  const Phase1 p = phase1(basalt_chunk(parts(h)), 1, 256, 0, out, scratch);
  ASSERT_EQ(p.result, 1);
  ASSERT_EQ(p.rec.excesses_count, 3);
  EXPECT_EQ(std::vector<uint32_t>(p.rec.excesses_ptr, p.rec.excesses_ptr + 3), (std::vector<uint32_t>{3, 300, 7}));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(p.rec.excesses_ptr + 3), p.rec.literals_ptrs[0]);
  EXPECT_EQ(Bytes(p.rec.literals_ptrs[0], p.rec.literals_ptrs[0] + 200), letters(200));
}

TEST(BasaltChunkLayout, LzChunksNeed128BytesAndTheirScratch) {
  for (int64_t n : {127, 128}) {
    Hand h;
    h.literals = {fill(static_cast<size_t>(n) - 8)};
    const Decoded d = decompress(tile(h), n);
    if (n == 127) {
      EXPECT_EQ(d.texts, refused("PITH ERROR : corruption : chunk_len >= 128\n", 127));
    } else {
      EXPECT_EQ(d.result, 128) << first_text(d);
    }
  }
  // One byte short of 0xD020 + 3 n fails an LZ chunk; a stored chunk needs no scratch.
  Hand h;
  h.literals = {fill(120)};
  const Bytes lz = basalt_chunk(parts(h));
  const Bytes stored = stored_chunk(abc_repeat(128).data(), 128);
  const int64_t need = slz_decoder_scratch_size(PithLZ_Compressor_Basalt, 128);
  for (const Bytes* quantum : {&lz, &stored}) {
    Bytes out(128), scratch(static_cast<size_t>(need));
    LogCapture log;
    const int64_t len = static_cast<int64_t>(quantum->size());
    const int64_t r = slzHC_decode_quantum(out.data(), out.data() + 128, quantum->data(), len, 0, scratch.data(),
                                           quantum == &lz ? need - 1 : 0, 3);
    if (quantum == &lz) {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : Basalt decoder scratch too small\n"});
      // With its scratch the answer counts the chunk header too.
      EXPECT_EQ(slzHC_decode_quantum(out.data(), out.data() + 128, quantum->data(), len, 0, scratch.data(), need, 3),
                len);
    } else {
      EXPECT_EQ(r, len);
    }
    Bytes expect = abc_repeat(8);
    append(expect, quantum == &lz ? fill(120) : abc_repeat(120));
    EXPECT_EQ(out, expect);
  }
}

// ---- the parse -----------------------------------------------------------------------------

// A 128-byte raw tile whose first packets are under test, expected to decode to the first 8 bytes
// and `middle`, then letters to the end.
struct ParseCase {
  const char* name;
  Hand hand;
  Bytes middle;
};

Hand raw_tile(Bytes packets, Bytes head, std::vector<uint32_t> offsets, std::vector<uint32_t> run_excesses,
              std::vector<uint32_t> match_excesses, size_t covered) {
  Hand h;
  append(head, fill(128 - 8 - covered));
  h.literals = {head};
  h.packets = packets;
  h.offsets = offsets;
  h.excesses = run_excesses;
  h.excesses.insert(h.excesses.end(), match_excesses.rbegin(), match_excesses.rend());
  return h;
}

Bytes expect_raw(const Bytes& middle) {
  Bytes b = abc_repeat(8);
  append(b, middle);
  append(b, fill(128 - b.size()));
  return b;
}

TEST(BasaltParse, PacketsWriteTheirBytes) {
  const Bytes abc = abc_repeat(64);
  const auto from = [&](size_t at, size_t len) {
    return Bytes(abc.begin() + static_cast<long>(at), abc.begin() + static_cast<long>(at + len));
  };
  const ParseCase cases[] = {
      {"no packets: one final run", raw_tile({}, {}, {}, {}, {}, 0), {}},
      {"m 0 copies 2 bytes from 8 back", raw_tile({packet(0, 0, 0)}, {}, {}, {}, {}, 2), from(0, 2)},
      {"m 6 copies 8", raw_tile({packet(6, 0, 0)}, {}, {}, {}, {}, 8), from(0, 8)},
      {"m 7 with excess 3 copies 9", raw_tile({packet(7, 0, 0)}, {}, {}, {}, {3}, 9), from(0, 9)},
      {"r 3 with excess 3 writes 3 literals",
       raw_tile({packet(0, 3, 0)}, {'x', 'y', 'z'}, {}, {3}, {}, 5),
       {'x', 'y', 'z', 'D', 'E'}},
      {"r 2 then a new offset of 9",
       raw_tile({packet(1, 2, 7)}, {'x', 'y'}, {9}, {}, {}, 5),
       {'x', 'y', 'B', 'C', 'D'}},
      {"runs take excess values from the front, matches from the back",
       raw_tile({packet(7, 3, 0), packet(7, 3, 0)}, letters(7, 'A'), {}, {4, 3}, {10, 11}, 4 + 16 + 3 + 17),
       [] {
         Bytes m = abc_repeat(8);
         const Bytes run1 = letters(4, 'A');
         Bytes out = m;
         append(out, run1);
         for (int i = 0; i < 16; ++i) out.push_back(out[out.size() - 8]);
         append(out, letters(3, 'E'));
         for (int i = 0; i < 17; ++i) out.push_back(out[out.size() - 8]);
         return Bytes(out.begin() + 8, out.end());
       }()},
      {"a run to the zone's end and a 16-byte match end the chunk with no final run",
       raw_tile({packet(7, 3, 0)}, fill(104), {}, {104}, {10}, 120),
       [] {
         Bytes out = abc_repeat(8);
         append(out, fill(104));
         for (int i = 0; i < 16; ++i) out.push_back(out[out.size() - 8]);
         return Bytes(out.begin() + 8, out.end());
       }()},
  };
  for (const ParseCase& c : cases) {
    const Decoded d = decompress(tile(c.hand), 128);
    EXPECT_EQ(d.result, 128) << c.name << ": " << first_text(d);
    EXPECT_EQ(d.out, expect_raw(c.middle)) << c.name;
  }
}

// A 128-byte raw tile of packets that each write one literal and copy 2 bytes, packet i with
// offset index k[i] expected to resolve to distance d[i]; the new offsets are those of index 7.
struct RecentCase {
  const char* name;
  std::vector<std::pair<unsigned, uint32_t>> steps;
};

TEST(BasaltParse, RecentOffsetsMoveToTheFront) {
  const RecentCase cases[] = {
      // Seven new offsets push out the initial 8; index 0 repeats the last, index 6 takes the
      // oldest and moves it to the front.
      {"seven new offsets",
       {{7, 9}, {7, 10}, {7, 11}, {7, 12}, {7, 13}, {7, 14}, {7, 15}, {0, 15}, {6, 9}, {1, 15}, {2, 14}}},
      {"index 6 after six new offsets is still the initial 8",
       {{7, 9}, {7, 10}, {7, 11}, {7, 12}, {7, 13}, {7, 14}, {6, 8}, {0, 8}, {1, 14}}},
  };
  for (const RecentCase& c : cases) {
    Hand h;
    Bytes head;
    Bytes out = abc_repeat(8);
    for (const auto& [k, distance] : c.steps) {
      h.packets.push_back(packet(0, 1, k));
      if (k == 7) h.offsets.push_back(distance);
      const uint8_t lit = static_cast<uint8_t>('a' + h.packets.size());
      head.push_back(lit);
      out.push_back(lit);
      for (int i = 0; i < 2; ++i) out.push_back(out[out.size() - distance]);
    }
    const size_t tail = 128 - out.size();
    append(head, fill(tail));
    append(out, fill(tail));
    h.literals = {head};
    const Decoded d = decompress(tile(h), 128);
    ASSERT_EQ(d.result, 128) << c.name << ": " << first_text(d);
    EXPECT_EQ(d.out, out) << c.name;
  }
}

TEST(BasaltParse, SubLiteralsAddTheByteOneRecentOffsetBack) {
  // The first literal adds the byte 8 before it; after a match 100 back the literals add the byte
  // 100 before them.
  Hand h;
  h.type = 0;
  h.first8 = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes out = h.first8;
  Bytes lits;
  for (int i = 0; i < 100; ++i) {
    lits.push_back(static_cast<uint8_t>(i * 3));
    out.push_back(static_cast<uint8_t>(i * 3 + out[out.size() - 8]));
  }
  h.packets = {packet(0, 3, 7)};
  h.excesses = {100};
  h.offsets = {100};
  for (int i = 0; i < 2; ++i) out.push_back(out[out.size() - 100]);
  while (out.size() < 256) {
    lits.push_back(0);
    out.push_back(static_cast<uint8_t>(lits.back() + out[out.size() - 100]));
  }
  h.literals = {lits};
  const Decoded d = decompress(tile(h), 256);
  ASSERT_EQ(d.result, 256) << first_text(d);
  EXPECT_EQ(d.out, out);
}

TEST(BasaltParse, LongMatchesKeepTheirMarginToTheEnd) {
  // A 16-byte match 24 bytes before the end passes; a 20-byte one would end past the match end.
  for (uint32_t ml : {16u, 20u}) {
    const Hand h = raw_tile({packet(7, 3, 0)}, fill(96), {}, {96}, {ml - 6}, 96 + ml);
    const Decoded d = decompress(tile(h), 128);
    if (ml == 16) {
      Bytes out = abc_repeat(8);
      append(out, fill(96));
      for (int i = 0; i < 16; ++i) out.push_back(out[out.size() - 8]);
      EXPECT_EQ(d.result, 128) << first_text(d);
      EXPECT_EQ(d.out, expect_raw(Bytes(out.begin() + 8, out.end())));
    } else {
      EXPECT_EQ(d.texts, refused("PITH ERROR : corruption : (uintptr_t)(match_end - to_ptr) >= ml\n", 128));
    }
  }
}

TEST(BasaltParse, EightPacketArraysFollowTheRunsStart) {
  // Packets beginning at 8 and 16 come from array 0, one beginning at 25 from array 1; a chunk
  // whose packets all begin at multiples of 8 reads array 0 alone.
  Hand h;
  h.packet_arrays = std::vector<Bytes>(8);
  h.packet_arrays[0] = {packet(6, 0, 0), packet(6, 1, 0)};
  h.packet_arrays[1] = {packet(0, 0, 0)};
  Bytes out = abc_repeat(8);
  for (int i = 0; i < 8; ++i) out.push_back(out[out.size() - 8]);
  out.push_back('a');
  for (int i = 0; i < 8; ++i) out.push_back(out[out.size() - 8]);
  for (int i = 0; i < 2; ++i) out.push_back(out[out.size() - 8]);
  Bytes lits = {'a'};
  append(lits, fill(128 - out.size()));
  append(out, fill(128 - out.size()));
  h.literals = {lits};
  const Decoded d = decompress(tile(h), 128);
  ASSERT_EQ(d.result, 128) << first_text(d);
  EXPECT_EQ(d.out, out);

  Hand aligned;
  aligned.packet_arrays = std::vector<Bytes>(8);
  aligned.packet_arrays[0] = {packet(6, 0, 0), packet(6, 0, 0), packet(6, 0, 0)};
  aligned.literals = {fill(128 - 32)};
  const Decoded a = decompress(tile(aligned), 128);
  ASSERT_EQ(a.result, 128) << first_text(a);
  Bytes expect = abc_repeat(32);
  append(expect, fill(128 - 32));
  EXPECT_EQ(a.out, expect);
}

TEST(BasaltParse, BrokenChunksAreRefusedWithTheirTexts) {
  Hand extra_offset = raw_tile({}, {}, {8}, {}, {}, 0);
  Hand extra_excess = raw_tile({}, {}, {}, {5}, {}, 0);
  // Refused beyond the layout's own checks: offsets reaching fewer than 8 bytes back (the word
  // copies would read bytes not yet written), and a chunk that takes more literals than it holds.
  Hand near = raw_tile({packet(0, 0, 7)}, {}, {7}, {}, {}, 2);
  near.offset_mode = 1;
  Hand zero = near;
  zero.offsets = {0};
  Hand short_literals = raw_tile({}, {}, {}, {}, {}, 0);
  short_literals.literals[0].pop_back();
  const struct {
    const char* name;
    Hand hand;
    std::string text;
  } cases[] = {
      {"match before the window", raw_tile({packet(0, 0, 7)}, {}, {9}, {}, {}, 2),
       "PITH ERROR : corruption : (uintptr_t)neg_offset >= (uintptr_t) (window_base - to_ptr)\n"},
      {"new offset left over", extra_offset, "PITH ERROR : corruption : offsets_ptr == offsets_end\n"},
      {"excess value left over", extra_excess, "PITH ERROR : corruption : excesses_ptr == excesses_end_ptr\n"},
      {"match excess missing", raw_tile({packet(7, 0, 0)}, {}, {}, {}, {}, 9),
       "PITH ERROR : corruption : excesses_end_ptr > excesses_ptr\n"},
      {"run excess missing", raw_tile({packet(0, 3, 0)}, {}, {}, {}, {}, 5),
       "PITH ERROR : corruption : excesses_ptr == excesses_end_ptr\n"},
      {"new offset missing", raw_tile({packet(0, 0, 7)}, {}, {}, {}, {}, 2),
       "PITH ERROR : corruption : offsets_ptr == offsets_end\n"},
      {"long run past the zone", raw_tile({packet(0, 3, 0)}, fill(105), {}, {105}, {}, 107),
       "PITH ERROR : corruption : (match_zone_end - to_ptr) >= (lrl)\n"},
      {"offset 7", near, "PITH ERROR : slz_get_offsets_excesses failed\n"},
      {"offset 0", zero, "PITH ERROR : slz_get_offsets_excesses failed\n"},
      {"one literal short", short_literals, "PITH ERROR : corruption : literals_ptr <= literals_end\n"},
  };
  for (const auto& c : cases) {
    const Decoded d = decompress(tile(c.hand), 128);
    EXPECT_EQ(d.result, 0) << c.name;
    EXPECT_EQ(d.texts, refused(c.text, 128)) << c.name;
  }
}

// After a run to the zone's end, packets with no literals: the careful stage tests each of them,
// so the matches cannot creep past the chunk's end.
TEST(BasaltParse, CarefulStageTestsPacketsWithoutLiterals) {
  const struct {
    uint32_t type;
    const char* text;
  } modes[] = {
      {0, "PITH ERROR : corruption : (match_zone_end - to_ptr) >= lrl\n"},
      {1, "PITH ERROR : corruption : (match_zone_end - to_ptr) >= lrl\n"},
      {2, "PITH ERROR : corruption : (match_zone_end - to_ptr) >= 0\n"},
      {3, "PITH ERROR : corruption : (match_zone_end - to_ptr) >= lrl\n"},
      {4, "PITH ERROR : corruption : (match_zone_end - to_ptr) >= 0\n"},
      {5, "PITH ERROR : corruption : (match_zone_end - to_ptr) >= 0\n"},
  };
  for (const auto& m : modes) {
    // A run to the zone's end of a 256-byte chunk, then an 8-byte match and one more packet.
    Hand h;
    h.packets = {packet(6, 3, 0), packet(6, 0, 0), packet(6, 0, 0)};
    h.excesses = {232};
    h.literals = {fill(232)};
    h.type = m.type;
    const size_t arrays = std::vector<size_t>{1, 1, 2, 4, 16, 16}[m.type];
    h.literals.resize(arrays);
    if (m.type == 2) {  // the run's first literal from the second array
      h.literals[1] = {h.literals[0][0]};
      h.literals[0].erase(h.literals[0].begin());
    }
    if (m.type == 3 || m.type == 5) {  // dealt out by position
      for (Bytes& a : h.literals) a = Bytes(232 / h.literals.size() + 1, 0);
    }
    if (m.type == 4) {  // by the byte before: 'H' (array 4), then the zero literals (array 0)
      h.literals[0] = Bytes(231, 0);
      h.literals[4] = Bytes(1, 0);
    }
    const Decoded d = decompress(tile(h), 256);
    EXPECT_EQ(d.result, 0) << m.type;
    EXPECT_EQ(d.texts, refused(m.text, 256)) << m.type;
  }
}

// ---- phase 2 on records filled by hand ------------------------------------------------------

// A chunk of n bytes `history` bytes into its window, with guard bytes after it, decoded by phase 2
// from arrays held here (each with room to spare, as phase 1's scratch gives).
struct Direct {
  uint32_t type = 1;
  Bytes history;  // the window's bytes before the chunk (at least 8 unless empty)
  int64_t n = 128;
  std::vector<Bytes> literals;
  Bytes packets;
  std::vector<Bytes> packet_arrays;
  std::vector<int32_t> offsets;  // negative displacements
  std::vector<uint32_t> excesses;
};

constexpr uint8_t kGuard = 0xC7;
constexpr size_t kGuardBytes = 32;

struct DirectResult {
  int32_t result;
  Bytes chunk;  // what phase 2 left in the chunk
  bool guard_intact;
  std::vector<std::string> texts;
};

DirectResult run_phase2(const Direct& d, const Bytes& first8 = abc_repeat(8)) {
  Bytes buffer = d.history;
  if (d.history.empty()) append(buffer, first8);
  buffer.resize(d.history.size() + static_cast<size_t>(d.n), 0);
  buffer.insert(buffer.end(), kGuardBytes, kGuard);
  uint8_t* out = buffer.data() + d.history.size();

  std::vector<Bytes> store;
  store.reserve(32);
  const auto hold = [&](const Bytes& a) {
    store.push_back(a);
    store.back().resize(a.size() + static_cast<size_t>(d.n) + 16, 0);
    return store.back().data();
  };
  slzHC_chunk_arrays rec{};
  rec.chunk_ptr = out;
  for (size_t j = 0; j < d.literals.size(); ++j) {
    rec.literals_ptrs[j] = hold(d.literals[j]);
    rec.literals_ends[j] = rec.literals_ptrs[j] + d.literals[j].size();
  }
  if (d.packet_arrays.empty()) {
    rec.packets_ptr = hold(d.packets);
    rec.packets_count = static_cast<int64_t>(d.packets.size());
  } else {
    for (size_t j = 0; j < 8; ++j) {
      rec.packets_ptrs[j] = hold(d.packet_arrays[j]);
      rec.packets_ends[j] = rec.packets_ptrs[j] + d.packet_arrays[j].size();
      rec.packets_count += static_cast<int64_t>(d.packet_arrays[j].size());
    }
  }
  std::vector<int32_t> offsets = d.offsets;
  std::vector<uint32_t> excesses = d.excesses;
  rec.offsets_ptr = offsets.data();
  rec.offsets_count = static_cast<int64_t>(offsets.size());
  rec.excesses_ptr = excesses.data();
  rec.excesses_count = static_cast<int64_t>(excesses.size());

  LogCapture log;
  DirectResult r;
  r.result =
      slzHC_decode_chunk_phase2(static_cast<int32_t>(d.type), out, d.n, static_cast<int64_t>(d.history.size()), &rec);
  r.chunk.assign(out, out + d.n);
  r.guard_intact = std::all_of(out + d.n, out + d.n + kGuardBytes, [](uint8_t b) { return b == kGuard; });
  r.texts = log.texts();
  return r;
}

TEST(BasaltParse, LiteralModesFormTheirBytes) {
  // A chunk 64 bytes into its window: a run of 3 literals and a match 8 back, a packet without
  // literals that takes a new offset of 13, a run of 2 and a match at that offset, then the final
  // run of 37 literals (not a multiple of 8: the chunk's last bytes come from the exact copy).
  Bytes history(64);
  for (size_t i = 0; i < history.size(); ++i) history[i] = static_cast<uint8_t>(0x10 * (i % 16) + i / 16);
  struct Step {
    size_t lrl, distance, ml;
  };
  constexpr Step kSteps[] = {{3, 8, 2}, {0, 13, 3}, {2, 13, 2}};
  constexpr int64_t n = 49;
  const auto model = [&](uint32_t type, const std::vector<Bytes>& lits) {
    Bytes out = history;
    std::vector<size_t> cursor(lits.size(), 0);
    size_t rep = 8;
    const auto literal = [&](bool run_start) {
      const size_t p = out.size();
      const size_t at = p - history.size();
      const auto next = [&](size_t j) { return lits[j][cursor[j]++]; };
      switch (type) {
        case 0:
          out.push_back(static_cast<uint8_t>(next(0) + out[p - rep]));
          break;
        case 1:
          out.push_back(next(0));
          break;
        case 2:
          out.push_back(static_cast<uint8_t>(next(run_start ? 1 : 0) + out[p - rep]));
          break;
        case 3:
          out.push_back(static_cast<uint8_t>(next(at % 4) + out[p - rep]));
          break;
        case 4:
          out.push_back(next(out[p - 1] >> 4));
          break;
        default:
          out.push_back(static_cast<uint8_t>(next(at % 16) + out[p - rep]));
          break;
      }
    };
    for (const Step& step : kSteps) {
      for (size_t i = 0; i < step.lrl; ++i) literal(i == 0);
      rep = step.distance;
      for (size_t i = 0; i < step.ml; ++i) out.push_back(out[out.size() - rep]);
    }
    for (bool first = true; out.size() < history.size() + n; first = false) literal(first);
    return Bytes(out.begin() + static_cast<long>(history.size()), out.end());
  };
  for (uint32_t type = 0; type < 6; ++type) {
    const size_t arrays = std::vector<size_t>{1, 1, 2, 4, 16, 16}[type];
    std::vector<Bytes> lits(arrays);
    for (size_t j = 0; j < arrays; ++j)
      for (int i = 0; i < 48; ++i) lits[j].push_back(static_cast<uint8_t>(j * 16 + i * 7));
    Direct d;
    d.type = type;
    d.history = history;
    d.n = n;
    d.literals = lits;
    d.packets = {packet(0, 3, 0), packet(1, 0, 7), packet(0, 2, 0)};
    d.offsets = {-13};
    d.excesses = {3};
    const DirectResult r = run_phase2(d);
    // Leftover literals are fine; only overuse is refused.
    EXPECT_EQ(r.result, 1) << type << ": " << (r.texts.empty() ? "" : r.texts[0]);
    EXPECT_EQ(r.chunk, model(type, lits)) << type;
    EXPECT_TRUE(r.guard_intact) << type;
  }
}

TEST(BasaltParse, ClassModesChooseTheArrayByPosition) {
  // In "suband3" a literal at chunk offset 5 comes from array 1 and one at 12 from array 0, after a
  // match in between; in "o1" the first literal's array is chosen by the previous chunk's last byte.
  Direct d;
  d.type = 3;
  d.history = Bytes(16, 0);
  d.n = 128;
  d.literals = {Bytes(128, 0), Bytes(128, 0), Bytes(128, 0), Bytes(128, 0)};
  d.literals[1][1] = 0x11;        // the second literal from array 1: offset 5 (1 is the first)
  d.literals[0][2] = 0x22;        // offsets 0, 4, then 12 after the match
  d.packets = {packet(3, 3, 0)};  // 6 literals, then 5 bytes 8 back: offsets 6 to 10
  d.excesses = {6};
  const DirectResult r = run_phase2(d);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.chunk[5], 0x11);
  EXPECT_EQ(r.chunk[12], 0x22);

  Direct o1;
  o1.type = 4;
  o1.history = Bytes(16, 0);
  o1.history.back() = 0xA0;
  o1.n = 128;
  o1.literals = std::vector<Bytes>(16, Bytes(128, 0x00));
  o1.literals[0xA][0] = 0x77;
  const DirectResult q = run_phase2(o1);
  ASSERT_EQ(q.result, 1);
  EXPECT_EQ(q.chunk[0], 0x77);
}

TEST(BasaltParse, EmptyExcessRunsAreRefusedWhereTheModeTestsThem) {
  // No valid chunk holds an excess value of 0 (they are at least 3); "lamsub" and "o1" refuse one
  // for a literal run, the others take it as an empty run.
  const struct {
    uint32_t type;
    int32_t result;
    std::string text;
  } cases[] = {
      {0, 1, ""},
      {1, 1, ""},
      {2, -1, "PITH ERROR : corruption : lrl >= 0\n"},
      {3, 1, ""},
      {4, -1, "PITH ERROR : corruption : lrl > 0\n"},
      {5, 1, ""},
  };
  for (const auto& c : cases) {
    Direct d;
    d.type = c.type;
    d.literals = std::vector<Bytes>(std::vector<size_t>{1, 1, 2, 4, 16, 16}[c.type], Bytes(128, 1));
    d.packets = {packet(0, 3, 0)};
    d.excesses = {0};
    const DirectResult r = run_phase2(d);
    EXPECT_EQ(r.result, c.result) << c.type;
    EXPECT_EQ(r.texts, c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text}) << c.type;
  }
}

TEST(BasaltParse, OverusedPacketArraysAreRefused) {
  // The packet at chunk offset 10 would come from array 2, which is empty: the byte read there is
  // not the chunk's.
  Direct d;
  d.history = Bytes(16, 0);
  d.literals = {Bytes(128, 'q')};
  d.packet_arrays = std::vector<Bytes>(8);
  d.packet_arrays[0] = {packet(6, 2, 0), packet(0, 0, 0)};
  const DirectResult r = run_phase2(d);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.texts, std::vector<std::string>{"PITH ERROR : corruption : packets_ptr <= packets_end\n"});
}

// ---- split phases and random parses ---------------------------------------------------------

TEST(BasaltStream, SplitPhasesGiveWhatBothPhasesGive) {
  const RandomBasalt r = random_basalt(17, 0x40000, {.type = 4, .eight_packet_arrays = true});
  const Bytes quantum(r.stream.begin() + 5, r.stream.end());  // block and quantum headers off
  const int64_t need = (slz_decoder_scratch_size(PithLZ_Compressor_Basalt, 0x20000) + 15) & ~int64_t{15};
  Bytes scratch(static_cast<size_t>(2 * need));
  Bytes split(0x40000, 0xEE), whole(0x40000, 0x11);
  const int64_t len = static_cast<int64_t>(quantum.size());
  ASSERT_EQ(slzHC_decode_quantum(split.data(), split.data() + split.size(), quantum.data(), len, 0, scratch.data(),
                                 2 * need, 1),
            len);
  ASSERT_EQ(slzHC_decode_quantum(split.data(), split.data() + split.size(), quantum.data(), len, 0, scratch.data(),
                                 2 * need, 2),
            len);
  ASSERT_EQ(
      slzHC_decode_quantum(whole.data(), whole.data() + whole.size(), quantum.data(), len, 0, scratch.data(), need, 3),
      len);
  EXPECT_EQ(split, r.raw);
  EXPECT_EQ(whole, r.raw);
}

// One literal mode, packet form and offset mode; each runs random parses of the tile's size, of a
// chunk and a bit (window positions past 0, o1 reading the previous chunk), and of a block and a
// bit (a second block without reset), with every array form the writer knows in turn.
struct RoundTrip {
  uint32_t type;
  bool eight;
  int offset_mode;
};

std::string round_trip_name(const testing::TestParamInfo<RoundTrip>& info) {
  static const char* const kNames[] = {"sub", "raw", "lamsub", "suband3", "o1", "subandf"};
  return std::string(kNames[info.param.type]) + (info.param.eight ? "_eight" : "_single") + "_mode" +
         std::to_string(info.param.offset_mode);
}

class BasaltRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(BasaltRoundTrip, RandomParsesDecodeToTheirBytes) {
  const RoundTrip& p = GetParam();
  const struct {
    size_t raw_len;
    uint32_t seeds;
  } sizes[] = {{0x4000, 12}, {0x20000 + 0x1234, 2}, {0x40000 + 0x20000 + 0x777, 1}};
  uint32_t seed = p.type * 1000 + p.eight * 100 + static_cast<uint32_t>(p.offset_mode) * 10;
  for (const auto& s : sizes) {
    for (uint32_t i = 0; i < s.seeds; ++i, ++seed) {
      BasaltOptions o{.type = p.type, .eight_packet_arrays = p.eight, .offset_mode = p.offset_mode};
      o.coded_arrays = seed % 2 == 1;
      o.interval_multiarrays = seed % 3 == 1;
      o.compact_headers = seed % 4 >= 2;
      const RandomBasalt r = random_basalt(seed, s.raw_len, o);
      const Decoded d = decompress(r.stream, static_cast<int64_t>(s.raw_len));
      ASSERT_EQ(d.result, static_cast<int64_t>(s.raw_len)) << s.raw_len << " seed " << seed << ": " << first_text(d);
      ASSERT_EQ(d.out, r.raw) << s.raw_len << " seed " << seed;
    }
  }
}

std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> all;
  for (uint32_t type = 0; type < 6; ++type)
    for (bool eight : {false, true})
      for (int mode : {0, 1, 3}) all.push_back({type, eight, mode});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Forms, BasaltRoundTrip, testing::ValuesIn(round_trips()), round_trip_name);

}  // namespace
