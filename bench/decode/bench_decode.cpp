// Decodes whole 16 KiB tiles from the hand-built streams with the system's arguments. The
// "copy" row copies a tile with memcpy: quote the others as a ratio to it, since the machine
// is shared and absolute speeds drift from run to run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "granite_writer.hpp"
#include "pithlz.h"

namespace {

using namespace tarvo::test;

constexpr int64_t kTile = 16384;

void set_rate(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kTile);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(kTile) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void decode_tile(benchmark::State& state, const Bytes& stream) {
  Bytes out(kTile);
  for (auto _ : state) {
    const int64_t n = PithLZ_Decompress(stream.data(), static_cast<int64_t>(stream.size()), out.data(), kTile, 0, 0, 0,
                                        nullptr, 0, nullptr, nullptr, nullptr, 0, 3);
    if (n != kTile) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

void copy_tile(benchmark::State& state) {
  Bytes in(kTile, 1), out(kTile);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kTile);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

Bytes pattern() {
  Bytes raw(kTile);
  for (int64_t i = 0; i < kTile; ++i) raw[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return raw;
}

}  // namespace

BENCHMARK(copy_tile);
BENCHMARK_CAPTURE(decode_tile, stored, stored_tile(pattern()));
BENCHMARK_CAPTURE(decode_tile, memset, memset_tile(0x5A));
BENCHMARK_CAPTURE(decode_tile, rle_fill, rle_fill_tile(0xAB));
BENCHMARK_CAPTURE(decode_tile, huffman_fill, huffman_fill_tile(0xC3));
BENCHMARK_CAPTURE(decode_tile, long_match_raw, long_match_tile());
BENCHMARK_CAPTURE(decode_tile, long_match_sub, long_match_tile({.sub = true}));
BENCHMARK_CAPTURE(decode_tile, random_parse_raw, random_lz_tile(1, kTile).stream);
BENCHMARK_CAPTURE(decode_tile, random_parse_sub, random_lz_tile(2, kTile, {.sub = true}).stream);
BENCHMARK_CAPTURE(decode_tile, random_parse_flag_mode,
                  random_lz_tile(3, kTile, {.excess_flag = true, .mode_byte = true}).stream);

BENCHMARK_MAIN();
