// Huffman arrays: every code-length form and both section layouts decode on every processor path,
// and the header rules, code-space rule and exact stream ends refuse what breaks them on each.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "array_decode.hpp"
#include "array_writer.hpp"
#include "decompress/slz_arrays_huff.h"
#include "decompress/slz_arrays_internal.h"
#include "log_capture.hpp"

namespace {

using namespace tarvo::test;

bytes text_data(size_t n) {
  const std::string words = "the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs. ";
  bytes out;
  std::mt19937 rng(7);
  while (out.size() < n) {
    size_t start = rng() % words.size();
    for (size_t i = start; i < words.size() && out.size() < n; ++i) out.push_back(uint8_t(words[i]));
  }
  return out;
}

bytes skewed_data(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::geometric_distribution<int> g(0.08);
  bytes out(n);
  for (uint8_t& b : out) b = uint8_t(std::min(g(rng), 255));
  return out;
}

// Every byte value once, then a skewed tail, so that all 256 symbols have codes.
bytes all_symbols_data(size_t n) {
  bytes out = skewed_data(n, 5);
  for (size_t i = 0; i < 256; ++i) out[i * 3] = uint8_t(i);
  return out;
}

std::vector<int> two_symbol_lens(uint8_t a, uint8_t b) {
  std::vector<int> lens(256, 0);
  lens[a] = 1;
  lens[b] = 1;
  return lens;
}

struct huff_case {
  const char* name;
  bytes data;
  CodeLenForm form;
  int rice_bits;
};

std::vector<huff_case> huff_cases() {
  std::vector<huff_case> cases = {
      {"text, sparse list", text_data(3000), CodeLenForm::sparse, 1},
      {"text, run list", text_data(3000), CodeLenForm::runs, 1},
      {"text, ranges", text_data(3000), CodeLenForm::ranges, 1},
      {"skewed 16 KiB, run list", skewed_data(16384, 1), CodeLenForm::runs, 2},
      {"skewed 16 KiB, ranges", skewed_data(16384, 1), CodeLenForm::ranges, 0},
      {"all 256 symbols, run list", all_symbols_data(5000), CodeLenForm::runs, 0},
      {"all 256 symbols, ranges", all_symbols_data(5000), CodeLenForm::ranges, 3},
      {"ranges, Rice 2", skewed_data(900, 4), CodeLenForm::ranges, 2},
  };
  for (size_t n : {300, 301, 302}) cases.push_back({"few passes", text_data(n), CodeLenForm::ranges, 1});
  return cases;
}

// The processor paths this machine runs.
std::vector<slz_huff_path> supported_paths() {
  std::vector<slz_huff_path> paths;
  for (slz_huff_path path : kSlzHuffPaths)
    if (slz_huff_path_supported(path)) paths.push_back(path);
  return paths;
}

// Payloads decoded directly, for sizes too small to be valid arrays (compLen must be below rawLen).
std::optional<bytes> decode_huff_payload(const bytes& payload, intptr_t raw_len, bool split,
                                         slz_huff_path path = slz_huff_path_plain) {
  std::vector<uint8_t> in(payload);
  bytes out(static_cast<size_t>(raw_len));
  intptr_t used = slz_decode_huff_on(path, in.data(), intptr_t(in.size()), out.data(), raw_len, split);
  if (used < 0) return std::nullopt;
  EXPECT_EQ(used, intptr_t(in.size()));
  return out;
}

TEST(HuffArray, EveryFormDecodes) {
  for (const huff_case& c : huff_cases()) {
    std::vector<int> lens = huff_code_lengths(c.data);
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(c.data.size()) + (split ? " split" : ""));
      bytes arr = huff_array(c.data, lens, c.form, split, HeaderForm::normal, c.rice_bits);
      std::optional<bytes> out = decode_array_bytes(arr, intptr_t(c.data.size()));
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, c.data);
      const bytes payload = huff_payload(c.data, lens, c.form, split, c.rice_bits);
      for (slz_huff_path path : supported_paths())
        EXPECT_EQ(decode_huff_payload(payload, intptr_t(c.data.size()), split, path), c.data) << path;
    }
  }
}

