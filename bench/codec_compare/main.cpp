// Granite level 4 against zstd and lz4 on independent 16 KiB tiles of real art, in one run:
// ratio, compress and decompress speed per codec, time per tile against a plain memcpy of it,
// and the speed ratios the project aims for.
//
// Each codec compresses and decompresses every tile on its own, as the project store does, with
// its contexts made once and reused, as a careful user runs it. The machine is shared, so the
// codecs take turns within each round (the first codec of a round moves on by one every round)
// and the figures are the best and the median round of each; quote the ratios of one run, pinned
// to one core:
//   taskset -c 3 build/bench/codec_compare/codec_compare [tiles [art-package [rounds]]]
// The default art is a package the codec was not tuned on: its loops were tuned on the
// wesnoth-1.16-data and supertuxkart-data art and the floors of its trials on widelands-data, so
// figures on those flatter it.
#include <lz4.h>
#include <lz4hc.h>
#include <sched.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pithlz.h"
#include "tiles.hpp"

namespace {

constexpr const char* kDefaultArt = "megaglest-data";
constexpr int kDefaultRounds = 15;
constexpr size_t kCompBytes = 0x8000;

using CodecFn = std::function<int64_t(const uint8_t*, size_t, uint8_t*, size_t)>;

struct Codec {
  std::string name;
  CodecFn compress;    // answers the compressed length, or 0 or less on failure
  CodecFn decompress;  // answers the decompressed length
};

struct ZstdContexts {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> c{ZSTD_createCCtx(), ZSTD_freeCCtx};
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> d{ZSTD_createDCtx(), ZSTD_freeDCtx};
};

Codec zstd_codec(int level) {
  auto ctx = std::make_shared<ZstdContexts>();
  return {"zstd -" + std::to_string(level),
          [ctx, level](const uint8_t* in, size_t n, uint8_t* out, size_t cap) -> int64_t {
            const size_t r = ZSTD_compressCCtx(ctx->c.get(), out, cap, in, n, level);
            return ZSTD_isError(r) ? -1 : static_cast<int64_t>(r);
          },
          [ctx](const uint8_t* in, size_t n, uint8_t* out, size_t cap) -> int64_t {
            const size_t r = ZSTD_decompressDCtx(ctx->d.get(), out, cap, in, n);
            return ZSTD_isError(r) ? -1 : static_cast<int64_t>(r);
          }};
}

int64_t lz4_decompress(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
  return LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out), static_cast<int>(n),
                             static_cast<int>(cap));
}

int64_t copy_tile(const uint8_t* in, size_t n, uint8_t* out, size_t) {
  std::memcpy(out, in, n);
  return static_cast<int64_t>(n);
}

// The memcpy row comes first and Granite second: the summary refers to them by place.
constexpr size_t kMemcpy = 0, kGranite = 1, kZstd1 = 2, kZstd9 = 3, kZstd19 = 4;

