// Compress entry point: the exact streams it gives for the inputs whose form is fixed, its
// refusals with their texts, the settings it validates and the scratch it asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress/pithlz_compress.h"
#include "log_capture.hpp"
#include "pithlz.h"
#include "tile_corpus.hpp"

namespace {

using tarvo::test::LogCapture;
using tarvo::test::make_tile;
using tarvo::test::TileKind;

// One tile, 16,384 bytes.
constexpr int64_t kTile = 16384;

// Compresses with the system's arguments into a buffer of the system's size.
std::vector<uint8_t> compress(const std::vector<uint8_t>& raw, int32_t compressor = PithLZ_Compressor_Granite,
                              int32_t level = PithLZ_CompressionLevel_Normal, int64_t* result = nullptr) {
  // A fixed 0x8000 bytes of slack over the input is used here in place of the bound query.
  std::vector<uint8_t> out(0x8000 + raw.size());
  int64_t n = PithLZ_Compress(compressor, raw.data(), static_cast<int64_t>(raw.size()), out.data(), level, nullptr,
                              nullptr, nullptr, nullptr, 0);
  // result gets the raw return, -1 included. The output is trimmed to empty for 0 or less.
  if (result != nullptr) *result = n;
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::vector<uint8_t> stored(std::vector<uint8_t> raw) {
  // The stored form of a single first block is the reset header 0xCC 0x06 followed by the raw
  // bytes. It has no quantum header.
  raw.insert(raw.begin(), {0xCC, 0x06});
  return raw;
}

TEST(CompressForms, AllEqualTileIsOneMemsetQuantum) {
  for (uint8_t value : {0x00, 0x5A, 0xFF}) {
    LogCapture log;
    // A uniform tile becomes 6 bytes: the 8C 06 block header, 07 FF FF, and the repeated value.
    EXPECT_EQ(compress(std::vector<uint8_t>(kTile, value)),
              (std::vector<uint8_t>{0x8C, 0x06, 0x07, 0xFF, 0xFF, value}));
    // A single-valued tile must also log nothing, for all three values tried.
    EXPECT_TRUE(log.entries().empty());
  }
}

TEST(CompressForms, IncompressibleTileIsStoredBlock) {
  std::vector<uint8_t> raw = make_tile(TileKind::Random, kTile, 1);
  EXPECT_EQ(compress(raw), stored(raw));
}

TEST(CompressForms, ShortInputsAreStoredWithoutTheEncoder) {
  struct Case {
    size_t len;
    int32_t level;
  } cases[] = {{1, 4}, {24, 4}, {256, 4}, {kTile, 0}};
  for (const Case& c : cases) {
    // Period data: the encoder would shrink it, so a stored result shows it was not asked.
    std::vector<uint8_t> raw = make_tile(TileKind::Text, c.len, 2);
    EXPECT_EQ(compress(raw, PithLZ_Compressor_Granite, c.level), stored(raw)) << c.len;
  }
  std::vector<uint8_t> raw = make_tile(TileKind::Text, 257, 2);
  EXPECT_LT(compress(raw).size(), raw.size());
}

TEST(CompressForms, StoredPathWritesOneHeaderPerBlock) {
  // 0x40000 + 10 bytes fill one whole block and 10 bytes of a second. Each block gets a 2-byte
  // header, so the output is the input size plus 4.
  std::vector<uint8_t> raw = make_tile(TileKind::Random, 0x40000 + 10, 3);
  std::vector<uint8_t> out(raw.size() + 64);
  ASSERT_EQ(PithLZ_Compress_None(PithLZ_Compressor_Granite, raw.data(), static_cast<int64_t>(raw.size()), out.data(),
                                 nullptr, nullptr),
            static_cast<int64_t>(raw.size()) + 4);
  EXPECT_EQ(out[0], 0xCC);  // reset on the first block
  EXPECT_EQ(out[1], 0x06);
  EXPECT_EQ(out[2 + 0x40000], 0x4C);  // a later block is no reset point
  EXPECT_EQ(std::memcmp(out.data() + 2, raw.data(), 0x40000), 0);
  // The second header sits at 2 + 0x40000, so its data starts at 0x40004.
  EXPECT_EQ(std::memcmp(out.data() + 0x40004, raw.data() + 0x40000, 10), 0);
}

TEST(CompressForms, EmptyInputAnswersZeroSilently) {
  LogCapture log;
  uint8_t out[16];
  // A length of 0 and a negative length both answer 0 and log nothing.
  EXPECT_EQ(PithLZ_Compress(PithLZ_Compressor_Granite, out, 0, out, 4, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(PithLZ_Compress(PithLZ_Compressor_Granite, out, -5, out, 4, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(log.entries().empty());
}

const std::string kArchaic =
    "PITH USAGE WARNING : Encoding with archaic compressor (invalid) is deprecated and will be removed in a future "
    "version.\n  Use one of the modern Pith codecs (Granite, Slate, Basalt, Shale, Mosaic).\n  Check "
    "PithLZ_Compressor_IsSlzFamily.\n  This message is only shown once per run.\n(Usage warnings can be disabled "
    "via Pith_SetUsageWarnings.)\n";

// The usage warnings appear once per process, so everything that may trigger the archaic one
// shares this test.
TEST(CompressRefusals, InvalidAndLegacyCompressorsAnswerMinusOne) {
  std::vector<uint8_t> raw = make_tile(TileKind::Text, kTile, 4);
  LogCapture log;
  int64_t result = 0;
  // The first use of compressor 14 logs the archaic warning and then the error.
  compress(raw, 14, 4, &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{kArchaic, "PITH ERROR : invalid compressor : 14\n"}));

  log.clear();
  // The warning is shown once per run, so the repeat logs only the error.
  compress(raw, 14, 4, &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : invalid compressor : 14\n"});

  // Below the store size an invalid compressor still has no block kind to store under.
  log.clear();
  // 100 bytes is below the 256-byte store limit, yet -3 is still refused with -1.
  compress(std::vector<uint8_t>(100, 1), -3, 4, &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : invalid compressor : -3\n"});

  log.clear();
  compress(raw, PithLZ_Compressor_Marble, 4, &result);
  EXPECT_EQ(result, -1);
  // This text has no trailing newline and is compared as it stands.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"PITH ERROR : Legacy LZ Vtable not installed"});
}

TEST(CompressRefusals, KindsWithoutAnEncoderFailWithAText) {
  std::vector<uint8_t> raw = make_tile(TileKind::Text, kTile, 4);
  for (int32_t c :
       {PithLZ_Compressor_Slate, PithLZ_Compressor_Shale, PithLZ_Compressor_Basalt, PithLZ_Compressor_Mosaic}) {
    LogCapture log;
    // result starts at -7 so that an untouched value cannot pass as 0.
    int64_t result = -7;
    compress(raw, c, 4, &result);
    EXPECT_EQ(result, 0) << c;
    ASSERT_EQ(log.texts().size(), 1u) << c;
    // rfind with position 0 tests only whether the text starts with the prefix.
    EXPECT_EQ(log.texts()[0].rfind("PITH ERROR : ", 0), 0u) << c;
  }
}

TEST(CompressRefusals, DictionaryMustStartWholeBlocksBeforeTheInput) {
  std::vector<uint8_t> buf = make_tile(TileKind::Text, 0x1000 + kTile, 5);
  std::vector<uint8_t> out(0x8000);
  // One dictionary starts 0x100 bytes before the input, which is not a whole number of blocks. The
  // other lies 0x40000 after the input start. Both answer 0 with the same text.
  for (const uint8_t* dict : {buf.data() + 0x1000 - 0x100, buf.data() + 0x1000 + 0x40000}) {
    LogCapture log;
    EXPECT_EQ(PithLZ_Compress(PithLZ_Compressor_Granite, buf.data() + 0x1000, kTile, out.data(), 4, nullptr, dict,
                              nullptr, nullptr, 0),
              0);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"PITH ERROR : dictionary offset must be a multiple of PITHLZ_BLOCK_LEN\n"});
  }
}

TEST(CompressRefusals, ReducedProfileOnlyEncodesGranite) {
  std::vector<uint8_t> raw = make_tile(TileKind::Text, kTile, 6);
  std::vector<uint8_t> out(0x8000);
  PithLZ_CompressSettings s = PithLZ_CompressSettings_Default();
  // Under profile 1, Slate is refused with a text while Granite still compresses.
  s.profile = 1;
  LogCapture log;
  EXPECT_EQ(
      PithLZ_Compress(PithLZ_Compressor_Slate, raw.data(), kTile, out.data(), 4, &s, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"PITH ERROR : Reduced profile only supports Granite, failing compress.\n"});
  EXPECT_GT(
      PithLZ_Compress(PithLZ_Compressor_Granite, raw.data(), kTile, out.data(), 4, &s, nullptr, nullptr, nullptr, 0),
      0);
}

TEST(CompressSettings, ValidationMendsEveryField) {
  PithLZ_CompressSettings s;
  std::memset(&s, 0, sizeof s);
  s.firstField = 7;
  s.eighthField = 7;
  s.reserved[2] = 9;
  s.seekChunkLen = 0x50000;
  s.spaceSpeedTradeoffBytes = 5000;
  s.maxLocalDictionarySize = 0x300000;
  s.jobify = 9;
  s.farMatchOffsetLog2 = 31;
  // Unknown fields are cleared and out-of-range values are brought into range. minMatchLen goes
  // from 0 to 2, seekChunkLen from 0x50000 to 0x80000, the tradeoff is capped at 4096, the local
  // dictionary at 0x200000, jobify at 3 and the far offset at 29 bits.
  PithLZ_CompressSettings_Validate(&s);
  EXPECT_EQ(s.firstField, 0);
  EXPECT_EQ(s.eighthField, 0);
  EXPECT_EQ(s.reserved[2], 0);
  EXPECT_EQ(s.minMatchLen, 2);
  EXPECT_EQ(s.seekChunkLen, 0x80000);
  EXPECT_EQ(s.spaceSpeedTradeoffBytes, 4096);
  EXPECT_EQ(s.maxLocalDictionarySize, 0x200000);
  EXPECT_EQ(s.jobify, 3);
  EXPECT_EQ(s.farMatchOffsetLog2, 29);

  // seek: 0 and 1 become 0x40000, and the largest value becomes 2^29. tradeoff: 0 becomes 256,
  // negatives become -1, and 300 stays. local: 0 and -1 become 0x1000000, 2^30 becomes 2^29, and 5
  // rises to 2^20.
  struct Case {
    int32_t field, want;
  } seek[] = {{0, 0x40000}, {1, 0x40000}, {0x7FFFFFFF, 1 << 29}}, tradeoff[] = {{0, 256}, {-9, -1}, {300, 300}},
    local[] = {{0, 0x1000000}, {-1, 0x1000000}, {0x1000000, 0x1000000}, {1 << 30, 1 << 29}, {5, 1 << 20}};
  // The same s is validated again on each pass, so the other fields are already mended by then.
  for (const Case& c : seek) {
    s.seekChunkLen = c.field;
    PithLZ_CompressSettings_Validate(&s);
    EXPECT_EQ(s.seekChunkLen, c.want) << c.field;
  }
  for (const Case& c : tradeoff) {
    s.spaceSpeedTradeoffBytes = c.field;
    PithLZ_CompressSettings_Validate(&s);
    EXPECT_EQ(s.spaceSpeedTradeoffBytes, c.want) << c.field;
  }
  for (const Case& c : local) {
    s.maxLocalDictionarySize = c.field;
    PithLZ_CompressSettings_Validate(&s);
    EXPECT_EQ(s.maxLocalDictionarySize, c.want) << c.field;
  }
}

TEST(CompressSettings, DictionaryLimitShrinksTheLocalDictionary) {
  PithLZ_CompressSettings s = PithLZ_CompressSettings_Default();
  // A 0x30000 dictionary shrinks the local dictionary and leaves the long-range matcher off.
  s.dictionarySize = 0x30000;
  PithLZ_CompressSettings_Validate(&s);
  EXPECT_EQ(s.maxLocalDictionarySize, 1 << 20);  // 2 x 0x40000, raised to the floor
  EXPECT_EQ(s.makeLongRangeMatcher, 0);
  s = PithLZ_CompressSettings_Default();
  // An oversized dictionary is capped at 2^30. It keeps the default local size and turns the
  // long-range matcher on.
  s.dictionarySize = 0x7FFFFFFF;
  PithLZ_CompressSettings_Validate(&s);
  EXPECT_EQ(s.dictionarySize, 1 << 30);
  EXPECT_EQ(s.maxLocalDictionarySize, 0x1000000);
  EXPECT_EQ(s.makeLongRangeMatcher, 1);
}

TEST(CompressScratch, QueryAnswersTheEncodersNeed) {
  // A tile at level 4 needs 712,704 bytes. Level 5, Marble and Slate all answer -1.
  EXPECT_EQ(PithLZ_CompressScratchSize(PithLZ_Compressor_Granite, 4, kTile, nullptr), 712704);
  // A length of 0 counts as 2^29: a 2^24-entry table and full chunks.
  EXPECT_EQ(PithLZ_CompressScratchSize(PithLZ_Compressor_Granite, 4, 0, nullptr),
            (int64_t{4} << 24) + 8 * 0x20000 + 0x4000 + 0xA000);
  EXPECT_EQ(PithLZ_CompressScratchSize(PithLZ_Compressor_Granite, 5, kTile, nullptr), -1);
  EXPECT_EQ(PithLZ_CompressScratchSize(PithLZ_Compressor_Marble, 4, kTile, nullptr), -1);
  EXPECT_EQ(PithLZ_CompressScratchSize(PithLZ_Compressor_Slate, 4, kTile, nullptr), -1);
}

TEST(CompressScratch, OutputDoesNotDependOnTheScratchGiven) {
  // big is prefilled with 0xAA, so a table that was not cleared would change the output. tiny is
  // far below the 712,704 bytes the query gives for a tile.
  std::vector<uint8_t> big(1 << 20, 0xAA), tiny(100, 0x55);
  for (TileKind kind : {TileKind::Bc3Like, TileKind::Text, TileKind::Sparse}) {
    std::vector<uint8_t> raw = make_tile(kind, kTile, 8);
    std::vector<uint8_t> want = compress(raw);
    // The output must match the call without scratch, both with the large buffer and with the
    // small one.
    for (std::vector<uint8_t>* scratch : {&big, &tiny}) {
      std::vector<uint8_t> out(0x8000);
      int64_t n = PithLZ_Compress(PithLZ_Compressor_Granite, raw.data(), kTile, out.data(), 4, nullptr, nullptr,
                                  nullptr, scratch->data(), static_cast<int64_t>(scratch->size()));
      out.resize(n > 0 ? static_cast<size_t>(n) : 0);
      EXPECT_EQ(out, want) << tarvo::test::tile_kind_name(kind) << " with " << scratch->size();
    }
    std::fill(big.begin(), big.end(), 0xAA);  // the table must be cleared, whatever it held
  }
}

}  // namespace