// Short payloads end in the careful loop at every position of the three streams.
TEST(HuffArray, ShortPayloadsDecode) {
  LogCapture log;
  for (size_t n = 1; n <= 33; ++n) {
    const bytes data = skewed_data(n, unsigned(n));
    const std::vector<int> lens = huff_code_lengths(data);
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (split ? " split" : ""));
      const bytes payload = huff_payload(data, lens, CodeLenForm::sparse, split);
      std::optional<bytes> plain = decode_huff_payload(payload, intptr_t(n), split);
      // Streams 2 and 3 need 2 bytes between them, which 1 or 2 symbols of short codes cannot fill.
      if (!plain) {
        EXPECT_LE(n, split ? 5u : 2u);
        continue;
      }
      EXPECT_EQ(*plain, data);
    }
  }
}

TEST(HuffArray, CompactHeaderAndTwoLengthOneCodes) {
  bytes data;
  for (int i = 0; i < 200; ++i) data.push_back(i % 3 == 0 ? 'a' : 'b');
  bytes arr = huff_array(data, two_symbol_lens('a', 'b'), CodeLenForm::sparse, false, HeaderForm::compact);
  EXPECT_LT(arr[0], 0xE0);
  EXPECT_GE(arr[0], 0x80);
  EXPECT_EQ(decode_array_bytes(arr, 200), data);
}

TEST(HuffArray, SingleSymbolFillsTheOutput) {
  const uint8_t s = 0xA7;
  bytes payload = {0x00, uint8_t(0x40 | (s >> 2)), uint8_t((s << 6) & 0xFF)};
  EXPECT_EQ(decode_array_bytes(coded_array(2, 16384, payload), 16384), bytes(16384, s));
  // The payload must be exactly those three bytes.
  payload.push_back(0);
  EXPECT_EQ(decode_array_bytes(coded_array(2, 16384, payload), 16384), std::nullopt);
}

// A payload whose code-length header is given bit by bit, followed by the stream section of data
// coded with lens.
bytes payload_with_header(MsbWriter header, const bytes& data, const std::vector<int>& lens) {
  bytes p = header.finish();
  bytes streams = huff_payload(data, lens, CodeLenForm::sparse, false);
  bytes sparse = huff_codelen_header(lens, CodeLenForm::sparse);
  p.insert(p.end(), streams.begin() + long(sparse.size()), streams.end());
  return p;
}

TEST(HuffArray, CodeLengthHeadersOutsideTheRulesAreRefused) {
  bytes data;
  for (int i = 0; i < 90; ++i) data.push_back(i % 4 ? 'a' : 'b');
  const std::vector<int> lens = two_symbol_lens('a', 'b');
  auto sparse = [](std::vector<std::pair<int, int>> sym_len) {
    MsbWriter w;
    w.put(0, 2);
    w.put(uint32_t(sym_len.size()), 8);
    w.put(4, 3);
    for (auto [sym, len] : sym_len) {
      w.put(uint32_t(sym), 8);
      w.put(uint32_t(len - 1), 4);
    }
    return w;
  };
  auto run_list_one_symbol = [] {
    MsbWriter w;
    w.put(1, 2);  // first form, run list
    w.put(0, 2);  // rice_bits 0
    w.put(0, 1);  // the first run does not start at 0
    w.put(0, 7);  // gamma 256: start at symbol 255
    w.put(256, 9);
    w.put(2, 2);     // gamma 2: a run of one symbol
    w.put_unary(0);  // its length: the predicted 8
    return w;
  };
  auto run_list_of_no_symbols = [] {
    MsbWriter w;
    w.put(1, 2);
    w.put(0, 2);
    w.put(0, 1);  // the first run does not start at 0
    w.put(0, 7);  // gamma 257: it would start past symbol 255
    w.put(257, 9);
    return w;
  };
  auto run_list_past_256 = [] {
    MsbWriter w;
    w.put(1, 2);
    w.put(0, 2);
    w.put(0, 1);  // the first run starts at symbol 1 ...
    w.put(2, 2);
    w.put(0, 7);  // ... and holds 256 symbols
    w.put(257, 9);
    return w;
  };
  auto run_list_ending_at_255 = [] {
    MsbWriter w;
    w.put(1, 2);
    w.put(0, 2);
    w.put(1, 1);  // the first run starts at 0 ...
    w.put(0, 7);  // ... and holds 255 symbols, each of the predicted length 8
    w.put(256, 9);
    for (int i = 0; i < 255; ++i) w.put_unary(0);
    return w;  // then nothing: no skip reaches 256
  };
  struct bad {
    const char* name;
    MsbWriter header;
  } cases[] = {
      {"bits 1, 1 at the start",
       [] {
         MsbWriter w;
         w.put(3, 2);
         return w;
       }()},
      {"sparse list of no symbols",
       [] {
         MsbWriter w;
         w.put(0, 10);
         return w;
       }()},
      {"cb above 4",
       [] {
         MsbWriter w;
         w.put(0, 2);
         w.put(2, 8);
         w.put(5, 3);
         return w;
       }()},
      {"length above 11", sparse({{'a', 1}, {'b', 12}})},
      {"code space not filled", sparse({{'a', 2}, {'b', 2}})},
      {"code space overfilled", sparse({{'a', 1}, {'b', 1}, {'c', 2}})},
      {"run list of one symbol", run_list_one_symbol()},
      {"run list of no symbols", run_list_of_no_symbols()},
      {"run list past symbol 255", run_list_past_256()},
      {"run list ending at 255", run_list_ending_at_255()},
  };
  for (bad& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_array_bytes(coded_array(2, int64_t(data.size()), payload_with_header(c.header, data, lens)),
                                 intptr_t(data.size())),
              std::nullopt);
  }
}

