// Granite level 4 against zstd and lz4 on independent 16 KiB tiles of real art, in one run:
// ratio, compress MB/s and decompress MB/s per codec, and the speed ratios the project aims for.
// Each codec compresses and decompresses every tile on its own, as the project store does; the
// best of several passes is kept, since the machine is shared and only the fastest pass is free
// of other people's work.
#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pithlz.h"
#include "tiles.hpp"

namespace {

constexpr int kPasses = 5;
constexpr size_t kCompBytes = 0x8000;

struct Codec {
  std::string name;
  // Answers the compressed length, or 0 or less on failure.
  std::function<int64_t(const uint8_t*, size_t, uint8_t*, size_t)> compress;
  // Answers the decompressed length.
  std::function<int64_t(const uint8_t*, size_t, uint8_t*, size_t)> decompress;
};

std::vector<Codec> codecs() {
  static ZSTD_CCtx* cctx = ZSTD_createCCtx();
  static ZSTD_DCtx* dctx = ZSTD_createDCtx();
  auto zstd = [](int level) {
    return Codec{"zstd -" + std::to_string(level),
                 [level](const uint8_t* in, size_t n, uint8_t* out, size_t cap) -> int64_t {
                   size_t r = ZSTD_compressCCtx(cctx, out, cap, in, n, level);
                   return ZSTD_isError(r) ? -1 : static_cast<int64_t>(r);
                 },
                 [](const uint8_t* in, size_t n, uint8_t* out, size_t cap) -> int64_t {
                   size_t r = ZSTD_decompressDCtx(dctx, out, cap, in, n);
                   return ZSTD_isError(r) ? -1 : static_cast<int64_t>(r);
                 }};
  };
  auto lz4_decompress = [](const uint8_t* in, size_t n, uint8_t* out, size_t cap) -> int64_t {
    return LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out), static_cast<int>(n),
                               static_cast<int>(cap));
  };
  return {
      {"granite 4",
       [](const uint8_t* in, size_t n, uint8_t* out, size_t) {
         return PithLZ_Compress(PithLZ_Compressor_Granite, in, static_cast<int64_t>(n), out,
                                PithLZ_CompressionLevel_Normal, nullptr, nullptr, nullptr, nullptr, 0);
       },
       [](const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
         return PithLZ_Decompress(in, static_cast<int64_t>(n), out, static_cast<int64_t>(cap), 0, 0, 0, nullptr, 0,
                                  nullptr, nullptr, nullptr, 0, PithLZ_Decode_ThreadPhaseAll);
       }},
      zstd(1),
      zstd(9),
      zstd(19),
      {"lz4",
       [](const uint8_t* in, size_t n, uint8_t* out, size_t cap) -> int64_t {
         return LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                     static_cast<int>(n), static_cast<int>(cap));
       },
       lz4_decompress},
      {"lz4hc",
       [](const uint8_t* in, size_t n, uint8_t* out, size_t cap) -> int64_t {
         return LZ4_compress_HC(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out), static_cast<int>(n),
                                static_cast<int>(cap), LZ4HC_CLEVEL_DEFAULT);
       },
       lz4_decompress},
  };
}

struct Result {
  double ratio = 0;
  double compress_mbs = 0;
  double decompress_mbs = 0;
  bool ok = true;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Result measure(const Codec& codec, const std::vector<Tile>& tiles) {
  Result r;
  std::vector<std::vector<uint8_t>> packed(tiles.size(), std::vector<uint8_t>(kCompBytes));
  std::vector<int64_t> sizes(tiles.size());
  std::vector<uint8_t> back(kTileBytes);
  double best_compress = 1e30, best_decompress = 1e30;
  for (int pass = 0; pass < kPasses; ++pass) {
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < tiles.size(); ++i)
      sizes[i] = codec.compress(tiles[i].data(), kTileBytes, packed[i].data(), kCompBytes);
    best_compress = std::min(best_compress, seconds_since(start));
    start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < tiles.size(); ++i)
      codec.decompress(packed[i].data(), static_cast<size_t>(std::max<int64_t>(sizes[i], 0)), back.data(), kTileBytes);
    best_decompress = std::min(best_decompress, seconds_since(start));
  }
  double raw = 0, comp = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    raw += kTileBytes;
    comp += static_cast<double>(sizes[i]);
    if (sizes[i] <= 0 ||
        codec.decompress(packed[i].data(), static_cast<size_t>(sizes[i]), back.data(), kTileBytes) !=
            static_cast<int64_t>(kTileBytes) ||
        std::memcmp(back.data(), tiles[i].data(), kTileBytes) != 0)
      r.ok = false;
  }
  r.ratio = comp / raw;
  r.compress_mbs = raw / best_compress / 1e6;
  r.decompress_mbs = raw / best_decompress / 1e6;
  return r;
}

void report(const char* corpus_name, const std::vector<Tile>& tiles) {
  if (tiles.empty()) return;
  std::printf("\n%s: %zu tiles of %zu bytes\n", corpus_name, tiles.size(), kTileBytes);
  std::printf("| codec | ratio | compress MB/s | decompress MB/s |\n|---|---|---|---|\n");
  std::vector<Codec> all = codecs();
  std::vector<Result> results;
  for (const Codec& c : all) {
    results.push_back(measure(c, tiles));
    const Result& r = results.back();
    std::printf("| %s | %.4f | %.1f | %.1f |%s\n", c.name.c_str(), r.ratio, r.compress_mbs, r.decompress_mbs,
                r.ok ? "" : " ROUND TRIP FAILED");
  }
  const Result& g = results[0];
  const Result& z1 = results[1];
  const Result& z9 = results[2];
  const Result& z19 = results[3];
  std::printf("granite decode / zstd -1 decode: %.2fx (aim >= 2)\n", g.decompress_mbs / z1.decompress_mbs);
  std::printf("granite decode / zstd -19 decode: %.2fx (aim >= 2)\n", g.decompress_mbs / z19.decompress_mbs);
  std::printf("granite compress / zstd -9 compress: %.2fx (aim >= 2)\n", g.compress_mbs / z9.compress_mbs);
  std::printf("granite ratio / zstd -19 ratio: %.3f\n", g.ratio / z19.ratio);
}

}  // namespace

int main(int argc, char** argv) {
  size_t max_tiles = argc > 1 ? static_cast<size_t>(std::strtoul(argv[1], nullptr, 10)) : 1024;
  TileCorpus corpus = load_tile_corpus(max_tiles);
  if (corpus.bc3.empty()) {
    std::fprintf(stderr, "no corpus\n");
    return 1;
  }
  std::printf("corpus: opaque 128x128 tiles cut from %zu images of at least 480x480\n", corpus.images);
  report("BC3 (stb_dxt)", corpus.bc3);
  report("BC7 (our encoder, import settings)", corpus.bc7);
  return 0;
}
