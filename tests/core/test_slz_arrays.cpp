// Array headers and raw arrays: every header form, the limits of each, and what a raw array hands
// back with and without copying.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "array_decode.hpp"
#include "array_writer.hpp"
#include "decompress/slz_arrays.h"
#include "decompress/slz_arrays_internal.h"
#include "log_capture.hpp"

namespace {

using namespace tarvo::test;
using texts = std::vector<std::string>;

// One case for slz_read_array_header: capacity caps the decoded length the reader may accept, and
// total counts header plus payload bytes, so "raw with its bytes" is a 3-byte header and 2 payload
// bytes, 5 in all.
struct header_case {
  const char* name;
  bytes input;
  intptr_t capacity;
  intptr_t total;    // answer of slz_read_array_header, -1 for refused
  intptr_t raw_len;  // decoded length when accepted
};

// Limits shown here: a raw length of 0x40000 is refused even with a 1 << 20 capacity, a coded
// array whose compLen equals its rawLen is refused, and types 6 and 7 are refused in both header
// forms.
const header_case header_cases[] = {
    {"empty raw at buffer end", {0x00, 0x00, 0x00}, 100, 3, 0},
    {"nonzero raw in three bytes", {0x00, 0x00, 0x01}, 100, -1, 0},
    {"two bytes below 0x80", {0x05, 0x00}, 100, -1, 0},
    {"one byte", {0x80}, 100, -1, 0},
    {"raw with its bytes", {0x00, 0x00, 0x02, 0xAA, 0xBB}, 100, 5, 2},
    {"raw longer than input", {0x00, 0x00, 0x03, 0xAA, 0xBB}, 100, -1, 0},
    {"raw above capacity", {0x00, 0x00, 0x02, 0xAA, 0xBB}, 1, -1, 0},
    {"raw at the 0x40000 limit", {0x04, 0x00, 0x00, 0x00}, 1 << 20, -1, 0},
    {"compact raw empty", {0x80, 0x00}, 100, 2, 0},
    {"compact raw one byte", {0x80, 0x01, 0x7E}, 100, 3, 1},
    {"compact raw cut short", {0x80, 0x02, 0x7E}, 100, -1, 0},
    {"coded 5-byte compLen equals rawLen", {0x20, 0x00, 0x00, 0x00, 0x01, 0x00}, 100, -1, 0},
    {"coded 5-byte", {0x20, 0x00, 0x04, 0x00, 0x01, 0x00}, 100, 6, 2},
    {"coded 5-byte payload past end", {0x20, 0x00, 0x04, 0x00, 0x02, 0x00}, 100, -1, 0},
    {"coded 5-byte above capacity", {0x20, 0x00, 0x04, 0x00, 0x01, 0x00}, 1, -1, 0},
    {"coded 5-byte cut to four", {0x20, 0x00, 0x04, 0x00}, 100, -1, 0},
    {"compact coded", {0xA0, 0x04, 0x01, 0x00}, 100, 4, 3},
    {"compact coded cut to three", {0xA0, 0x04, 0x00}, 100, -1, 0},
    {"type 6", {0x60, 0x00, 0x04, 0x00, 0x01, 0x00}, 100, -1, 0},
    {"type 7", {0x70, 0x00, 0x04, 0x00, 0x01, 0x00}, 100, -1, 0},
    {"compact type 6", {0xE0, 0x04, 0x01, 0x00}, 100, -1, 0},
    {"compact type 7", {0xF0, 0x04, 0x01, 0x00}, 100, -1, 0},
};

// A single capture for the whole table keeps the refusals' texts out of the test log; the texts
// themselves are checked in ReportsTheirTexts.
TEST(ArrayHeader, EveryFormMeasuresOrRefuses) {
  LogCapture log;
  for (const header_case& c : header_cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that a read past the header's bytes shows up under the sanitizers.
    bytes in = c.input;
    // The sentinel -7 is never a valid length, so an accepted case proves that the reader wrote
    // raw_len; refused cases leave it unchecked.
    intptr_t raw_len = -7;
    intptr_t total = slz_read_array_header(in.data(), in.data() + in.size(), &raw_len, c.capacity);
    EXPECT_EQ(total, c.total);
    if (c.total >= 0) {
      EXPECT_EQ(raw_len, c.raw_len);
    }
  }
}

// The reports of the header checks, from both readers: the decoder logs a 5-byte header that is
// cut short, the measuring reader refuses it silently.
TEST(ArrayHeader, ReportsTheirTexts) {
  // The texts are matched exactly, trailing newline included, so any change to the logged wording
  // breaks these cases.
  const char* two = "PITH ERROR : corruption : 2 <= ptPtrDiff( from_end - from_ptr )\n";
  const char* zero = "PITH ERROR : corruption : header == 0\n";
  const char* four = "PITH ERROR : corruption : 4 <= ptPtrDiff( from_end - from_ptr )\n";
  const char* five = "PITH ERROR : corruption : 5 <= ptPtrDiff( from_end - from_ptr )\n";
  struct report_case {
    bytes input;
    texts decoding;
    texts measuring;
  } cases[] = {
      {{0x00}, {two}, {two}},
      {{0x05, 0x00}, {}, {}},
      {{0x00, 0x00, 0x05}, {zero}, {zero}},
      {{0xA0, 0x04, 0x00}, {four}, {four}},
      {{0x20, 0x00, 0x04, 0x00}, {five}, {}},
  };
  // Each input goes first through the decoder (copying) and then through the measuring reader;
  // both must return -1, and clearing the log in between ties each text to one reader.
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.input.size());
    bytes in = c.input;
    LogCapture log;
    // Sixteen bytes match the capacity of 16 passed to both readers, so a copy could never write
    // past out.
    uint8_t out[16];
    uint8_t* to = out;
    intptr_t len = 0;
    // Here the decoder logs the cut 5-byte header, while the measuring reader below refuses the
    // same input without a text; {0x05, 0x00} draws no text from either.
    EXPECT_EQ(slz_decode_array(&to, in.data(), in.data() + in.size(), &len, 16, true, nullptr, nullptr), -1);
    EXPECT_EQ(log.texts(), c.decoding);
    log.clear();
    EXPECT_EQ(slz_read_array_header(in.data(), in.data() + in.size(), &len, 16), -1);
    EXPECT_EQ(log.texts(), c.measuring);
  }
}

