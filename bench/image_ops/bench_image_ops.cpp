// The image work of a texture import: halving a level with the triangle filter, and cutting one
// tile (the 120x120 content as RGBA, scaled to 128x128 by nearest neighbour, the content pasted
// back at 4, 4). The "copy" rows copy the same number of bytes with memcpy: quote the others as a
// ratio to them, since the machine is shared and absolute speeds drift from run to run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tarvo/image.hpp"

namespace {

using tarvo::image::Image;

constexpr std::uint32_t kLevelSide = 1920;
constexpr std::uint32_t kContent = 120, kTile = 128, kBorder = 4;

// Smooth gradients with a little noise, as art has them; 3 (RGB) or 4 (RGBA) channels.
Image level(int channels) {
  Image image(kLevelSide, kLevelSide, channels, 8);
  std::uint32_t state = 1;
  auto* samples = image.samples8().data();
  for (std::uint32_t y = 0; y < kLevelSide; ++y)
    for (std::uint32_t x = 0; x < kLevelSide; ++x)
      for (int c = 0; c < channels; ++c) {
        state = state * 1664525u + 1013904223u;
        *samples++ = static_cast<std::uint8_t>((x / 8 + y / 5 + 60 * c + (state >> 29)) & 255);
      }
  return image;
}

void set_texels(benchmark::State& state, double texels) {
  state.counters["Mpix/s"] = benchmark::Counter(texels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void halve(benchmark::State& state) {
  const Image source = level(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Image half = tarvo::image::halve_triangle(source);
    benchmark::DoNotOptimize(half.samples8().data());
  }
  set_texels(state, double{kLevelSide} * kLevelSide);
}

void cut_tiles(benchmark::State& state) {
  const Image source = level(static_cast<int>(state.range(0)));
  const std::uint32_t tiles = kLevelSide / kContent;
  for (auto _ : state) {
    for (std::uint32_t row = 0; row < tiles; ++row)
      for (std::uint32_t column = 0; column < tiles; ++column) {
        const Image content = tarvo::image::rgba8_region(source, column * kContent, row * kContent, kContent, kContent);
        Image tile = tarvo::image::resize_nearest(content, kTile, kTile);
        if (!tarvo::image::paste(tile, content, kBorder, kBorder)) state.SkipWithError("paste failed");
        benchmark::DoNotOptimize(tile.samples8().data());
      }
  }
  set_texels(state, double{kLevelSide} * kLevelSide);
}

void copy_level(benchmark::State& state) {
  const std::size_t bytes = std::size_t{kLevelSide} * kLevelSide * state.range(0);
  std::vector<std::uint8_t> in(bytes, 1), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_texels(state, double{kLevelSide} * kLevelSide);
}

BENCHMARK(copy_level)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(halve)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(cut_tiles)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