std::vector<Codec> codecs() {
  return {
      {"memcpy", copy_tile, copy_tile},
      {"granite 4",
       [](const uint8_t* in, size_t n, uint8_t* out, size_t) {
         return PithLZ_Compress(PithLZ_Compressor_Granite, in, static_cast<int64_t>(n), out,
                                PithLZ_CompressionLevel_Normal, nullptr, nullptr, nullptr, nullptr, 0);
       },
       // The project store's call: one tile, no CRC, no fuzz gate, both phases at once.
       [](const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
         return PithLZ_Decompress(in, static_cast<int64_t>(n), out, static_cast<int64_t>(cap), 0, 0, 0, nullptr, 0,
                                  nullptr, nullptr, nullptr, 0, PithLZ_Decode_ThreadPhaseAll);
       }},
      zstd_codec(1),
      zstd_codec(9),
      zstd_codec(19),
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

// One codec's work over the corpus and the seconds of each round.
struct Runs {
  std::vector<std::vector<uint8_t>> packed;
  std::vector<int64_t> sizes;
  std::vector<double> compress_s, decompress_s;
  bool ok = true;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run_round(const Codec& codec, const std::vector<Tile>& tiles, Runs& runs, std::vector<uint8_t>& back) {
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < tiles.size(); ++i)
    runs.sizes[i] = codec.compress(tiles[i].data(), kTileBytes, runs.packed[i].data(), kCompBytes);
  runs.compress_s.push_back(seconds_since(start));
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < tiles.size(); ++i)
    codec.decompress(runs.packed[i].data(), static_cast<size_t>(std::max<int64_t>(runs.sizes[i], 0)), back.data(),
                     kTileBytes);
  runs.decompress_s.push_back(seconds_since(start));
}

bool round_trips(const Codec& codec, const std::vector<Tile>& tiles, const Runs& runs) {
  std::vector<uint8_t> back(kTileBytes);
  for (size_t i = 0; i < tiles.size(); ++i) {
    std::fill(back.begin(), back.end(), 0);
    if (runs.sizes[i] <= 0 ||
        codec.decompress(runs.packed[i].data(), static_cast<size_t>(runs.sizes[i]), back.data(), kTileBytes) !=
            static_cast<int64_t>(kTileBytes) ||
        std::memcmp(back.data(), tiles[i].data(), kTileBytes) != 0)
      return false;
  }
  return true;
}

struct Figures {
  double best, median;  // seconds per round
};

Figures figures(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return {seconds.front(), seconds[seconds.size() / 2]};
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void report(const char* corpus_name, const std::vector<Tile>& tiles, int rounds) {
  if (tiles.empty()) return;
  const std::vector<Codec> all = codecs();
  std::vector<Runs> runs(all.size());
  for (Runs& r : runs) {
    r.packed.assign(tiles.size(), std::vector<uint8_t>(kCompBytes));
    r.sizes.assign(tiles.size(), 0);
  }
  std::vector<uint8_t> back(kTileBytes);
  for (size_t c = 0; c < all.size(); ++c) run_round(all[c], tiles, runs[c], back);  // warm-up, not counted
  for (Runs& r : runs) r.compress_s.clear(), r.decompress_s.clear();
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < all.size(); ++k) {
      const size_t c = (k + static_cast<size_t>(round)) % all.size();
      run_round(all[c], tiles, runs[c], back);
    }

  const double raw = static_cast<double>(tiles.size() * kTileBytes);
  const double per_tile_us = 1e6 / static_cast<double>(tiles.size());
  std::printf("\n%s: %zu tiles of %zu bytes, %d rounds\n", corpus_name, tiles.size(), kTileBytes, rounds);
  std::printf(
      "| codec | ratio | compress MB/s best | median | us/tile | decompress MB/s best | median | us/tile | "
      "decode / memcpy |\n|---|---|---|---|---|---|---|---|---|\n");
  std::vector<Figures> comp(all.size()), decomp(all.size());
  std::vector<double> ratio(all.size());
  for (size_t c = 0; c < all.size(); ++c) {
    comp[c] = figures(runs[c].compress_s);
    decomp[c] = figures(runs[c].decompress_s);
    double packed = 0;
    for (int64_t s : runs[c].sizes) packed += static_cast<double>(s);
    ratio[c] = packed / raw;
    const bool ok = round_trips(all[c], tiles, runs[c]);
    std::printf("| %s | %.4f | %.1f | %.1f | %.2f | %.1f | %.1f | %.2f | %.1fx |%s\n", all[c].name.c_str(), ratio[c],
                raw / comp[c].best / 1e6, raw / comp[c].median / 1e6, comp[c].median * per_tile_us,
                raw / decomp[c].best / 1e6, raw / decomp[c].median / 1e6, decomp[c].median * per_tile_us,
                decomp[c].median / decomp[kMemcpy].median, ok ? "" : " ROUND TRIP FAILED");
  }
  // Speed ratios as quotients of round times: best against best, median against median.
  auto speedup = [](const Figures& peer, const Figures& ours) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx best, %.2fx median", peer.best / ours.best, peer.median / ours.median);
    return std::string(text);
  };
  std::printf("granite decode / zstd -1 decode: %s\n", speedup(decomp[kZstd1], decomp[kGranite]).c_str());
  std::printf("granite decode / zstd -19 decode: %s (aim >= 2)\n", speedup(decomp[kZstd19], decomp[kGranite]).c_str());
  std::printf("granite compress / zstd -9 compress: %s (aim >= 2)\n", speedup(comp[kZstd9], comp[kGranite]).c_str());
  std::printf("granite ratio / zstd -19 ratio: %.3f\n", ratio[kGranite] / ratio[kZstd19]);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t max_tiles = argc > 1 ? static_cast<size_t>(std::strtoul(argv[1], nullptr, 10)) : 1024;
  const std::string package = argc > 2 ? argv[2] : kDefaultArt;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : kDefaultRounds;
  cpu_set_t cpus;
  const int allowed = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : -1;
  std::printf("load average at start: %s; %d processor(s) allowed (pin to one with taskset)\n", load_average().c_str(),
              allowed);
  TileCorpus corpus = load_tile_corpus(max_tiles, package);
  if (corpus.bc3.empty()) {
    std::fprintf(stderr, "no corpus\n");
    return 1;
  }
  std::printf("corpus: opaque 128x128 tiles of %s cut from %zu images of at least 480x480\n", package.c_str(),
              corpus.images);
  report("BC3 (stb_dxt)", corpus.bc3, rounds);
  report("BC7 (our encoder, import settings)", corpus.bc7, rounds);
  std::printf("\nload average at end: %s\n", load_average().c_str());
  return 0;
}
