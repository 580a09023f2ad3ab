// The compressor table, the size bound and the readers of a stream's first blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pithlzcompressors.h"
#include "log_capture.hpp"

namespace {

using tarvo::test::LogCapture;

// Each id from 0 to PithLZ_Compressor_Count - 1 is checked against the row at that index, so rows
// must stay in id order. One slz column drives both IsSlzFamily and CanDecodeThreadPhased, so
// those two sets must stay equal. A row left out of the initializer gets a null name and fails the
// name check.
TEST(CompressorTable, NamesDecodeTypesAndSets) {
  const struct {
    const char* name;
    int32_t decodeType;
    bool slz, legacy, fuzz_safe, dictionary;
  } table[PithLZ_Compressor_Count] = {
      {"Chalk", 7, false, true, false, false},  {"Marble", 0, false, true, false, false},
      {"Flint", 1, false, true, false, false},  {"None", 2, false, false, true, true},
      {"Pebble", 2, false, false, true, false}, {"Cobble", 3, false, true, false, false},
      {"Jasper", 4, false, true, false, false}, {"Onyx", 5, false, true, false, true},
      {"Granite", 6, true, false, true, true},  {"Slate", 10, true, false, true, true},
      {"Agate", 11, false, true, true, true},   {"Shale", 10, true, false, true, true},
      {"Mosaic", 6, true, false, true, true},   {"Basalt", 12, true, false, true, true},
  };
  for (PithLZ_Compressor c = 0; c < PithLZ_Compressor_Count; ++c) {
    EXPECT_STREQ(PithLZ_Compressor_Name(c), table[c].name);
    EXPECT_EQ(PithLZ_Compressor_to_DecodeType(c), table[c].decodeType) << c;
    // The slz flag is compared twice on purpose: it also gates the thread-phased decode check on
    // the next line.
    EXPECT_EQ(PithLZ_Compressor_IsSlzFamily(c) != 0, table[c].slz) << c;
    EXPECT_EQ(PithLZ_Compressor_CanDecodeThreadPhased(c) != 0, table[c].slz) << c;
    EXPECT_EQ(PithLZ_Compressor_IsLegacy(c) != 0, table[c].legacy) << c;
    EXPECT_EQ(PithLZ_Compressor_CanDecodeFuzzSafe(c) != 0, table[c].fuzz_safe) << c;
    EXPECT_EQ(PithLZ_Compressor_RespectsDictionarySize(c) != 0, table[c].dictionary) << c;
  }
  // 14 is the first id past the last row, and -1 and 1000 lie further out; every out-of-range id
  // must answer "invalid" and false rather than index the table.
  for (PithLZ_Compressor c : {-1, 14, 1000}) {
    EXPECT_STREQ(PithLZ_Compressor_Name(c), "invalid");
    EXPECT_FALSE(PithLZ_Compressor_IsSlzFamily(c));
    EXPECT_FALSE(PithLZ_Compressor_IsLegacy(c));
  }
}

// Several compressors share a decode type, and the reverse map must pick exactly one. Type 2 (None
// and Pebble) gives 4, type 6 (Granite and Mosaic) gives 8, and type 10 (Slate and Shale) gives 9.
// Types 8, 9 and 13 have no writer and give -1.
TEST(CompressorTable, BlockKindsMapBackToTheFirstWriterOfEach) {
  // Indexed by decode type; each value is a compressor id from the table above, e.g. index 7 gives
  // 0 (Chalk) and index 12 gives 13 (Basalt).
  const int expect[13] = {1, 2, 4, 5, 6, 7, 8, 0, -1, -1, 9, 10, 13};
  for (int t = 0; t < 13; ++t) EXPECT_EQ(PithLZ_DecodeType_to_Compressor(t), expect[t]) << t;
  EXPECT_EQ(PithLZ_DecodeType_to_Compressor(13), -1);
}

TEST(CompressedSizeBound, AddsThePerBlockOverhead) {
  // 16408 is 0x4000 + 24, the overhead of a single block.
  EXPECT_EQ(PithLZ_CompressedSizeBound(PithLZ_Compressor_Granite, 0x4000), 16408);
  EXPECT_EQ(PithLZ_CompressedSizeBound(PithLZ_Compressor_Granite, 0x40000), 0x40000 + 24);
  // One byte past 0x40000 doubles the overhead from 24 to 48, because the input then spans two
  // blocks.
  EXPECT_EQ(PithLZ_CompressedSizeBound(PithLZ_Compressor_Granite, 0x40001), 0x40001 + 48);
  // The same 0x4000 bytes with None cost 274 extra instead of 24, so the overhead depends on the
  // compressor.
  EXPECT_EQ(PithLZ_CompressedSizeBound(PithLZ_Compressor_None, 0x4000), 0x4000 + 274);
  // An empty input gets no block and therefore no header bytes.
  EXPECT_EQ(PithLZ_CompressedSizeBound(PithLZ_Compressor_Granite, 0), 0);
}

TEST(ReadBlockCompressor, ReadsTheFirstHeader) {
  LogCapture log;
  // The first two arrays differ only in the top bit of the first byte and in the second byte. The
  // reader reports that top bit through reset.
  const uint8_t granite[2] = {0x8C, 0x06}, slate_no_reset[2] = {0x0C, 0x0A}, bad[2] = {0x9C, 0x06};
  int32_t reset = -1;
  // A one-byte buffer is refused before any parsing, so it logs nothing.
  EXPECT_EQ(PithLZ_ReadBlockCompressor(granite, 1, &reset), -1);  // too short: no text
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(PithLZ_ReadBlockCompressor(granite, 2, &reset), PithLZ_Compressor_Granite);
  EXPECT_EQ(reset, 1);
  EXPECT_EQ(PithLZ_ReadBlockCompressor(slate_no_reset, 2, &reset), PithLZ_Compressor_Slate);
  EXPECT_EQ(reset, 0);
  // The reset output may be null. The bad header still logs its text.
  EXPECT_EQ(PithLZ_ReadBlockCompressor(bad, 2, nullptr), -1);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : LZ corruption : invalid header..\n"});
}

// Blocks laid out one after another: memset quanta are the shortest whole blocks.
std::vector<uint8_t> memset_blocks(std::initializer_list<uint8_t> kinds) {
  // Each block is 6 bytes: a two-byte block header, then 07 FF FF, which the quantum reader takes
  // as a fill quantum (compLen 0), then its fill byte 0.
  std::vector<uint8_t> out;
  for (uint8_t kind : kinds) out.insert(out.end(), {0x8C, kind, 0x07, 0xFF, 0xFF, 0x00});
  return out;
}

// The raw length decides how many block headers are read: up to 0x40000 bytes is one block, and
// 0x50000 means two. The expected answers are the shared compressor, Mosaic for granite mixed with
// slate or a stored block, Count for a mix with no common compressor, and -1 with logged text on
// damage.
TEST(GetAllChunksCompressor, AnswersTheCommonCompressorOfAllBlocks) {
  const struct {
    const char* what;
    std::vector<uint8_t> stream;
    int64_t raw_len;
    PithLZ_Compressor expect;
    std::vector<std::string> texts;
  } cases[] = {
      {"one block", memset_blocks({6}), 0x4000, PithLZ_Compressor_Granite, {}},
      {"one block is read without walking", {0x8C, 0x06}, 0x40000, PithLZ_Compressor_Granite, {}},
      {"two granite blocks", memset_blocks({6, 6}), 0x50000, PithLZ_Compressor_Granite, {}},
      {"granite and slate", memset_blocks({6, 10}), 0x50000, PithLZ_Compressor_Mosaic, {}},
      {"granite then a stored block",
       [] {
         // Appends a memcpy block of decode type 12 holding the 3 raw bytes that make up the rest
         // of 0x40003.
         auto s = memset_blocks({6});
         s.insert(s.end(), {0xCC, 0x0C, 1, 2, 3});
         return s;
       }(),
       0x40003,
       PithLZ_Compressor_Mosaic,
       {}},
      {"granite and pebble, whose quanta have 2-byte headers",
       [] {
         // The second block holds 0x4100 raw bytes. The walker must split it into pebble quanta of
         // 0x4000 and 0x100, each a two-byte fill header 7F FF plus its fill byte.
         auto s = memset_blocks({6});
         s.insert(s.end(), {0x8C, 0x02, 0x7F, 0xFF, 0x00, 0x7F, 0xFF, 0x00});
         return s;
       }(),
       0x40000 + 0x4000 + 0x100,
       PithLZ_Compressor_Count,
       {}},
      {"second block missing",
       memset_blocks({6}),
       0x50000,
       -1,
       {"PITH ERROR : LZ corruption : insufficient comp data in PithLZ_GetAllChunksCompressor\n"}},
      {"second block cut short",
       {0x8C, 0x06, 0x07, 0xFF, 0xFF, 0x00, 0x8C, 0x06, 0x0C, 0x00, 0x10},
       0x50000,
       -1,
       {"PITH ERROR : LZ corruption : insufficient comp data in PithLZ_GetAllChunksCompressor\n"}},
      {"second header invalid",
       memset_blocks({6, 13}),
       0x50000,
       -1,
       {"PITH ERROR : Invalid chunk compressor in PithLZ_GetAllChunksCompressor\n"}},
      {"first header invalid",
       {0x8C, 0x0D},
       0x4000,
       -1,
       {"PITH ERROR : LZ corruption : invalid header..\n",
        "PITH ERROR : Invalid chunk compressor in PithLZ_GetAllChunksCompressor\n"}},
  };
  // A fresh capture per case keeps each case's texts apart.
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(PithLZ_GetAllChunksCompressor(c.stream.data(), static_cast<int64_t>(c.stream.size()), c.raw_len),
              c.expect)
        << c.what;
    EXPECT_EQ(log.texts(), c.texts) << c.what;
  }
}

// Each stream gets exactly one explanation, chosen from its first bytes; even a one-byte stream
// gets a text rather than a length error.
TEST(ReportBadStream, SaysWhyTheStreamCannotBeDecoded) {
  const struct {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{0x00, 0x8C}, "PITH ERROR : PithLZ_Decompress: first byte is zero; this is likely not valid compressed data!\n"},
      {{0x01 | (4 << 2), 0x00},
       "PITH ERROR : PithLZ_Decompress: data is either corrupted, not a valid Pith stream, or was compressed with an "
       "unsupported legacy compressor!\n"},
      {{0x8C, 0x00}, "PITH ERROR : PithLZ_Decompress: asked to decode legacy compressor; not supported!\n"},
      {{0x01}, "PITH ERROR : PithLZ_Decompress: asked to decode legacy compressor; not supported!\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    // Only the logged text is checked; no result value is examined.
    PithLZ_ReportBadStream(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(log.texts(), std::vector<std::string>{c.text});
  }
}

}  // namespace