TEST(ArrayHeader, CompactRawHoldsUpTo4095Bytes) {
  bytes in(2 + 4095, 0x11);
  in[0] = 0x8F;
  in[1] = 0xFF;
  intptr_t raw_len = 0;
  EXPECT_EQ(slz_read_array_header(in.data(), in.data() + in.size(), &raw_len, 4095), 2 + 4095);
  EXPECT_EQ(raw_len, 4095);
}

// Without copying, to is pointed into the input just past the 3-byte header and len is 3; the
// return of 6 covers header and payload but not the trailing 0xEE.
TEST(RawArray, InPlaceWithoutCopyAndCopiedWithIt) {
  const bytes in = {0x00, 0x00, 0x03, 1, 2, 3, 0xEE};
  uint8_t out[3] = {};
  uint8_t* to = out;
  intptr_t len = 0;
  EXPECT_EQ(slz_decode_array(&to, in.data(), in.data() + in.size(), &len, 16, false, nullptr, nullptr), 6);
  EXPECT_EQ(to, in.data() + 3);
  EXPECT_EQ(len, 3);

  // With copying, to is left at out and the three payload bytes land there.
  to = out;
  EXPECT_EQ(slz_decode_array(&to, in.data(), in.data() + in.size(), &len, 16, true, nullptr, nullptr), 6);
  EXPECT_EQ(to, out);
  EXPECT_EQ(bytes(out, out + 3), (bytes{1, 2, 3}));
}

