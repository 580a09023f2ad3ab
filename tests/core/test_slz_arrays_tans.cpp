// tANS arrays: both table forms and every table size decode, the table is spread round its quarters,
// and each rule of the table description and of the stream ends is refused with its report.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "array_decode.hpp"
#include "array_writer.hpp"
#include "decompress/slz_arrays_internal.h"
#include "decompress/slz_tans.h"
#include "log_capture.hpp"

namespace {

using namespace tarvo::test;

// The geometric draw makes low letters common and high ones rare, and the clamp at 40 keeps every
// byte within 'a' .. 'a' + 40, so at most 41 symbols occur; the fixed seed makes each case repeat
// exactly.
bytes skewed_data(size_t n, unsigned seed, double p = 0.2) {
  std::mt19937 rng(seed);
  std::geometric_distribution<int> g(p);
  bytes out(n);
  for (uint8_t& b : out) b = uint8_t('a' + std::min(g(rng), 40));
  return out;
}

// Decodes a payload directly (arrays this short cannot have compLen below rawLen), with the
// scratch the table needs.
std::optional<bytes> decode_tans_payload(const bytes& payload, intptr_t raw_len) {
  bytes in(payload);
  bytes out(static_cast<size_t>(raw_len));
  // The scratch fits the largest table size plus 32 bytes, so whatever L_bits a payload declares,
  // a failure here comes from the payload and not from lack of room; TooLittleScratchIsRefused
  // covers the short case.
  bytes scratch(32 + size_t(slz_tans_table_bytes(SLZ_TANS_MAX_L_BITS)));
  // A negative result means the decoder refused the payload; otherwise it must have consumed every
  // byte, which is checked next.
  intptr_t used = slz_decode_tans(in.data(), intptr_t(in.size()), out.data(), raw_len, scratch.data(),
                                  scratch.data() + scratch.size());
  if (used < 0) return std::nullopt;
  EXPECT_EQ(used, intptr_t(in.size()));
  return out;
}

TEST(TansArray, BothFormsAndEveryTableSizeDecode) {
  // Lengths run from 5, the smallest rawLen accepted, through odd small sizes to 16384, for each
  // L_bits 8 .. 11.
  for (int l_bits = 8; l_bits <= 11; ++l_bits) {
    for (size_t n : {5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 20, 24, 25, 26, 31, 40, 77, 1000, 16384}) {
      const bytes data = skewed_data(n, unsigned(n) * 31 + unsigned(l_bits));
      const std::vector<int> counts = tans_counts(data, l_bits);
      for (CountForm form : {CountForm::counts, CountForm::sparse}) {
        int present = 0;
        for (int c : counts) present += c > 0;
        // sparse_list below writes the listed count minus one in 3 bits (so one to eight symbols)
        // followed by the mps byte, so the sparse form is only tried for 2 to 9 present symbols.
        if (form == CountForm::sparse && (present < 2 || present > 9)) continue;
        SCOPED_TRACE("L_bits " + std::to_string(l_bits) + " n " + std::to_string(n) +
                     (form == CountForm::sparse ? " sparse" : " counts"));
        const bytes payload = tans_payload(data, l_bits, counts, form);
        EXPECT_EQ(decode_tans_payload(payload, intptr_t(n)), data);
        // Only a payload shorter than the raw data is also wrapped with coded_array and decoded
        // through the full array path; a longer one is checked by the direct decode alone.
        if (payload.size() < n) {
          EXPECT_EQ(decode_array_bytes(coded_array(1, int64_t(n), payload), intptr_t(n)), data);
        }
      }
    }
  }
}

// With two counts of 1 and one of L - 2, the singles take the last two slots and the pair's 254
// states fill four quarters of 64, 64, 63 and 63 slots with x = 254 .. 507 in order.
TEST(TansTable, SpreadsPairsOverQuartersAndSinglesAtTheEnd) {
  // Each pair packs its symbol in the high 16 bits and its count in the low 16; 254 + 1 + 1 = 256
  // = L for L_bits 8.
  slz_tans_counts counts{};
  counts.num_singles = 2;
  counts.singles[0] = 'b';
  counts.singles[1] = 'c';
  counts.num_pairs = 1;
  counts.pairs[0] = uint32_t('a') << 16 | 254;
  alignas(16) uint8_t memory[8 * 256 + 16];
  slz_tans_table* table = slz_tans_table_init(memory, sizeof memory, 8);
  ASSERT_NE(table, nullptr);
  // One byte less is refused, so this buffer is the smallest that slz_tans_table_init accepts for
  // L_bits 8.
  EXPECT_EQ(slz_tans_table_init(memory, sizeof memory - 1, 8), nullptr);
  slz_tans_build_decode_table(table, counts);
  const slz_tans_entry* e = table->entries;
  auto expect_entry = [&](int slot, int x) {
    // nbits is 8 minus the floor of log2 x; for x = 254 that is 8 - 7 = 1, giving mask 1 and base
    // 508 - 256 = 252, while for x = 507 it is 0 with base 251.
    int nbits = 8 - (31 - __builtin_clz(unsigned(x)));
    SCOPED_TRACE(slot);
    EXPECT_EQ(e[slot].symbol, 'a');
    EXPECT_EQ(e[slot].nbits, nbits);
    EXPECT_EQ(e[slot].mask, (1u << nbits) - 1);
    EXPECT_EQ(e[slot].base, (x << nbits) - 256);
  };
  // Slots 0 .. 63 hold x = 254 .. 317, slots 64 .. 127 hold 318 .. 381, 128 .. 190 hold 382 .. 444
  // and 191 .. 253 hold 445 .. 507, so each quarter boundary is probed.
  expect_entry(0, 254);
  expect_entry(1, 255);
  expect_entry(2, 256);
  expect_entry(63, 317);
  expect_entry(64, 318);
  expect_entry(128, 382);
  expect_entry(190, 444);
  expect_entry(191, 445);
  expect_entry(253, 507);
  for (int slot : {254, 255}) {
    EXPECT_EQ(e[slot].symbol, slot == 254 ? 'b' : 'c');
    EXPECT_EQ(e[slot].nbits, 8);
    EXPECT_EQ(e[slot].base, 0);
  }
}

// The table header of a two-symbol alphabet followed by data bits given directly.
bytes header_then(const bytes& header, const bytes& data) {
  bytes out = header;
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Symbols not listed keep a count of 0 in the 256-entry table.
std::vector<int> counts_of(std::initializer_list<std::pair<int, int>> sym_count) {
  std::vector<int> counts(256, 0);
  for (auto [s, c] : sym_count) counts[size_t(s)] = c;
  return counts;
}

// Fields are written most significant bit first: a 0 flag bit (a set first bit is refused below),
// L_bits - 8 in 2 bits, a 0 bit where the count-list header writes 1, the listed count minus one,
// max_delta_bits, each symbol with its delta in mdb bits, then the mps byte.
MsbWriter sparse_list(int l_bits, int mdb, std::vector<std::pair<int, int>> sym_delta, int mps) {
  MsbWriter w;
  w.put(0, 1);
  w.put(uint32_t(l_bits - 8), 2);
  w.put(0, 1);
  w.put(uint32_t(sym_delta.size() - 1), 3);
  w.put(uint32_t(mdb), 4);
  for (auto [s, d] : sym_delta) {
    w.put(uint32_t(s), 8);
    w.put(uint32_t(d), mdb);
  }
  w.put(uint32_t(mps), 8);
  return w;
}

TEST(TansArray, BrokenTablesAndStreamsAreRefusedWithTheirTexts) {
  // The twelve zero bytes give each broken header data to follow, so the report comes from the
  // header rule under test and not from a missing stream.
  const bytes filler(12, 0);
  // Final states are the initial ones for rawLen 5; 300 is a state only with L_bits 9 or more.
  LsbWriter fwd9;
  // Three 9-bit states go in the forward stream and two in the backward one, whose bytes are
  // reversed so it is read from the payload's end; 300 exceeds 255 and is accepted as a state only
  // because two9 has L_bits 9.
  fwd9.put(300, 9);
  fwd9.put(2, 9);
  fwd9.put(4, 9);
  LsbWriter bwd9;
  bwd9.put(1, 9);
  bwd9.put(3, 9);
  bytes states9 = fwd9.finish();
  bytes b9 = bwd9.finish();
  states9.insert(states9.end(), b9.rbegin(), b9.rend());
  // 256 + 256 = 512 fills L for L_bits 9, and 128 + 128 = 256 fills L for L_bits 8.
  const bytes two9 = tans_table_header(counts_of({{'a', 256}, {'b', 256}}), 9, CountForm::sparse);
  const bytes two8 = tans_table_header(counts_of({{'a', 128}, {'b', 128}}), 8, CountForm::sparse);
  MsbWriter nextra16;
  nextra16.put(0, 1);
  nextra16.put(0, 2);
  nextra16.put(1, 1);  // count list
  nextra16.put(7, 3);  // Q 7
  nextra16.put(1, 8);  // two symbols
  nextra16.put(0, 2);  // F = 0
  nextra16.put_unary(9);
  nextra16.put_unary(0);
  const bytes five_states = {0x00, 0x00, 0x00, 0x00, 0x00};
  const bytes eight_listed =
      sparse_list(8, 1, {{'a', 1}, {'b', 0}, {'c', 0}, {'d', 0}, {'e', 0}, {'f', 0}, {'g', 0}, {'h', 0}}, 'z').finish();

  // Each case pairs a payload and rawLen with the single report line the decoder must log when it
  // refuses it.
  struct bad {
    const char* name;
    bytes payload;
    intptr_t raw_len;
    const char* text;
  } cases[] = {
      {"payload under 8 bytes", bytes(7, 0), 100, "PITH ERROR : corruption : comp_len >= 8\n"},
      {"rawLen under 5", bytes(8, 0), 4, "PITH ERROR : corruption : to_len >= 5\n"},
      {"first bit set", bytes(8, 0x80), 100, "PITH ERROR : corruption : flag == 0\n"},
      {"no data after the table", eight_listed, 5, "PITH ERROR : corruption : tans_compLen > 0\n"},
      {"max_delta_bits 0", header_then(sparse_list(8, 0, {{'a', 0}}, 'b').finish(), filler), 100,
       "PITH ERROR : max_delta_bits == 0\n"},
      {"max_delta_bits above L_bits", header_then(sparse_list(8, 9, {{'a', 1}}, 'b').finish(), filler), 100,
       "PITH ERROR : max_delta_bits > L_bits\n"},
      {"a symbol listed twice", header_then(sparse_list(8, 4, {{'a', 1}, {'a', 1}}, 'b').finish(), filler), 100,
       "PITH ERROR : corruption : ! seen[sym]\n"},
      {"a first count of 0", header_then(sparse_list(8, 4, {{'a', 0}}, 'b').finish(), filler), 100,
       "PITH ERROR : corruption : cur > 0\n"},
      {"listed counts reach L", header_then(sparse_list(8, 8, {{'a', 200}, {'b', 0}}, 'c').finish(), filler), 100,
       "PITH ERROR : corruption : sum < L\n"},
      {"mps listed as well", header_then(sparse_list(8, 4, {{'a', 1}}, 'a').finish(), filler), 100,
       "PITH ERROR : corruption : ! seen[mps]\n"},
      {"last count above the rest", header_then(sparse_list(8, 8, {{'a', 100}, {'b', 55}}, 'c').finish(), filler), 100,
       "PITH ERROR : last too small\n"},
      {"counts summing to L - 1",
       header_then(tans_table_header(counts_of({{'a', 100}, {'b', 155}}), 8, CountForm::counts), filler), 100,
       "PITH ERROR : corruption : count_sum == L\n"},
      {"nextra above 15", header_then(nextra16.finish(), filler), 100, "PITH ERROR : corruption : nextra <= 15\n"},
      {"streams crossed at the start", header_then(two8, {0x00, 0x00, 0x00, 0x00}), 5,
       "PITH ERROR : corruption : in1 >= in0\n"},
      {"a data byte left over", header_then(two8, {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00}), 5,
       "PITH ERROR : corruption : ptPtrDiff(in1 - in0) == (intptr_t)final_nbytes\n"},
      {"final state of 300", header_then(two9, states9), 5, "PITH ERROR : corruption : tans_states_or <= 255\n"},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.name);
    // LogCapture collects the reports, so each case must both fail and log exactly its one text
    // and nothing else.
    LogCapture log;
    EXPECT_EQ(decode_tans_payload(c.payload, c.raw_len), std::nullopt);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{c.text}));
  }
  // Exactly the five initial states: no symbol decoded, the output is s0 .. s4.
  EXPECT_EQ(decode_tans_payload(header_then(two8, five_states), 5), bytes(5, 0));
}

TEST(TansArray, TooLittleScratchIsRefused) {
  const bytes data = skewed_data(1000, 9);
  const bytes arr = tans_array(data, 11, tans_counts(data, 11), CountForm::counts);
  // With 15 bytes beyond slz_tans_table_bytes(11) the array decodes; one byte short of the table
  // size, it is refused.
  EXPECT_EQ(decode_array_bytes(arr, 1000, slz_tans_table_bytes(11) + 15), data);
  EXPECT_EQ(decode_array_bytes(arr, 1000, slz_tans_table_bytes(11) - 1), std::nullopt);
}

}  // namespace
