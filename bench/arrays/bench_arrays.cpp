// Decoding speed of the array kinds a tile's chunks hold, in MB/s of decoded bytes. The arrays
// come from the test-side writer over tile-sized data with a skewed byte distribution (like
// literals) and with runs (like packet bytes). A plain copy of the same bytes, measured in the same
// run, gives the ceiling to quote the others against on a noisy machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "array_writer.hpp"
#include "decompress/slz_arrays.h"

namespace {

using namespace tarvo::test;

constexpr size_t kTile = 16384;

bytes skewed(size_t n, double p) {
  std::mt19937 rng(11);
  std::geometric_distribution<int> g(p);
  bytes out(n);
  for (uint8_t& b : out) b = uint8_t(std::min(g(rng), 255));
  return out;
}

bytes with_runs(size_t n) {
  std::mt19937 rng(12);
  bytes out;
  while (out.size() < n) {
    size_t run = rng() % 3 == 0 ? 4 + rng() % 60 : 1 + rng() % 3;
    out.insert(out.end(), std::min(run, n - out.size()), uint8_t(rng() % 5 == 0 ? rng() : 0));
  }
  return out;
}

struct prepared {
  bytes array;
  size_t raw_len;
};

prepared huff(size_t n, bool split) {
  bytes data = skewed(n, 0.05);
  return {huff_array(data, huff_code_lengths(data), CodeLenForm::runs, split), n};
}

prepared tans(size_t n) {
  bytes data = skewed(n, 0.05);
  return {tans_array(data, 11, tans_counts(data, 11), CountForm::counts), n};
}

prepared rle(size_t n) {
  bytes data = with_runs(n);
  bytes lits;
  bytes cmds;
  rle_commands(data, &lits, &cmds);
  return {coded_array(3, int64_t(n), rle_payload(lits, cmds)), n};
}

void decode(benchmark::State& state, const prepared& p) {
  bytes out(p.raw_len);
  bytes scratch(0x40000);
  for (auto _ : state) {
    uint8_t* to = out.data();
    intptr_t len = 0;
    intptr_t used = slz_decode_array(&to, p.array.data(), p.array.data() + p.array.size(), &len, intptr_t(p.raw_len),
                                     true, scratch.data(), scratch.data() + scratch.size());
    if (used != intptr_t(p.array.size())) state.SkipWithError("array refused");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.raw_len));
  state.counters["ratio"] = double(p.array.size()) / double(p.raw_len);
}

void BM_Copy(benchmark::State& state) {
  bytes in = skewed(kTile, 0.05);
  bytes out(kTile);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kTile);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTile));
}
BENCHMARK(BM_Copy);

void BM_Huff3(benchmark::State& s) { decode(s, huff(kTile, false)); }
void BM_Huff6(benchmark::State& s) { decode(s, huff(kTile, true)); }
void BM_Huff3_1K(benchmark::State& s) { decode(s, huff(1024, false)); }
void BM_Tans(benchmark::State& s) { decode(s, tans(kTile)); }
void BM_Rle(benchmark::State& s) { decode(s, rle(kTile)); }
BENCHMARK(BM_Huff3);
BENCHMARK(BM_Huff6);
BENCHMARK(BM_Huff3_1K);
BENCHMARK(BM_Tans);
BENCHMARK(BM_Rle);

}  // namespace

BENCHMARK_MAIN();
