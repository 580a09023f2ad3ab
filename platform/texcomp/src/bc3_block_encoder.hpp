// The BC3 block encoder, written once and compiled once per instruction set (see simd_*.cpp);
// everything here has internal linkage, and every choice is made on integer errors, so each
// instruction set writes the same bytes.
//
// Colour: endpoints at the extreme projections on the principal axis, then least-squares refits
// to the chosen indices, then a greedy walk over the 565 codes one step at a time, each step kept
// only when the whole block's error drops. Single-colour blocks take the endpoint pair whose
// two-thirds mix lands nearest. Alpha: both palette kinds from the block's range, the better kept.

#include <cmath>
#include <cstdint>

#include "bc3_tables.hpp"
#include "lanes.hpp"
#include "tarvo/texcomp.hpp"

namespace {
namespace bc3_encoder {

using namespace tarvo::texcomp;
using lanes::F;
using lanes::I;

constexpr int kTexels = 16;
constexpr int kRefits = 3;
constexpr int kWalkRounds = 4;

inline int clamp_code(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

inline int expand5(int code) { return (code << 3) | (code >> 2); }
inline int expand6(int code) { return (code << 2) | (code >> 4); }

struct ColourCodes {
  int code[2][3];  // red and blue in 5 bits, green in 6
};

inline int packed(const ColourCodes& codes, int e) {
  return codes.code[e][0] << 11 | codes.code[e][1] << 5 | codes.code[e][2];
}

// Chooses each texel's nearest palette colour; returns the block's summed squared error.
float select_colour_indices(const F (&lanes_rgb)[3], const ColourCodes& codes, I& index) {
  int32_t palette[4][3];
  for (int e = 0; e < 2; ++e) {
    palette[e][0] = expand5(codes.code[e][0]);
    palette[e][1] = expand6(codes.code[e][1]);
    palette[e][2] = expand5(codes.code[e][2]);
  }
  for (int c = 0; c < 3; ++c) {
    palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
    palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
  }
  F best = lanes::splat(1e30f);
  I best_index = lanes::splat_int(0);
  for (int k = 0; k < 4; ++k) {
    const F dr = lanes_rgb[0] - lanes::splat(static_cast<float>(palette[k][0]));
    const F dg = lanes_rgb[1] - lanes::splat(static_cast<float>(palette[k][1]));
    const F db = lanes_rgb[2] - lanes::splat(static_cast<float>(palette[k][2]));
    const F error = dr * dr + dg * dg + db * db;
    const I better = lanes::less(error, best);
    best = lanes::select(better, error, best);
    best_index = lanes::select(better, lanes::splat_int(k), best_index);
  }
  index = best_index;
  return lanes::sum(best);
}

int quantise_channel(float value, int bits) {
  const int top = (1 << bits) - 1;
  const int code = clamp_code(static_cast<int>(value * static_cast<float>(top) / 255.0f + 0.5f), top);
  int best = code;
  float best_error = 1e30f;
  for (int c = clamp_code(code - 1, top); c <= clamp_code(code + 1, top); ++c) {
    const float d = static_cast<float>(bits == 5 ? expand5(c) : expand6(c)) - value;
    if (d * d < best_error) {
      best_error = d * d;
      best = c;
    }
  }
  return best;
}

ColourCodes quantise_colour(const float (&endpoint)[2][3]) {
  ColourCodes codes;
  for (int e = 0; e < 2; ++e) {
    codes.code[e][0] = quantise_channel(endpoint[e][0], 5);
    codes.code[e][1] = quantise_channel(endpoint[e][1], 6);
    codes.code[e][2] = quantise_channel(endpoint[e][2], 5);
  }
  return codes;
}

void principal_colour_endpoints(const int32_t (&row)[3][kTexels], float (&endpoint)[2][3]) {
  int32_t sum[3] = {};
  for (int c = 0; c < 3; ++c) {
    for (int t = 0; t < kTexels; ++t) sum[c] += row[c][t];
  }
  float covariance[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int d = c; d < 3; ++d) {
      int32_t product = 0;
      for (int t = 0; t < kTexels; ++t) product += row[c][t] * row[d][t];
      covariance[c][d] = covariance[d][c] = static_cast<float>(product * kTexels - sum[c] * sum[d]);
    }
  }
  float mean[3];
  for (int c = 0; c < 3; ++c) mean[c] = static_cast<float>(sum[c]) / kTexels;
  int largest = 0;
  for (int c = 1; c < 3; ++c) {
    if (covariance[c][c] > covariance[largest][largest]) largest = c;
  }
  float axis[3] = {covariance[largest][0], covariance[largest][1], covariance[largest][2]};
  for (int iteration = 0; iteration < 4; ++iteration) {
    float next[3], scale = 0;
    for (int c = 0; c < 3; ++c) {
      next[c] = covariance[c][0] * axis[0] + covariance[c][1] * axis[1] + covariance[c][2] * axis[2];
      scale = lanes::max_of(scale, lanes::abs_of(next[c]));
    }
    if (scale == 0) break;
    for (int c = 0; c < 3; ++c) axis[c] = next[c] / scale;
  }
  const float norm = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (norm == 0) {
    for (int c = 0; c < 3; ++c) endpoint[0][c] = endpoint[1][c] = mean[c];
    return;
  }
  for (int c = 0; c < 3; ++c) axis[c] /= norm;
  float low = 1e30f, high = -1e30f;
  for (int t = 0; t < kTexels; ++t) {
    float along = 0;
    for (int c = 0; c < 3; ++c) along += (static_cast<float>(row[c][t]) - mean[c]) * axis[c];
    low = lanes::min_of(low, along);
    high = lanes::max_of(high, along);
  }
  // The high end becomes the first endpoint, so the first endpoint tends to be the larger one.
  for (int c = 0; c < 3; ++c) {
    endpoint[0][c] = lanes::min_of(255.0f, lanes::max_of(0.0f, mean[c] + high * axis[c]));
    endpoint[1][c] = lanes::min_of(255.0f, lanes::max_of(0.0f, mean[c] + low * axis[c]));
  }
}

// Least-squares endpoints for the chosen indices (weights 3, 0, 2, 1 thirds of the first).
bool refit_colour(const int32_t (&row)[3][kTexels], const I& index, float (&endpoint)[2][3]) {
  static constexpr int32_t kFirstWeight[4] = {3, 0, 2, 1};
  int32_t aa = 0, ab = 0, bb = 0, xa[3] = {}, xb[3] = {};
  for (int t = 0; t < kTexels; ++t) {
    const int32_t a = kFirstWeight[index[t]], b = 3 - a;
    aa += a * a;
    ab += a * b;
    bb += b * b;
    for (int c = 0; c < 3; ++c) {
      xa[c] += a * row[c][t];
      xb[c] += b * row[c][t];
    }
  }
  const int32_t determinant = aa * bb - ab * ab;
  if (determinant == 0) return false;
  for (int c = 0; c < 3; ++c) {
    const float e0 = static_cast<float>(bb * xa[c] - ab * xb[c]) * 3.0f / static_cast<float>(determinant);
    const float e1 = static_cast<float>(aa * xb[c] - ab * xa[c]) * 3.0f / static_cast<float>(determinant);
    endpoint[0][c] = lanes::min_of(255.0f, lanes::max_of(0.0f, e0));
    endpoint[1][c] = lanes::min_of(255.0f, lanes::max_of(0.0f, e1));
  }
  return true;
}

void write_colour(ColourCodes codes, I index, uint8_t* out) {
  int c0 = packed(codes, 0), c1 = packed(codes, 1);
  // Keep the first endpoint the larger so that decoders which read the other order as a
  // three-colour palette see the same four colours.
  // Swapping the endpoints swaps palette entries 0 with 1 and 2 with 3.
  if (c0 < c1) {
    const int keep = c0;
    c0 = c1;
    c1 = keep;
    index = index ^ lanes::splat_int(1);
  }
  uint32_t bits = 0;
  if (c0 != c1) {
    for (int t = 0; t < kTexels; ++t) bits |= static_cast<uint32_t>(index[t]) << (2 * t);
  }
  out[0] = static_cast<uint8_t>(c0);
  out[1] = static_cast<uint8_t>(c0 >> 8);
  out[2] = static_cast<uint8_t>(c1);
  out[3] = static_cast<uint8_t>(c1 >> 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void encode_solid_colour(const int32_t (&row)[3][kTexels], uint8_t* out) {
  ColourCodes codes;
  for (int c = 0; c < 3; ++c) {
    const bc3::SolidPair pair = bc3::solid_pair(c == 1 ? 6 : 5, row[c][0]);
    codes.code[0][c] = pair.first;
    codes.code[1][c] = pair.second;
  }
  write_colour(codes, lanes::splat_int(2), out);
}

inline int expand_channel(int code, int c) { return c == 1 ? expand6(code) : expand5(code); }

// One channel of the four palette entries.
void palette_channel(int first, int second, int32_t (&entry)[4]) {
  entry[0] = first;
  entry[1] = second;
  entry[2] = (2 * first + second + 1) / 3;
  entry[3] = (first + 2 * second + 1) / 3;
}

// Steps endpoint codes up or down, one channel at a time, while the block's error drops. A step
// changes one channel, so each trial recomputes that channel's distances and reuses the other two.
// Moves are tried in a fixed order and the first that lowers the error is kept; the errors of all
// moves still to try are summed together, and after a kept move the rest are tried anew.
bool walk_codes(const F (&lanes_rgb)[3], ColourCodes& best, float& best_error) {
  static constexpr int kTop[3] = {31, 63, 31};
  // One endpoint a step, or both together, in either direction.
  static constexpr int kMoves[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
  F distance[4][3], total[4];
  for (int c = 0; c < 3; ++c) {
    int32_t entry[4];
    palette_channel(expand_channel(best.code[0][c], c), expand_channel(best.code[1][c], c), entry);
    for (int k = 0; k < 4; ++k) {
      const F d = lanes_rgb[c] - lanes::splat(static_cast<float>(entry[k]));
      distance[k][c] = d * d;
    }
  }
  for (int k = 0; k < 4; ++k) total[k] = distance[k][0] + distance[k][1] + distance[k][2];
  bool moved = false;
  for (int round = 0; round < kWalkRounds && best_error > 0; ++round) {
    bool improved = false;
    for (int c = 0; c < 3; ++c) {
      for (int from = 0; from < 8;) {
        F trial[8][4], nearest[8];
        bool valid[8];
        for (int m = from; m < 8; ++m) {
          const int first = best.code[0][c] + kMoves[m][0], second = best.code[1][c] + kMoves[m][1];
          valid[m] = first >= 0 && first <= kTop[c] && second >= 0 && second <= kTop[c];
          nearest[m] = F{};
          if (!valid[m]) continue;
          int32_t entry[4];
          palette_channel(expand_channel(first, c), expand_channel(second, c), entry);
          for (int k = 0; k < 4; ++k) {
            const F d = lanes_rgb[c] - lanes::splat(static_cast<float>(entry[k]));
            trial[m][k] = d * d;
            const F error = total[k] - distance[k][c] + trial[m][k];
            nearest[m] = k == 0 ? error : lanes::select(lanes::less(error, nearest[m]), error, nearest[m]);
          }
        }
        for (int m = 0; m < from; ++m) nearest[m] = F{};
        float error[8];
        lanes::sum_each(nearest, error);
        int kept = from;
        while (kept < 8 && !(valid[kept] && error[kept] < best_error)) ++kept;
        if (kept == 8) break;
        best.code[0][c] += kMoves[kept][0];
        best.code[1][c] += kMoves[kept][1];
        best_error = error[kept];
        improved = moved = true;
        for (int k = 0; k < 4; ++k) {
          total[k] = total[k] - distance[k][c] + trial[kept][k];
          distance[k][c] = trial[kept][k];
        }
        from = kept + 1;
      }
    }
    if (!improved) break;
  }
  return moved;
}

void encode_colour(const uint8_t* texels, uint8_t* out) {
  int32_t row[3][kTexels];
  F lanes_rgb[3];
  bool solid = true;
  for (int t = 0; t < kTexels; ++t) {
    for (int c = 0; c < 3; ++c) {
      row[c][t] = texels[4 * t + c];
      lanes_rgb[c][t] = static_cast<float>(row[c][t]);
      solid &= row[c][t] == row[c][0];
    }
  }
  if (solid) {
    encode_solid_colour(row, out);
    return;
  }
  float endpoint[2][3];
  principal_colour_endpoints(row, endpoint);
  ColourCodes best = quantise_colour(endpoint);
  I best_index, index;
  float best_error = select_colour_indices(lanes_rgb, best, best_index);
  for (int pass = 0; pass < kRefits && best_error > 0; ++pass) {
    if (!refit_colour(row, best_index, endpoint)) break;
    const ColourCodes trial = quantise_colour(endpoint);
    const float error = select_colour_indices(lanes_rgb, trial, index);
    if (error >= best_error) break;
    best = trial;
    best_error = error;
    best_index = index;
  }
  if (walk_codes(lanes_rgb, best, best_error)) select_colour_indices(lanes_rgb, best, best_index);
  write_colour(best, best_index, out);
}

// Alpha palette of either kind: eight values between the endpoints when the first is larger,
// otherwise six between them plus 0 and 255.
float alpha_palette_error(const F& alpha, int first, int second, I& index) {
  int32_t palette[8] = {first, second};
  if (first > second) {
    for (int i = 1; i < 7; ++i) palette[i + 1] = ((7 - i) * first + i * second + 3) / 7;
  } else {
    for (int i = 1; i < 5; ++i) palette[i + 1] = ((5 - i) * first + i * second + 2) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
  F best = lanes::splat(1e30f);
  I best_index = lanes::splat_int(0);
  for (int k = 0; k < 8; ++k) {
    const F d = alpha - lanes::splat(static_cast<float>(palette[k]));
    const F error = d * d;
    const I better = lanes::less(error, best);
    best = lanes::select(better, error, best);
    best_index = lanes::select(better, lanes::splat_int(k), best_index);
  }
  index = best_index;
  return lanes::sum(best);
}

void encode_alpha(const uint8_t* texels, uint8_t* out) {
  int32_t alpha[kTexels];
  F alpha_lanes;
  int low = 255, high = 0, inner_low = 255, inner_high = 0;
  for (int t = 0; t < kTexels; ++t) {
    alpha[t] = texels[4 * t + 3];
    alpha_lanes[t] = static_cast<float>(alpha[t]);
    low = alpha[t] < low ? alpha[t] : low;
    high = alpha[t] > high ? alpha[t] : high;
    // The six-value palette has 0 and 255 of its own; its endpoints need only span the rest.
    if (alpha[t] != 0 && alpha[t] != 255) {
      inner_low = alpha[t] < inner_low ? alpha[t] : inner_low;
      inner_high = alpha[t] > inner_high ? alpha[t] : inner_high;
    }
  }
  if (inner_low > inner_high) inner_low = inner_high = low;
  I index, six_index;
  int first = high, second = low;
  const float error = alpha_palette_error(alpha_lanes, first, second, index);
  const float six_error = alpha_palette_error(alpha_lanes, inner_low, inner_high, six_index);
  if (six_error < error) {
    first = inner_low;
    second = inner_high;
    index = six_index;
  }
  out[0] = static_cast<uint8_t>(first);
  out[1] = static_cast<uint8_t>(second);
  uint64_t bits = 0;
  for (int t = 0; t < kTexels; ++t) bits |= static_cast<uint64_t>(index[t]) << (3 * t);
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void encode_bc3_block(const uint8_t* texels, uint8_t* out) {
  encode_alpha(texels, out);
  encode_colour(texels, out + 8);
}

// count blocks of 16 RGBA texels (64 bytes each) into count blocks of 16 bytes.
void encode_bc3_blocks(const uint8_t* texels, int count, uint8_t* out) {
  for (int b = 0; b < count; ++b) encode_bc3_block(texels + 64 * b, out + kBlockBytes * b);
}

}  // namespace bc3_encoder
}  // namespace
