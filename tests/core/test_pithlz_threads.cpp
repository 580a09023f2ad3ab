// Compress calls on several threads at once, as the bake makes them. The codec keeps only two kinds
// of process-wide state, the processor-feature word its first call detects and the flags that show
// each usage warning once; both must come out as they do for one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.hpp"
#include "pithlz.h"
#include "tile_corpus.hpp"

namespace {

using tarvo::test::kAllTileKinds;
using tarvo::test::LogCapture;
using tarvo::test::make_tile;

constexpr size_t kTile = 16384;
constexpr int kThreads = 8;
constexpr int32_t kInvalidCompressor = 14;

std::vector<uint8_t> compress(const std::vector<uint8_t>& raw, int32_t compressor = PithLZ_Compressor_Granite) {
  std::vector<uint8_t> out(0x8000);
  const int64_t n = PithLZ_Compress(compressor, raw.data(), static_cast<int64_t>(raw.size()), out.data(),
                                    PithLZ_CompressionLevel_Normal, nullptr, nullptr, nullptr, nullptr, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Each test runs in a process of its own, so these are the process's first codec calls: the
// threads race to detect the processor's features and to show the one archaic-compressor warning.
TEST(CompressOnThreads, CallsAtOnceGiveTheStreamsOfOneThreadAndEachWarningOnce) {
  std::vector<std::vector<uint8_t>> tiles;
  for (auto kind : kAllTileKinds)
    for (uint32_t seed = 0; seed < 4; ++seed) tiles.push_back(make_tile(kind, kTile, seed));

  LogCapture log;
  std::vector<std::vector<std::vector<uint8_t>>> streams(kThreads);
  {
    std::latch start(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        compress(tiles[0], kInvalidCompressor);
        // Each thread starts at another tile, so different tiles are encoded at the same moment.
        for (size_t i = 0; i < tiles.size(); ++i) streams[t].push_back(compress(tiles[(i + t) % tiles.size()]));
      });
    }
  }

  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < tiles.size(); ++i) {
      const size_t tile = (i + t) % tiles.size();
      EXPECT_EQ(streams[t][i], compress(tiles[tile])) << "thread " << t << ", tile " << tile;
    }
  }
  const std::vector<std::string> texts = log.texts();
  const auto count = [&](const std::string& start) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& text) { return text.starts_with(start); });
  };
  EXPECT_EQ(count("PITH USAGE WARNING : Encoding with archaic compressor"), 1);
  EXPECT_EQ(count("PITH ERROR : invalid compressor : 14"), kThreads);
  EXPECT_EQ(texts.size(), kThreads + 1u);
}

}  // namespace