// Even with copying requested, an empty raw array hands back a null pointer and length 0, while
// still consuming its 3 header bytes.
TEST(RawArray, EmptyHeaderAtBufferEndGivesNull) {
  const bytes in = {0x00, 0x00, 0x00};
  uint8_t out[1];
  uint8_t* to = out;
  intptr_t len = -1;
  EXPECT_EQ(slz_decode_array(&to, in.data(), in.data() + in.size(), &len, 16, true, nullptr, nullptr), 3);
  EXPECT_EQ(to, nullptr);
  EXPECT_EQ(len, 0);
}

// A 100-byte fill decoded straight into the scratch start needs all 100 scratch bytes: with the
// scratch end at 100 it returns 6 and fills every byte, with the end at 99 it is refused.
TEST(TypedArray, DestinationAtScratchStartTakesItsRoom) {
  const bytes arr = coded_array(3, 100, {0x42});
  bytes scratch(100);
  uint8_t* to = scratch.data();
  intptr_t len = 0;
  EXPECT_EQ(slz_decode_array(&to, arr.data(), arr.data() + arr.size(), &len, 100, false, scratch.data(),
                             scratch.data() + 100),
            6);
  EXPECT_EQ(scratch, bytes(100, 0x42));
  EXPECT_EQ(
      slz_decode_array(&to, arr.data(), arr.data() + arr.size(), &len, 100, false, scratch.data(), scratch.data() + 99),
      -1);
}

// ---- RLE ---------------------------------------------------------------------------------------

std::optional<bytes> decode_rle(const bytes& payload, intptr_t raw_len) {
  // The payload is copied into an exact-size buffer so that any read past it shows under the
  // sanitizers.
  bytes in(payload);
  bytes out(static_cast<size_t>(raw_len));
  bytes scratch(0x20000);
  // A 0x20000-byte scratch is given so that these tests never fail for lack of room.
  intptr_t used = slz_decode_rle(0, in.data(), intptr_t(in.size()), out.data(), raw_len, scratch.data(),
                                 scratch.data() + scratch.size());
  if (used < 0) return std::nullopt;
  // An accepted payload must be consumed exactly, not just decode enough output.
  EXPECT_EQ(used, intptr_t(in.size()));
  return out;
}

TEST(RleArray, FillsAndTheWorkedCommands) {
  EXPECT_EQ(decode_array_bytes(coded_array(3, 16384, {0xAB}), 16384), bytes(16384, 0xAB));
  EXPECT_EQ(decode_rle({0x00}, 9), bytes(9, 0x00));
  // 1000 zeros: 0x2A 0x00 writes 104 run bytes, 0x09 0x06 seven times 128.
  EXPECT_EQ(decode_array_bytes(coded_array(3, 1000, {0x00, 0x06, 0x09, 0x00, 0x2A}), 1000), bytes(1000, 0x00));

  bytes lits(15);
  for (size_t i = 0; i < lits.size(); ++i) lits[i] = uint8_t(i + 1);
  // Fifteen literals 1 to 15 and then three zero bytes make 18, the raw length passed below.
  bytes want = lits;
  want.insert(want.end(), 3, 0x00);
  // 0x30 copies 15 literals and writes 3 run bytes; 0x10 0x00 does nothing at all.
  EXPECT_EQ(decode_rle(rle_payload(lits, {0x30}), 18), want);
  EXPECT_EQ(decode_rle(rle_payload(lits, {0x10, 0x00, 0x30}), 18), want);
  // Command 1 takes the next literal as the run byte.
  EXPECT_EQ(decode_rle(rle_payload({7}, {0x01, 0x3F}), 3), bytes(3, 7));
  // The long forms: 64 literals (2, 0), 128 run bytes (9, 0).
  bytes lits64(64, 0x11);
  // 64 literals plus 128 run bytes give the 192 checked.
  want = lits64;
  want.insert(want.end(), 128, 0x00);
  EXPECT_EQ(decode_rle(rle_payload(lits64, {0x02, 0x00, 0x09, 0x00}), 192), want);
}