// The unary values and Rice remainders of a header are read many per window load: values whose
// zeros run across loads, at every bit position, come out whole, and the reader stops right after
// the last field. A run of 256 zeros, a last 1 bit missing, or remainders past the bytes are refused.
TEST(HuffArray, HeaderValueListsReadAcrossWindowLoads) {
  std::vector<int> zeros;
  for (int pass = 0; pass < 3; ++pass)  // with k = 3, the remainders too take three loads
    for (int z : {0, 57, 1, 63, 64, 0, 200, 255, 7, 0, 120, 3, 56, 58, 0, 9}) zeros.push_back(z);
  for (int skip = 0; skip < 8; ++skip)
    for (int k : {0, 1, 3}) {
      SCOPED_TRACE("skip " + std::to_string(skip) + ", Rice " + std::to_string(k));
      MsbWriter w;
      w.put(0x55, skip);
      for (int z : zeros) w.put_unary(z);
      for (size_t i = 0; i < zeros.size(); ++i) w.put(uint32_t(i) & ((1u << k) - 1), k);
      const int64_t used_bits = w.bit_count();
      w.put(0xFF, 8);  // bits after the lists stay unread
      const bytes b = w.finish();
      slz_header_bits r = slz_header_bits_at(b.data(), intptr_t(b.size()));
      r.bitpos = skip;
      uint8_t values[SLZ_MAX_UNARY_VALUES + 16];
      const int count = int(zeros.size());
      ASSERT_EQ(slz_decode_unary_values(values, count, r), count);
      ASSERT_EQ(slz_decode_rice_remainders(values, count, k, r), count);
      EXPECT_EQ(r.bitpos, used_bits);
      for (int i = 0; i < count; ++i) EXPECT_EQ(values[i], uint8_t((zeros[size_t(i)] << k) | (i & ((1 << k) - 1))));
    }

  auto unary = [](int count, const MsbWriter& w) {
    const bytes b = w.finish();
    slz_header_bits r = slz_header_bits_at(b.data(), intptr_t(b.size()));
    uint8_t values[SLZ_MAX_UNARY_VALUES + 16];
    return slz_decode_unary_values(values, count, r);
  };
  // Wherever in a byte, and in a group of eight bytes, a run starts, and so across as few as 31
  // whole zero bytes, 256 zeros are refused and 255 read whole.
  for (int lead = 0; lead < 64; ++lead)
    for (int z : {255, 256}) {
      SCOPED_TRACE("run of " + std::to_string(z) + " after " + std::to_string(lead) + " bits");
      MsbWriter run;
      for (int i = 0; i < lead; ++i) run.put(1, 1);  // lead values of 0
      run.put_unary(z);
      run.put_unary(0);
      const bytes b = run.finish();
      slz_header_bits r = slz_header_bits_at(b.data(), intptr_t(b.size()));
      uint8_t values[SLZ_MAX_UNARY_VALUES + 16];
      ASSERT_EQ(slz_decode_unary_values(values, lead + 2, r), z == 255 ? lead + 2 : -1);
      if (z == 255) {
        EXPECT_EQ(values[lead], 255);
      }
    }
  MsbWriter no_last_one;  // the second value's zeros run to the end of the bytes
  no_last_one.put_unary(3);
  for (int i = 0; i < 3; ++i) no_last_one.put(0, 30);
  EXPECT_EQ(unary(2, no_last_one), -1);
  MsbWriter last_bit;  // a 1 in the very last bit still ends a value
  last_bit.put_unary(70);
  last_bit.put_unary(64);  // 71 + 65 bits: 17 whole bytes
  EXPECT_EQ(unary(2, last_bit), 2);

  const bytes two = {0xFF, 0xFF};
  slz_header_bits r = slz_header_bits_at(two.data(), 2);
  uint8_t values[SLZ_MAX_UNARY_VALUES + 16] = {};
  EXPECT_EQ(slz_decode_rice_remainders(values, 6, 3, r), -1);  // 18 bits from 16
  EXPECT_EQ(slz_decode_rice_remainders(values, 5, 3, r), 5);
}

