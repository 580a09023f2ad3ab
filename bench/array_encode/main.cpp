// MB/s of input for each array encoder on each kind of array; compare the rows of one run only.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>

#include "common/pith_runtime.h"
#include "compress/slz_arrays_encode.h"
#include "compress/slz_arrays_huff_encode.h"
#include "compress/slz_multiarrays_encode.h"
#include "compress/slz_rle_encode.h"
#include "tiles.hpp"

namespace {

// Pith_Core_InitOnce runs on every call, before the static's first construction needs it; the
// corpus itself is built once, on first use, with at most 64 arrays of each kind.
const ArrayCorpus& corpus() {
  Pith_Core_InitOnce();
  static const ArrayCorpus c = load_array_corpus(64);
  return c;
}

const std::vector<Array>& arrays(int kind) {
  return kind == 0 ? corpus().bc3 : kind == 1 ? corpus().bc7 : corpus().bytes;
}

const char* kind_name(int kind) { return kind == 0 ? "bc3" : kind == 1 ? "bc7" : "rgba"; }

// The arena that a compress call sets up, large enough that nothing falls back to the heap.
ptArenaAllocator& arena() {
  // 4 << 20 is 4 MiB; the buffer is static so that it outlives the arena built on it, and every
  // encoder below shares this one arena.
  static std::vector<uint8_t> memory(4 << 20);
  static ptArenaAllocator a = [] {
    ptArenaAllocator arena;
    arena.Init(memory.data(), static_cast<int64_t>(memory.size()), true);
    return arena;
  }();
  return a;
}

const float kLambda = slz_lambda_from_tradeoff(256);

template <typename Encode>
void run(benchmark::State& state, Encode encode) {
  const auto& list = arrays(static_cast<int>(state.range(0)));
  // Without this, the modulo below would divide by a zero list size.
  if (list.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  std::vector<uint8_t> out(0x20000);
  int64_t in_bytes = 0, out_bytes = 0;
  size_t i = 0;
  for (auto _ : state) {
    // Arrays are taken round robin: with 64 arrays, the 65th iteration encodes list[0] again.
    const Array& a = list[i++ % list.size()];
    const int64_t n = encode(a, out.data(), out.data() + out.size());
    benchmark::DoNotOptimize(out.data());
    in_bytes += static_cast<int64_t>(a.size());
    // A result of zero or less is counted as the array's size plus 3 bytes, so a failed or refused
    // encode still weighs in the ratio.
    out_bytes += n > 0 ? n : static_cast<int64_t>(a.size()) + 3;
  }
  state.SetBytesProcessed(in_bytes);
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
  // Output over input: memcpy and histogram report the input size, so their ratio is exactly 1.
  state.counters["ratio"] = static_cast<double>(out_bytes) / static_cast<double>(in_bytes);
}

void BM_memcpy(benchmark::State& state) {
  run(state, [](const Array& a, uint8_t* out, uint8_t*) {
    std::memcpy(out, a.data(), a.size());
    return static_cast<int64_t>(a.size());
  });
}

void BM_zstd1(benchmark::State& state) {
  // One context is made on the first run of this benchmark and reused by every call after it, so
  // context setup stays out of the timing.
  static ZSTD_CCtx* cctx = ZSTD_createCCtx();
  run(state, [](const Array& a, uint8_t* out, uint8_t* end) {
    return static_cast<int64_t>(ZSTD_compressCCtx(cctx, out, static_cast<size_t>(end - out), a.data(), a.size(), 1));
  });
}

void BM_histogram(benchmark::State& state) {
  // Counts the bytes into 256 bins and writes nothing. It reports the input size as its output and
  // gives the cost of the histogram step, which the Huffman and multiarray rows also pay.
  run(state, [](const Array& a, uint8_t*, uint8_t*) {
    ptHistogram h;
    slz_histogram(a.data(), static_cast<int64_t>(a.size()), h.count, 256, false);
    benchmark::DoNotOptimize(h);
    return static_cast<int64_t>(a.size());
  });
}

void BM_encode_array(benchmark::State& state) {
  run(state, [](const Array& a, uint8_t* out, uint8_t* end) {
    // No competing cost is offered, unlike the against-parse row.
    float cost = kSlzCostUnavailable;
    return slz_encode_array(out, end, a.data(), static_cast<int64_t>(a.size()), kSlzEntropyFlagsLevel4, kLambda,
                            slz_get_decode_cost_model(), &cost, kSlzNoTimeLimit, &arena(), 4, nullptr);
  });
}

// A whole tile tried as one array against a parse that codes it in 30% of its bytes, as the
// block encoder does: the trials run only where the cost floor cannot rule them out.
void BM_encode_array_against_parse(benchmark::State& state) {
  run(state, [](const Array& a, uint8_t* out, uint8_t* end) {
    // For a 16,384-byte tile the competing cost is 4,915.2.
    float cost = 0.3f * static_cast<float>(a.size());
    return slz_encode_array(out, end, a.data(), static_cast<int64_t>(a.size()), kSlzEntropyFlagsLevel4, kLambda,
                            slz_get_decode_cost_model(), &cost, kSlzNoTimeLimit, &arena(), 4, nullptr);
  });
}

void BM_huffman(benchmark::State& state) {
  run(state, [](const Array& a, uint8_t* out, uint8_t* end) {
    ptHistogram h;
    slz_histogram(a.data(), static_cast<int64_t>(a.size()), h.count, 256, false);
    float cost = kSlzCostUnavailable;
    int type = 0;
    return slz_encode_huff(out, end, a.data(), static_cast<int64_t>(a.size()), h, kLambda, slz_get_decode_cost_model(),
                           &cost, kSlzNoTimeLimit, &type, kSlzEntropyFlagsLevel4, &arena());
  });
}

void BM_rle(benchmark::State& state) {
  run(state, [](const Array& a, uint8_t* out, uint8_t* end) {
    float cost = kSlzCostUnavailable;
    const int64_t n = slz_encode_rle(out, end, a.data(), static_cast<int64_t>(a.size()), kLambda,
                                     slz_get_decode_cost_model(), &cost, &arena(), kSlzEntropyFlagsLevel4);
    // An output longer than the input counts as a failure, which run then charges as the size plus
    // 3.
    return n <= static_cast<int64_t>(a.size()) ? n : -1;
  });
}

void BM_multiarray(benchmark::State& state) {
  run(state, [](const Array& a, uint8_t* out, uint8_t* end) {
    ptHistogram h;
    slz_histogram(a.data(), static_cast<int64_t>(a.size()), h.count, 256, false);
    float cost = kSlzCostUnavailable;
    return slz_encode_multiarray(out, end, a.data(), static_cast<int64_t>(a.size()), h, &arena(), 4,
                                 kSlzEntropyFlagsLevel4, kLambda, slz_get_decode_cost_model(), kSlzCostUnavailable,
                                 &cost);
  });
}

// Each benchmark gets three rows, one for each array kind 0, 1 and 2.
#define ARRAY_KINDS DenseRange(0, 2)
BENCHMARK(BM_memcpy)->ARRAY_KINDS;
BENCHMARK(BM_zstd1)->ARRAY_KINDS;
BENCHMARK(BM_histogram)->ARRAY_KINDS;
BENCHMARK(BM_encode_array)->ARRAY_KINDS;
BENCHMARK(BM_encode_array_against_parse)->ARRAY_KINDS;
BENCHMARK(BM_huffman)->ARRAY_KINDS;
BENCHMARK(BM_rle)->ARRAY_KINDS;
BENCHMARK(BM_multiarray)->ARRAY_KINDS;

}  // namespace

BENCHMARK_MAIN();
