#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tarvo/image.hpp"

namespace tarvo::image {
namespace {

// Weights 1 - d/2 for the input texels 2i-1 .. 2i+2, whose centres lie 1.5, 0.5, 0.5 and 1.5 input
// texels from the centre of output texel i.
constexpr std::array<float, 4> kWeights{0.25f, 0.75f, 0.75f, 0.25f};

// One output position along one direction: the first tap index and the weights after dropping
// the taps outside the image, divided by their sum.
struct Taps {
  std::int64_t first;  // input index of kWeights[0]
  int begin, end;      // taps in use, [begin, end)
  float weight_sum;
};

Taps taps_for(std::uint32_t i, std::uint32_t input_size) {
  Taps taps{std::int64_t{2} * i - 1, 0, 4, 0.0f};
  while (taps.first + taps.begin < 0) ++taps.begin;
  while (taps.first + taps.end > static_cast<std::int64_t>(input_size)) --taps.end;
  for (int k = taps.begin; k < taps.end; ++k) taps.weight_sum += kWeights[k];
  return taps;
}

template <class T>
T to_sample(float v) {
  constexpr float kMax = sizeof(T) == 1 ? 255.0f : 65535.0f;
  return static_cast<T>(std::round(std::clamp(v, 0.0f, kMax)));
}

// The filter with all four taps inside the image, in the order and rounding of the general case:
// the running sum from 0 (which the first product leaves exact), then the division by the
// weights' sum of 2, which halving does exactly.
inline float four_taps(float a, float b, float c, float d) {
  return (((kWeights[0] * a + kWeights[1] * b) + kWeights[2] * c) + kWeights[3] * d) * 0.5f;
}

bool all_taps(const Taps& taps) { return taps.begin == 0 && taps.end == 4; }

template <class T>
void halve_samples(const Image& source, const T* in, T* out) {
  const int channels = source.channels();
  const std::uint32_t out_width = source.width() / 2;
  const std::uint32_t out_height = source.height() / 2;
  const std::size_t filtered_row = std::size_t{out_width} * channels;

  std::vector<Taps> columns(out_width);
  for (std::uint32_t i = 0; i < out_width; ++i) columns[i] = taps_for(i, source.width());
  // Output columns [inner_begin, inner_end) have all four taps inside; the others are edges.
  std::uint32_t inner_begin = 0, inner_end = out_width;
  while (inner_begin < out_width && !all_taps(columns[inner_begin])) ++inner_begin;
  while (inner_end > inner_begin && !all_taps(columns[inner_end - 1])) --inner_end;

  // Rows filtered horizontally, kept unrounded; an input row is used by two output rows, so the
  // last four stand in a ring indexed by row number.
  std::vector<float> ring(4 * filtered_row);
  std::array<std::int64_t, 4> ring_row{-1, -1, -1, -1};
  const auto filter_edge = [&](const T* row, std::uint32_t i, float* slot) {
    const Taps& t = columns[i];
    for (int c = 0; c < channels; ++c) {
      float sum = 0.0f;
      for (int k = t.begin; k < t.end; ++k) sum += kWeights[k] * static_cast<float>(row[(t.first + k) * channels + c]);
      slot[std::size_t{i} * channels + c] = sum / t.weight_sum;
    }
  };
  const auto filtered = [&](std::int64_t y) -> const float* {
    float* slot = ring.data() + (y & 3) * filtered_row;
    if (ring_row[y & 3] == y) return slot;
    ring_row[y & 3] = y;
    const T* row = in + static_cast<std::size_t>(y) * source.width() * channels;
    for (std::uint32_t i = 0; i < inner_begin; ++i) filter_edge(row, i, slot);
    for (std::uint32_t i = inner_begin; i < inner_end; ++i) {
      const T* tap = row + (std::size_t{2} * i - 1) * channels;
      float* to = slot + std::size_t{i} * channels;
      for (int c = 0; c < channels; ++c) {
        to[c] = four_taps(static_cast<float>(tap[c]), static_cast<float>(tap[c + channels]),
                          static_cast<float>(tap[c + 2 * channels]), static_cast<float>(tap[c + 3 * channels]));
      }
    }
    for (std::uint32_t i = inner_end; i < out_width; ++i) filter_edge(row, i, slot);
    return slot;
  };

  for (std::uint32_t j = 0; j < out_height; ++j) {
    const Taps t = taps_for(j, source.height());
    std::array<const float*, 4> rows{};
    for (int k = t.begin; k < t.end; ++k) rows[k] = filtered(t.first + k);
    if (all_taps(t)) {
      for (std::size_t s = 0; s < filtered_row; ++s)
        *out++ = to_sample<T>(four_taps(rows[0][s], rows[1][s], rows[2][s], rows[3][s]));
      continue;
    }
    for (std::size_t s = 0; s < filtered_row; ++s) {
      float sum = 0.0f;
      for (int k = t.begin; k < t.end; ++k) sum += kWeights[k] * rows[k][s];
      *out++ = to_sample<T>(sum / t.weight_sum);
    }
  }
}

}  // namespace

Image halve_triangle(const Image& source) {
  Image result(source.width() / 2, source.height() / 2, source.channels(), source.bit_depth());
  if (result.sample_count() == 0) return result;
  if (source.bit_depth() == 16)
    halve_samples(source, source.samples16().data(), result.samples16().data());
  else
    halve_samples(source, source.samples8().data(), result.samples8().data());
  return result;
}

}  // namespace tarvo::image