// The range pairs' windows load straight from the bytes while 8 of them lie ahead: pairs that end
// in the last byte, met at every bit position, read the same ranges with no byte past the reader's
// (the copy they are read from has none to spare).
TEST(HuffArray, SymbolRangesReadUpToTheLastByte) {
  struct pair_fields {
    int a, b;  // the widths
    uint32_t x, y;
  };
  // Counts 7, 1, 25 and 3, gaps 5, 2, 12 and 1.
  const pair_fields group[] = {{2, 1, 3, 2}, {0, 0, 0, 1}, {4, 2, 9, 5}, {1, 0, 1, 0}};
  const slz_symbol_range expected[] = {{0, 7},   {12, 1},  {15, 25}, {52, 3},   {56, 7},  {68, 1},  {71, 25},
                                       {108, 3}, {112, 7}, {124, 1}, {127, 25}, {164, 3}, {168, 12}};
  const int num = 120;
  for (int lead = 0; lead < 80; ++lead) {
    SCOPED_TRACE("after " + std::to_string(lead) + " bits");
    MsbWriter w;
    for (int i = 0; i < lead; ++i) w.put(1, 1);
    std::vector<uint8_t> widths;
    for (int g = 0; g < 3; ++g)
      for (const pair_fields& f : group) {
        w.put(f.x, f.a);
        w.put(f.y, f.b + 1);
        widths.push_back(uint8_t(f.a));
        widths.push_back(uint8_t(f.b));
      }
    const int64_t used_bits = w.bit_count();
    const std::vector<uint8_t> exact(w.finish());
    slz_header_bits r = slz_header_bits_at(exact.data(), intptr_t(exact.size()));
    r.bitpos = lead;
    slz_symbol_range ranges[SLZ_MAX_SYMBOL_RANGES];
    ASSERT_EQ(slz_decode_symbol_ranges(ranges, num, int(widths.size()), widths.data(), r), int(std::size(expected)));
    EXPECT_EQ(r.bitpos, used_bits);
    for (size_t i = 0; i < std::size(expected); ++i) {
      EXPECT_EQ(ranges[i].first, expected[i].first) << i;
      EXPECT_EQ(ranges[i].count, expected[i].count) << i;
    }
  }
}

// A count's width above 8 or a gap's above 7 is refused in any pair, whether the pairs are few or
// checked sixteen widths at a time, the last sixteen overlapping the ones before.
TEST(HuffArray, SymbolRangeWidthsOutOfRangeAreRefused) {
  struct bad_pair {
    uint8_t a, b;
  };
  const bad_pair bad[] = {{9, 0}, {0, 8}, {60, 0}, {0, 60}, {255, 255}};
  const bytes zeros(64, 0);
  const int num = 100;
  for (int pairs : {1, 2, 7, 8, 9, 15, 16, 17, 24}) {
    std::vector<uint8_t> widths(size_t(2 * pairs), 0);
    slz_symbol_range ranges[SLZ_MAX_SYMBOL_RANGES];
    slz_header_bits r = slz_header_bits_at(zeros.data(), intptr_t(zeros.size()));
    // Pairs of widths 0 are ranges of one symbol, one apart.
    ASSERT_EQ(slz_decode_symbol_ranges(ranges, num, 2 * pairs, widths.data(), r), pairs + 1) << pairs;
    for (int at = 0; at < pairs; ++at)
      for (const bad_pair& p : bad) {
        SCOPED_TRACE(std::to_string(pairs) + " pairs, widths " + std::to_string(p.a) + " and " +
                     std::to_string(p.b) + " in pair " + std::to_string(at));
        widths[size_t(2 * at)] = p.a;
        widths[size_t(2 * at + 1)] = p.b;
        r = slz_header_bits_at(zeros.data(), intptr_t(zeros.size()));
        EXPECT_EQ(slz_decode_symbol_ranges(ranges, num, 2 * pairs, widths.data(), r), -1);
        widths[size_t(2 * at)] = 0;
        widths[size_t(2 * at + 1)] = 0;
      }
  }
}