// Each malformed payload must be refused without a log text: the RLE decoder refuses these cases
// silently.
TEST(RleArray, OutputAndInputMustBeUsedExactly) {
  const bytes lits(15, 0x11);
  struct bad {
    const char* name;
    bytes payload;
    intptr_t raw_len;
  } cases[] = {
      {"empty payload", {}, 10},
      {"last command one byte past the end", rle_payload(lits, {0x30}), 17},
      {"a literal left over", rle_payload(concat({lits, {0x22}}), {0x30}), 18},
      {"a command byte left over", rle_payload(lits, {0x30, 0x10}), 18},
      {"literals running into the commands", rle_payload({1, 2}, {0x30}), 18},
      {"run byte with no literal", rle_payload({}, {0x01}), 5},
      {"long literal copy past the literals", rle_payload(lits, {0x02, 0x00}), 64},
      {"long run past the end", rle_payload({}, {0x09, 0x00}), 127},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture per case, so that an empty result belongs to this case alone.
    LogCapture log;
    EXPECT_EQ(decode_rle(c.payload, c.raw_len), std::nullopt);
    EXPECT_TRUE(log.texts().empty());
  }
}

// The output mixes long runs and short noise; the seed keeps each size reproducible, and the final
// run is clipped so the result is exactly n bytes.
bytes runs_and_noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  bytes out;
  while (out.size() < n) {
    // About one draw in four gives a run of 1 to 400 bytes, the rest runs of 1 to 3.
    size_t run = rng() % 4 == 0 ? 1 + rng() % 400 : 1 + rng() % 3;
    // About a third of the runs are zero bytes; the others use one of 16 letters from 'a'.
    uint8_t b = rng() % 3 == 0 ? 0 : uint8_t('a' + rng() % 16);
    out.insert(out.end(), std::min(run, n - out.size()), b);
  }
  return out;
}

TEST(RleArray, CommandStreamsDecodeWithRawAndEmbeddedLiterals) {
  // Each size seeds its own data, so every size decodes a different stream.
  for (size_t n : {40, 300, 5000, 16384, 70000}) {
    SCOPED_TRACE(n);
    const bytes data = runs_and_noise(n, unsigned(n));
    bytes lits;
    bytes cmds;
    rle_commands(data, &lits, &cmds);
    EXPECT_EQ(decode_rle(rle_payload(lits, cmds), intptr_t(n)), data);
    // The embedded Huffman variant is built only when there are at least 64 literals.
    if (lits.size() < 64) continue;
    // The literals as a Huffman array of their own, decoded into the scratch first.
    const bytes huff = huff_array(lits, huff_code_lengths(lits), CodeLenForm::runs, false);
    EXPECT_EQ(decode_array_bytes(coded_array(3, int64_t(n), rle_payload(lits, cmds, huff)), intptr_t(n)), data);
    // The embedded array needs the scratch for its bytes and the command bytes after them.
    EXPECT_EQ(decode_array_bytes(coded_array(3, int64_t(n), rle_payload(lits, cmds, huff)), intptr_t(n),
                                 intptr_t(lits.size() + cmds.size()) - 1),
              std::nullopt);
  }
}

// ---- every type in every header form ------------------------------------------------------------

bytes skewed_text(size_t n, unsigned seed) {
  // Letters from 'a' to 'u' with geometric weights (p = 0.25, capped at 20), so 'a' dominates and
  // the entropy coders have skew to work with.
  std::mt19937 rng(seed);
  std::geometric_distribution<int> g(0.25);
  bytes out(n);
  for (uint8_t& b : out) b = uint8_t('a' + std::min(g(rng), 20));
  return out;
}

// make builds an array holding data in the requested header form; it must decode back to data
// exactly.
struct typed_case {
  const char* name;
  bytes data;
  bytes (*make)(const bytes& data, HeaderForm form);
};