// Stream 1 ends exactly at comp_len1, and streams 3 and 2 meet exactly: a spare byte in either
// place is refused, and so is a section too short for its comp_len1, with its report.
TEST(HuffArray, StreamsMustEndExactly) {
  const bytes data = text_data(60);
  const std::vector<int> lens = huff_code_lengths(data);
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    const int type = split ? 4 : 2;
    EXPECT_EQ(decode_array_bytes(coded_array(type, 60, huff_payload(data, lens, CodeLenForm::runs, split)), 60), data);
    for (HuffSpare spare : {HuffSpare::in_stream1, HuffSpare::between_streams}) {
      const bytes payload = huff_payload(data, lens, CodeLenForm::runs, split, 1, spare);
      EXPECT_EQ(decode_array_bytes(coded_array(type, 60, payload), 60), std::nullopt);
      for (slz_huff_path path : supported_paths())
        EXPECT_EQ(decode_huff_payload(payload, 60, split, path), std::nullopt);
    }
  }

  const size_t sec = huff_codelen_header(lens, CodeLenForm::runs).size();
  bytes too_long = huff_payload(data, lens, CodeLenForm::runs, false);
  too_long[sec + 1] = 0x40;
  LogCapture log;
  EXPECT_EQ(decode_array_bytes(coded_array(2, 60, too_long), 60), std::nullopt);
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"PITH ERROR : corruption : (comp_end-comp_start) >= comp_len1 + 2\n"}));
}

// The fast loops count once how many passes surely keep their 8-byte loads inside the payload.
// With one stream of 11-bit codes beside two of 1-bit codes, the long stream runs up to the
// payload's end (streams 1 and 3) or its start (stream 2) while the output still has room, so the
// count, not the output, ends the passes: one pass too many reads past the payload.
TEST(HuffArray, FastPassesStopShortOfThePayloadEnds) {
  std::vector<int> lens(256, 0);
  for (int len = 1; len <= 10; ++len) lens[size_t('a' + len - 1)] = len;
  lens['x'] = 11;
  lens['y'] = 11;
  for (int long_stream = 0; long_stream < 3; ++long_stream)
    for (bool split : {false, true})
      for (size_t n : {150, 600, 601, 602}) {
        SCOPED_TRACE("stream " + std::to_string(long_stream + 1) + ", n=" + std::to_string(n) +
                     (split ? " split" : ""));
        const size_t half = split ? (n + 1) / 2 : n;
        bytes data(n);
        for (size_t i = 0; i < n; ++i) {
          const size_t at = i < half ? i : i - half;  // each half numbers its symbols from 0
          data[i] = at % 3 == size_t(long_stream) ? (at & 1 ? 'x' : 'y') : 'a';
        }
        const bytes payload = huff_payload(data, lens, CodeLenForm::ranges, split);
        for (slz_huff_path path : supported_paths())
          EXPECT_EQ(decode_huff_payload(payload, intptr_t(n), split, path), data) << path;
      }
}

TEST(HuffArray, SplitHalvesAndShortSecondSection) {
  // rawLen 7: 4 symbols in the first half, 3 in the second (too short to be a whole array).
  const bytes data = {'x', 'y', 'y', 'x', 'y', 'x', 'x'};
  const std::vector<int> lens = two_symbol_lens('x', 'y');
  EXPECT_EQ(decode_huff_payload(huff_payload(data, lens, CodeLenForm::sparse, true), 7, true), data);

  // A second section of 2 bytes is refused before any stream is read, without a report.
  bytes payload = huff_codelen_header(lens, CodeLenForm::sparse);
  const bytes first = {1, 0, 0x00, 0x00, 0x00};
  payload.insert(payload.end(), {uint8_t(first.size()), 0, 0});
  payload.insert(payload.end(), first.begin(), first.end());
  payload.insert(payload.end(), {0x00, 0x00});
  LogCapture log;
  EXPECT_EQ(decode_huff_payload(payload, 7, true), std::nullopt);
  EXPECT_TRUE(log.texts().empty());
}

}  // namespace