// The multi-array is a type-5 concatenation of a Huffman-coded first half and a compact RLE fill
// of 350 bytes of 0x41, together the 700 bytes of data.
const typed_case typed_cases[] = {
    {"raw", skewed_text(700, 1), [](const bytes& d, HeaderForm f) { return raw_array(d, f); }},
    {"tANS", skewed_text(700, 2),
     [](const bytes& d, HeaderForm f) { return tans_array(d, 9, tans_counts(d, 9), CountForm::counts, f); }},
    {"Huffman", skewed_text(700, 3),
     [](const bytes& d, HeaderForm f) { return huff_array(d, huff_code_lengths(d), CodeLenForm::runs, false, f); }},
    {"RLE", bytes(700, 0x20),
     [](const bytes& d, HeaderForm f) {
       bytes lits;
       bytes cmds;
       rle_commands(d, &lits, &cmds);
       return coded_array(3, int64_t(d.size()), rle_payload(lits, cmds), f);
     }},
    {"split Huffman", skewed_text(700, 4),
     [](const bytes& d, HeaderForm f) { return huff_array(d, huff_code_lengths(d), CodeLenForm::ranges, true, f); }},
    {"multi-array", concat({skewed_text(350, 5), bytes(350, 0x41)}),
     [](const bytes& d, HeaderForm f) {
       const bytes head(d.begin(), d.begin() + 350);
       return coded_array(5, int64_t(d.size()),
                          multi_concat_payload({huff_array(head, huff_code_lengths(head), CodeLenForm::sparse, false),
                                                coded_array(3, 350, {0x41}, HeaderForm::compact)}),
                          f);
     }},
};

// Each array decodes to its bytes, and every proper prefix of it is refused: the
// header promises bytes that a cut-off buffer does not hold.
TEST(EveryArrayType, DecodesInBothHeaderFormsAndRefusesTruncation) {
  LogCapture log;
  for (const typed_case& c : typed_cases) {
    for (HeaderForm form : {HeaderForm::normal, HeaderForm::compact}) {
      SCOPED_TRACE(std::string(c.name) + (form == HeaderForm::compact ? " compact" : " normal"));
      const bytes arr = c.make(c.data, form);
      // The compact form is recognized by the high bit of the first byte, as in the header table.
      EXPECT_EQ(arr[0] >= 0x80, form == HeaderForm::compact);
      EXPECT_EQ(decode_array_bytes(arr, intptr_t(c.data.size())), c.data);
      // With a capacity one byte short, every form must be refused, not truncated.
      EXPECT_EQ(decode_array_bytes(arr, intptr_t(c.data.size()) - 1), std::nullopt);
      // Cuts run from 0 to size - 1, so every proper prefix, the empty buffer included, is tried.
      for (size_t cut = 0; cut < arr.size(); ++cut)
        EXPECT_EQ(decode_array_bytes(bytes(arr.begin(), arr.begin() + long(cut)), intptr_t(c.data.size())),
                  std::nullopt)
            << "cut at " << cut;
    }
  }
}

// ---- nesting -----------------------------------------------------------------------------------

// A concatenation multi-array holding, depth times over, another one and an empty raw array,
// around an RLE fill.
bytes nested(int depth, intptr_t raw_len) {
  // The innermost array is an RLE fill of 0x5E; each wrap pairs it with an empty compact raw
  // array, so the decoded length stays raw_len at every depth.
  bytes arr = coded_array(3, raw_len, {0x5E});
  for (int i = 0; i < depth; ++i)
    arr = coded_array(5, raw_len, multi_concat_payload({arr, raw_array({}, HeaderForm::compact)}));
  return arr;
}

TEST(ArrayNesting, DepthIsCapped) {
  EXPECT_EQ(decode_array_bytes(nested(SLZ_ARRAY_MAX_DEPTH - 1, 1000), 1000), bytes(1000, 0x5E));
  // The capture starts after the accepted decode, so only the refusals' texts are checked.
  LogCapture log;
  EXPECT_EQ(decode_array_bytes(nested(SLZ_ARRAY_MAX_DEPTH, 1000), 1000), std::nullopt);
  EXPECT_EQ(log.texts(), (texts{"PITH ERROR : corruption : array nesting too deep\n"}));
  log.clear();
  // Far deeper than the cap: refused the same way, without running down the stack.
  EXPECT_EQ(decode_array_bytes(nested(2000, 30000), 30000), std::nullopt);
  // The deep case must log the same single text, not one text per level.
  EXPECT_EQ(log.texts(), (texts{"PITH ERROR : corruption : array nesting too deep\n"}));
}

}  // namespace
