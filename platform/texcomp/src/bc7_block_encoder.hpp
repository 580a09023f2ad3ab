// The BC7 block encoder, written once and compiled once per instruction set (see simd_*.cpp).
// Each including file has set its target options before including this; everything here has
// internal linkage so the copies never meet.
//
// Per subset: a principal-axis line through its texels, endpoints at the extreme projections,
// quantised per channel, indices chosen by least squared error, then refinement passes that refit
// the endpoints by least squares to the chosen indices and choose again, kept per subset while
// they lower its error. All subsets of a partition are fitted together, one texel per lane.
// Partitioned modes first rank every partition by the residual of the best line through each of
// its subsets, computed for all partitions at once, one partition per lane.
//
// Errors are sums of squared 8-bit differences: whole numbers below 2^24, exact in float.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bc7_tables.hpp"
#include "bits.hpp"
#include "lanes.hpp"
#include "tarvo/texcomp.hpp"

namespace {
namespace bc7_encoder {

using namespace tarvo::texcomp;
using namespace tarvo::texcomp::bc7;
using lanes::F;
using lanes::I;
using lanes::splat;
using lanes::splat_int;

constexpr int kTexels = 16;
constexpr int kMaxSubsets = 3;
constexpr float kNoError = 1e30f;
constexpr int kPowerIterations = 4;
constexpr float kHopeless = 2.0f;

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float clamp_channel(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }

// The block's channels, one texel per lane; alpha is 255 throughout when only colour is encoded.
struct Block {
  F row[4];
  float opaque_alpha_error;  // what a mode without alpha loses on this block's alpha
};

Block load_block(const uint8_t* texels, bool encode_alpha) {
  Block block;
  block.opaque_alpha_error = 0;
  for (int t = 0; t < kTexels; ++t) {
    for (int c = 0; c < 3; ++c) block.row[c][t] = texels[4 * t + c];
    block.row[3][t] = encode_alpha ? texels[4 * t + 3] : 255.0f;
    const float d = 255.0f - block.row[3][t];
    block.opaque_alpha_error += d * d;
  }
  return block;
}

// The texels of one subset summed: count, per channel, and per pair of channels.
template <int C>
struct SubsetStats {
  float count;
  float sum[C];
  float product[C][C];
};

// Lane masks of the texels in each subset.
struct SubsetMasks {
  I in[kMaxSubsets];
};

inline SubsetMasks masks_of(const I& subset) {
  return {{lanes::equal(subset, 0), lanes::equal(subset, 1), lanes::equal(subset, 2)}};
}

// What a fit works on: C channel rows and the subset of each texel.
template <int C>
struct FitInput {
  const F* row[C];
  int subsets;
  I subset;  // per lane
  SubsetMasks masks;
};

// How endpoints are stored and fitted in one mode.
struct FitPlan {
  int bits[4];
  enum PbitKind { kNone, kPerEndpoint, kShared } pbits;
  bool pbit_forced_one;  // opaque modes with alpha: alpha must decode to 255
  int index_bits;
  int passes;
  const EndpointQuantiser* quantiser[4][3];  // [channel][p-bit + 1]
};

FitPlan make_spec(const int (&bits)[4], FitPlan::PbitKind pbits, bool pbit_forced_one, int index_bits, int passes) {
  FitPlan plan{{bits[0], bits[1], bits[2], bits[3]}, pbits, pbit_forced_one, index_bits, passes, {}};
  for (int c = 0; c < 4; ++c) {
    for (int pbit = -1; pbit <= 1 && bits[c] > 0; ++pbit) {
      if (pbit < 0 || bits[c] < 8) plan.quantiser[c][pbit + 1] = &endpoint_quantiser(bits[c], pbit);
    }
  }
  return plan;
}

template <int C>
struct PartitionFit {
  int subsets;
  float error[kMaxSubsets];
  int code[kMaxSubsets][2][C];
  int value[kMaxSubsets][2][C];
  int pbit[kMaxSubsets][2];
  I index;
  F weight;  // of each texel's index
  float total() const {
    float sum = 0;
    for (int s = 0; s < subsets; ++s) sum += error[s];
    return sum;
  }
};

inline F per_subset(const float (&v)[kMaxSubsets], int subsets, const SubsetMasks& masks) {
  F out = splat(v[0]);
  if (subsets > 1) out = lanes::select(masks.in[1], splat(v[1]), out);
  if (subsets > 2) out = lanes::select(masks.in[2], splat(v[2]), out);
  return out;
}

template <int C>
SubsetStats<C> stats_of(const FitInput<C>& input) {
  SubsetStats<C> stats;
  stats.count = kTexels;
  for (int c = 0; c < C; ++c) {
    stats.sum[c] = lanes::sum(*input.row[c]);
    for (int d = c; d < C; ++d) stats.product[c][d] = stats.product[d][c] = lanes::sum(*input.row[c] * *input.row[d]);
  }
  return stats;
}

// Mean and unit principal axis of one subset.
template <int C>
void principal_axis(const SubsetStats<C>& stats, float (&mean)[C], float (&axis)[C]) {
  float covariance[C][C];
  for (int c = 0; c < C; ++c) {
    mean[c] = stats.sum[c] / stats.count;
    for (int d = 0; d < C; ++d) covariance[c][d] = stats.count * stats.product[c][d] - stats.sum[c] * stats.sum[d];
  }
  int largest = 0;
  for (int c = 1; c < C; ++c) {
    if (covariance[c][c] > covariance[largest][largest]) largest = c;
  }
  for (int c = 0; c < C; ++c) axis[c] = covariance[largest][c];
  for (int iteration = 0; iteration < kPowerIterations; ++iteration) {
    float next[C], scale = 0;
    for (int c = 0; c < C; ++c) {
      next[c] = 0;
      for (int d = 0; d < C; ++d) next[c] += covariance[c][d] * axis[d];
      scale = lanes::max_of(scale, lanes::abs_of(next[c]));
    }
    if (scale == 0) break;
    for (int c = 0; c < C; ++c) axis[c] = next[c] / scale;
  }
  float norm = 0;
  for (int c = 0; c < C; ++c) norm += axis[c] * axis[c];
  norm = std::sqrt(norm);
  for (int c = 0; c < C; ++c) axis[c] = norm > 0 ? axis[c] / norm : 0.0f;
}

// Endpoints of every subset at the extreme projections of its texels on its principal axis.
template <int C>
void principal_endpoints(const FitInput<C>& input, const SubsetStats<C>* stats, float (&endpoint)[kMaxSubsets][2][C]) {
  float mean[kMaxSubsets][C], axis[kMaxSubsets][C];
  for (int s = 0; s < input.subsets; ++s) principal_axis(stats[s], mean[s], axis[s]);
  F along = F{};
  for (int c = 0; c < C; ++c) {
    float m[kMaxSubsets] = {}, a[kMaxSubsets] = {};
    for (int s = 0; s < input.subsets; ++s) {
      m[s] = mean[s][c];
      a[s] = axis[s][c];
    }
    along += (*input.row[c] - per_subset(m, input.subsets, input.masks)) * per_subset(a, input.subsets, input.masks);
  }
  float low[kMaxSubsets], high[kMaxSubsets];
  for (int s = 0; s < input.subsets; ++s) {
    low[s] = lanes::min_lane(lanes::select(input.masks.in[s], along, splat(1e30f)));
    high[s] = lanes::max_lane(lanes::select(input.masks.in[s], along, splat(-1e30f)));
  }
  for (int s = 0; s < input.subsets; ++s) {
    for (int c = 0; c < C; ++c) {
      endpoint[s][0][c] = clamp_channel(mean[s][c] + low[s] * axis[s][c]);
      endpoint[s][1][c] = clamp_channel(mean[s][c] + high[s] * axis[s][c]);
    }
  }
}

// Quantises one subset's endpoints, choosing p-bits by the smaller quantisation error.
template <int C>
void quantise_endpoints(const float (&endpoint)[2][C], const FitPlan& plan, int (&code)[2][C], int (&value)[2][C],
                        int (&pbit)[2]) {
  int target[2][C];
  for (int e = 0; e < 2; ++e) {
    for (int c = 0; c < C; ++c) target[e][c] = static_cast<int>(endpoint[e][c] + 0.5f);
  }
  auto error_with = [&](int e, int p) {
    float error = 0;
    for (int c = 0; c < C; ++c) {
      const float d = static_cast<float>(plan.quantiser[c][p + 1]->value[target[e][c]]) - endpoint[e][c];
      error += d * d;
    }
    return error;
  };
  if (plan.pbits == FitPlan::kNone) {
    pbit[0] = pbit[1] = -1;
  } else if (plan.pbit_forced_one) {
    pbit[0] = pbit[1] = 1;
  } else if (plan.pbits == FitPlan::kPerEndpoint) {
    for (int e = 0; e < 2; ++e) pbit[e] = error_with(e, 1) < error_with(e, 0) ? 1 : 0;
  } else {
    pbit[0] = pbit[1] = error_with(0, 1) + error_with(1, 1) < error_with(0, 0) + error_with(1, 0) ? 1 : 0;
  }
  for (int e = 0; e < 2; ++e) {
    for (int c = 0; c < C; ++c) {
      const EndpointQuantiser& q = *plan.quantiser[c][pbit[e] + 1];
      code[e][c] = q.code[target[e][c]];
      value[e][c] = q.value[target[e][c]];
    }
  }
}

// Chooses for every texel an entry of its subset's palette: of the two weights around the texel's
// projection on the endpoint line, the one with the smaller error (the nearest entry but for the
// rounding of the palette). Errors are summed per subset.
template <int C>
void select_indices(const FitInput<C>& input, const int (&value)[kMaxSubsets][2][C], int index_bits, I& index,
                    F& weight, float (&error)[kMaxSubsets]) {
  const int entries = 1 << index_bits;
  const uint8_t* weights = weights_for(index_bits);
  float length[kMaxSubsets] = {};
  for (int s = 0; s < input.subsets; ++s) {
    for (int c = 0; c < C; ++c) {
      const float d = static_cast<float>(value[s][1][c] - value[s][0][c]);
      length[s] += d * d;
    }
    length[s] = length[s] > 0 ? 64.0f / length[s] : 0.0f;
  }
  F first[C], last[C];
  F along = F{};
  for (int c = 0; c < C; ++c) {
    float v0[kMaxSubsets] = {}, v1[kMaxSubsets] = {};
    for (int s = 0; s < input.subsets; ++s) {
      v0[s] = static_cast<float>(value[s][0][c]);
      v1[s] = static_cast<float>(value[s][1][c]);
    }
    first[c] = per_subset(v0, input.subsets, input.masks);
    last[c] = per_subset(v1, input.subsets, input.masks);
    along += (*input.row[c] - first[c]) * (last[c] - first[c]);
  }
  along *= per_subset(length, input.subsets, input.masks);
  // The weights below and above the projection, and the lower one's index.
  I lower = splat_int(0);
  F low_weight = F{}, high_weight = splat(static_cast<float>(weights[1]));
  for (int k = 1; k + 1 < entries; ++k) {
    const I above = ~lanes::less(along, splat(static_cast<float>(weights[k])));
    lower = lanes::select(above, splat_int(k), lower);
    low_weight = lanes::select(above, splat(static_cast<float>(weights[k])), low_weight);
    high_weight = lanes::select(above, splat(static_cast<float>(weights[k + 1])), high_weight);
  }
  F low_error = F{}, high_error = F{};
  const F full = splat(64.0f), half = splat(32.0f), sixty_fourth = splat(1.0f / 64);
  for (int c = 0; c < C; ++c) {
    // The palette's integer rounding, in exact float steps: (64 - w) e0 + w e1 + 32, over 64.
    const F low =
        lanes::to_float(lanes::to_int(((full - low_weight) * first[c] + low_weight * last[c] + half) * sixty_fourth));
    const F high =
        lanes::to_float(lanes::to_int(((full - high_weight) * first[c] + high_weight * last[c] + half) * sixty_fourth));
    const F dl = *input.row[c] - low;
    const F dh = *input.row[c] - high;
    low_error += dl * dl;
    high_error += dh * dh;
  }
  const I take_high = lanes::less(high_error, low_error);
  index = lanes::select(take_high, lower + splat_int(1), lower);
  weight = lanes::select(take_high, high_weight, low_weight);
  const F best = lanes::select(take_high, high_error, low_error);
  for (int s = 0; s < input.subsets; ++s) {
    error[s] = input.subsets == 1 ? lanes::sum(best) : lanes::sum(lanes::select(input.masks.in[s], best, F{}));
  }
}

// Least-squares endpoints of every subset for the chosen weights; ok[s] is false for a subset
// whose texels all took the same weight.
template <int C>
void refit_endpoints(const FitInput<C>& input, const F& weight, float (&endpoint)[kMaxSubsets][2][C],
                     bool (&ok)[kMaxSubsets]) {
  const F high = weight;
  const F low = splat(64.0f) - high;
  for (int s = 0; s < input.subsets; ++s) {
    const F b = input.subsets == 1 ? high : lanes::select(input.masks.in[s], high, F{});
    const F a = input.subsets == 1 ? low : lanes::select(input.masks.in[s], low, F{});
    const float aa = lanes::sum(a * a), ab = lanes::sum(a * b), bb = lanes::sum(b * b);
    const double determinant = static_cast<double>(aa) * bb - static_cast<double>(ab) * ab;
    ok[s] = determinant != 0;
    if (!ok[s]) continue;
    for (int c = 0; c < C; ++c) {
      const double xa = lanes::sum(a * *input.row[c]), xb = lanes::sum(b * *input.row[c]);
      const double e0 = (bb * xa - ab * xb) * 64.0 / determinant;
      const double e1 = (aa * xb - ab * xa) * 64.0 / determinant;
      endpoint[s][0][c] = clamp_channel(static_cast<float>(e0));
      endpoint[s][1][c] = clamp_channel(static_cast<float>(e1));
    }
  }
}

template <int C>
void fit_partition(const FitInput<C>& input, const SubsetStats<C>* stats, const FitPlan& plan, float to_beat,
                   PartitionFit<C>& fit) {
  fit.subsets = input.subsets;
  float endpoint[kMaxSubsets][2][C];
  principal_endpoints(input, stats, endpoint);
  for (int s = 0; s < input.subsets; ++s) quantise_endpoints(endpoint[s], plan, fit.code[s], fit.value[s], fit.pbit[s]);
  select_indices(input, fit.value, plan.index_bits, fit.index, fit.weight, fit.error);
  // Refinement lowers a fit's error by a fraction; one this far behind will not win.
  if (fit.total() > to_beat * kHopeless) return;
  for (int pass = 0; pass < plan.passes; ++pass) {
    bool ok[kMaxSubsets] = {};
    refit_endpoints(input, fit.weight, endpoint, ok);
    PartitionFit<C> trial = fit;
    for (int s = 0; s < input.subsets; ++s) {
      if (ok[s] && fit.error[s] > 0)
        quantise_endpoints(endpoint[s], plan, trial.code[s], trial.value[s], trial.pbit[s]);
    }
    select_indices(input, trial.value, plan.index_bits, trial.index, trial.weight, trial.error);
    bool improved = false;
    float accepted[kMaxSubsets] = {};
    for (int s = 0; s < input.subsets; ++s) {
      if (trial.error[s] >= fit.error[s]) continue;
      improved = true;
      accepted[s] = 1;
      fit.error[s] = trial.error[s];
      std::memcpy(fit.code[s], trial.code[s], sizeof fit.code[s]);
      std::memcpy(fit.value[s], trial.value[s], sizeof fit.value[s]);
      fit.pbit[s][0] = trial.pbit[s][0];
      fit.pbit[s][1] = trial.pbit[s][1];
    }
    if (!improved) break;
    const I take = lanes::less(F{}, per_subset(accepted, input.subsets, input.masks));
    fit.index = lanes::select(take, trial.index, fit.index);
    fit.weight = lanes::select(take, trial.weight, fit.weight);
  }
}

// Puts the anchor texel's index of subset s in the lower half of the palette by swapping ends.
template <int C>
void orient_to_anchor(PartitionFit<C>& fit, const SubsetMasks& masks, int s, int anchor, int index_bits) {
  const int top = (1 << index_bits) - 1;
  if (fit.index[anchor] <= top / 2) return;
  for (int c = 0; c < C; ++c) {
    const int code = fit.code[s][0][c], value = fit.value[s][0][c];
    fit.code[s][0][c] = fit.code[s][1][c];
    fit.value[s][0][c] = fit.value[s][1][c];
    fit.code[s][1][c] = code;
    fit.value[s][1][c] = value;
  }
  const int pbit = fit.pbit[s][0];
  fit.pbit[s][0] = fit.pbit[s][1];
  fit.pbit[s][1] = pbit;
  fit.index = lanes::select(masks.in[s], splat_int(top) - fit.index, fit.index);
}

// One encoded candidate, in the terms of the block layout.
struct Candidate {
  float error = kNoError;
  int mode = 0;
  int partition = 0;
  int rotation = 0;
  int index_selection = 0;
  int colour[kMaxSubsets][2][3] = {};
  int alpha[kMaxSubsets][2] = {};
  int pbit[kMaxSubsets][2] = {};
  int32_t index[kTexels] = {};
  int32_t second_index[kTexels] = {};
};

void write_block(const Candidate& candidate, uint8_t* out) {
  const ModeLayout& layout = kModes[candidate.mode];
  BlockBitWriter bits(out);
  bits.write(1u << candidate.mode, candidate.mode + 1);
  bits.write(candidate.partition, layout.partition_bits);
  bits.write(candidate.rotation, layout.rotation_bits);
  bits.write(candidate.index_selection, layout.index_selection_bits);
  for (int c = 0; c < 3; ++c) {
    for (int s = 0; s < layout.subsets; ++s) {
      for (int e = 0; e < 2; ++e) bits.write(candidate.colour[s][e][c], layout.colour_bits);
    }
  }
  if (layout.alpha_bits) {
    for (int s = 0; s < layout.subsets; ++s) {
      for (int e = 0; e < 2; ++e) bits.write(candidate.alpha[s][e], layout.alpha_bits);
    }
  }
  if (layout.endpoint_pbits) {
    for (int s = 0; s < layout.subsets; ++s) {
      for (int e = 0; e < 2; ++e) bits.write(candidate.pbit[s][e], 1);
    }
  }
  if (layout.shared_pbits) {
    for (int s = 0; s < layout.subsets; ++s) bits.write(candidate.pbit[s][0], 1);
  }
  for (int t = 0; t < kTexels; ++t) {
    const int subset = subset_of(layout.subsets, candidate.partition, t);
    const bool anchor = t == anchor_of(layout.subsets, candidate.partition, subset);
    bits.write(candidate.index[t], layout.index_bits - (anchor ? 1 : 0));
  }
  if (layout.second_index_bits) {
    for (int t = 0; t < kTexels; ++t)
      bits.write(candidate.second_index[t], layout.second_index_bits - (t == 0 ? 1 : 0));
  }
}

I partition_subsets(int subsets, int partition) {
  I subset = splat_int(0);
  if (subsets == 1) return subset;
  const int32_t* source =
      subsets == 2 ? partition_lanes().subset_in_two[partition] : partition_lanes().subset_in_three[partition];
  std::memcpy(&subset, source, sizeof subset);
  return subset;
}

// Modes 0, 1, 2, 3, 6 and 7: one index per texel; C is 3 for colour alone, 4 with alpha.
template <int C>
void try_partitioned_mode(const Block& block, int mode, int partition, const SubsetStats<C>* stats, int passes,
                          bool opaque, Candidate& best) {
  const ModeLayout& layout = kModes[mode];
  int bits[4] = {};
  for (int c = 0; c < C; ++c) bits[c] = c < 3 ? layout.colour_bits : layout.alpha_bits;
  const FitPlan plan = make_spec(bits,
                                 layout.endpoint_pbits ? FitPlan::kPerEndpoint
                                 : layout.shared_pbits ? FitPlan::kShared
                                                       : FitPlan::kNone,
                                 opaque && layout.alpha_bits > 0, layout.index_bits, passes);
  FitInput<C> input;
  for (int c = 0; c < C; ++c) input.row[c] = &block.row[c];
  input.subsets = layout.subsets;
  input.subset = partition_subsets(layout.subsets, partition);
  input.masks = masks_of(input.subset);

  PartitionFit<C> fit;
  fit_partition(input, stats, plan, best.error, fit);
  const float error = fit.total() + (layout.alpha_bits == 0 ? block.opaque_alpha_error : 0.0f);
  if (error >= best.error) return;
  for (int s = 0; s < layout.subsets; ++s) {
    orient_to_anchor(fit, input.masks, s, anchor_of(layout.subsets, partition, s), layout.index_bits);
  }
  Candidate candidate;
  candidate.error = error;
  candidate.mode = mode;
  candidate.partition = partition;
  const int opaque_alpha = (1 << layout.alpha_bits) - 1;
  for (int s = 0; s < layout.subsets; ++s) {
    for (int e = 0; e < 2; ++e) {
      for (int c = 0; c < 3; ++c) candidate.colour[s][e][c] = fit.code[s][e][c];
      candidate.pbit[s][e] = fit.pbit[s][e] < 0 ? 0 : fit.pbit[s][e];
      candidate.alpha[s][e] = C == 4 ? fit.code[s][e][C - 1] : opaque_alpha;
    }
  }
  std::memcpy(candidate.index, &fit.index, sizeof candidate.index);
  best = candidate;
}

// Modes 4 and 5: three channels on one index set, the fourth (chosen by the rotation) on its own.
void try_rotated_mode(const Block& block, int mode, int rotation, int index_selection, const Bc7Settings& settings,
                      Candidate& best) {
  const ModeLayout& layout = kModes[mode];
  const int scalar_channel = rotation == 0 ? 3 : rotation - 1;
  FitInput<3> vector_input;
  for (int c = 0; c < 3; ++c) vector_input.row[c] = &block.row[c == scalar_channel ? 3 : c];
  vector_input.subsets = 1;
  vector_input.subset = splat_int(0);
  vector_input.masks = masks_of(vector_input.subset);
  const FitInput<1> scalar_input{{&block.row[scalar_channel]}, 1, splat_int(0), masks_of(splat_int(0))};
  const int vector_index_bits = index_selection ? layout.second_index_bits : layout.index_bits;
  const int scalar_index_bits = index_selection ? layout.index_bits : layout.second_index_bits;

  const int vector_bits[4] = {layout.colour_bits, layout.colour_bits, layout.colour_bits, 0};
  const int scalar_bits[4] = {layout.alpha_bits, 0, 0, 0};
  const FitPlan vector_spec =
      make_spec(vector_bits, FitPlan::kNone, false, vector_index_bits, settings.refinement_passes[mode]);
  const FitPlan scalar_spec =
      make_spec(scalar_bits, FitPlan::kNone, false, scalar_index_bits, settings.channel_refinement_passes);
  const SubsetStats<3> vector_stats = stats_of(vector_input);
  PartitionFit<3> vector_fit;
  fit_partition(vector_input, &vector_stats, vector_spec, best.error, vector_fit);
  if (vector_fit.total() >= best.error) return;
  const SubsetStats<1> scalar_stats = stats_of(scalar_input);
  PartitionFit<1> scalar_fit;
  fit_partition(scalar_input, &scalar_stats, scalar_spec, best.error - vector_fit.total(), scalar_fit);
  const float error = vector_fit.total() + scalar_fit.total();
  if (error >= best.error) return;
  orient_to_anchor(vector_fit, vector_input.masks, 0, 0, vector_index_bits);
  orient_to_anchor(scalar_fit, scalar_input.masks, 0, 0, scalar_index_bits);

  Candidate candidate;
  candidate.error = error;
  candidate.mode = mode;
  candidate.rotation = rotation;
  candidate.index_selection = index_selection;
  for (int e = 0; e < 2; ++e) {
    for (int c = 0; c < 3; ++c) candidate.colour[0][e][c] = vector_fit.code[0][e][c];
    candidate.alpha[0][e] = scalar_fit.code[0][e][0];
  }
  std::memcpy(index_selection ? candidate.index : candidate.second_index, &scalar_fit.index, sizeof candidate.index);
  std::memcpy(index_selection ? candidate.second_index : candidate.index, &vector_fit.index, sizeof candidate.index);
  best = candidate;
}

// Subset sums of every partition of one table, one partition per lane: lane p of group g is
// partition 16 g + p.
template <int C>
struct PartitionStatLanes {
  F count[kMaxSubsets][4];
  F sum[kMaxSubsets][4][C];
  F product[kMaxSubsets][4][C][C];
};

template <int C>
void partition_stat_lanes(const Block& block, int subsets, PartitionStatLanes<C>& out) {
  const PartitionLanes& table = partition_lanes();
  SubsetStats<C> total{};
  for (int g = 0; g < 4; ++g) {
    for (int s = 1; s < subsets; ++s) {
      out.count[s][g] = F{};
      for (int c = 0; c < C; ++c) {
        out.sum[s][g][c] = F{};
        for (int d = c; d < C; ++d) out.product[s][g][c][d] = F{};
      }
    }
  }
  for (int t = 0; t < kTexels; ++t) {
    float x[C];
    for (int c = 0; c < C; ++c) x[c] = block.row[c][t];
    total.count += 1;
    for (int c = 0; c < C; ++c) {
      total.sum[c] += x[c];
      for (int d = c; d < C; ++d) total.product[c][d] += x[c] * x[d];
    }
    for (int s = 1; s < subsets; ++s) {
      const float* member = subsets == 2 ? table.in_second_of_two[t]
                            : s == 1     ? table.in_second_of_three[t]
                                         : table.in_third_of_three[t];
      for (int g = 0; g < 4; ++g) {
        F in;
        std::memcpy(&in, member + 16 * g, sizeof in);
        out.count[s][g] += in;
        for (int c = 0; c < C; ++c) {
          out.sum[s][g][c] += in * x[c];
          for (int d = c; d < C; ++d) out.product[s][g][c][d] += in * (x[c] * x[d]);
        }
      }
    }
  }
  for (int g = 0; g < 4; ++g) {
    out.count[0][g] = splat(total.count);
    for (int c = 0; c < C; ++c) {
      out.sum[0][g][c] = splat(total.sum[c]);
      for (int d = c; d < C; ++d) out.product[0][g][c][d] = splat(total.product[c][d]);
    }
    for (int s = 1; s < subsets; ++s) {
      out.count[0][g] -= out.count[s][g];
      for (int c = 0; c < C; ++c) {
        out.sum[0][g][c] -= out.sum[s][g][c];
        for (int d = c; d < C; ++d) out.product[0][g][c][d] -= out.product[s][g][c][d];
      }
    }
  }
}

template <int C>
SubsetStats<C> subset_stats(const PartitionStatLanes<C>& lanes, int partition, int s) {
  const int g = partition / 16, p = partition % 16;
  SubsetStats<C> stats;
  stats.count = lanes.count[s][g][p];
  for (int c = 0; c < C; ++c) {
    stats.sum[c] = lanes.sum[s][g][c][p];
    for (int d = c; d < C; ++d) stats.product[c][d] = stats.product[d][c] = lanes.product[s][g][c][d][p];
  }
  return stats;
}

// Squared distance of a subset's texels from its best line, estimated with two power steps.
// The covariance is scaled down by a power of two (exactly) so that the steps cannot overflow.
constexpr float kCovarianceScale = 65536.0f;

template <int C>
F line_residual(const PartitionStatLanes<C>& lanes, int s, int g) {
  const F count = lanes.count[s][g];
  F covariance[C][C];
  F trace = F{};
  for (int c = 0; c < C; ++c) {
    for (int d = c; d < C; ++d) {
      covariance[c][d] = covariance[d][c] =
          (count * lanes.product[s][g][c][d] - lanes.sum[s][g][c] * lanes.sum[s][g][d]) *
          splat(1.0f / kCovarianceScale);
    }
    trace += covariance[c][c];
  }
  F start[C];
  for (int c = 0; c < C; ++c) start[c] = covariance[0][c];
  F largest = covariance[0][0];
  for (int d = 1; d < C; ++d) {
    const I bigger = lanes::less(largest, covariance[d][d]);
    largest = lanes::select(bigger, covariance[d][d], largest);
    for (int c = 0; c < C; ++c) start[c] = lanes::select(bigger, covariance[d][c], start[c]);
  }
  F once[C], twice[C];
  for (int c = 0; c < C; ++c) {
    once[c] = F{};
    for (int d = 0; d < C; ++d) once[c] += covariance[c][d] * start[d];
  }
  for (int c = 0; c < C; ++c) {
    twice[c] = F{};
    for (int d = 0; d < C; ++d) twice[c] += covariance[c][d] * once[d];
  }
  F length = F{}, along = F{};
  for (int c = 0; c < C; ++c) {
    length += once[c] * once[c];
    along += once[c] * twice[c];
  }
  const I flat = ~lanes::less(F{}, length);
  const F explained = lanes::select(flat, F{}, along / lanes::select(flat, splat(1.0f), length));
  return (trace - explained) * splat(kCovarianceScale) / count;
}

// The `keep` best partitions of a two-subset table, lowest estimated error first.
template <int C>
int rank_partitions(const PartitionStatLanes<C>& lanes, int keep, uint8_t* order) {
  float score[64];
  for (int g = 0; g < 4; ++g) {
    const F total = line_residual(lanes, 0, g) + line_residual(lanes, 1, g);
    for (int p = 0; p < 16; ++p) score[16 * g + p] = total[p];
  }
  if (keep > 64) keep = 64;
  // Insertion into the best `keep` so far; equal scores keep the lower partition first.
  int kept = 0;
  for (int p = 0; p < 64; ++p) {
    if (kept == keep && !(score[p] < score[order[kept - 1]])) continue;
    int at = kept < keep ? kept++ : kept - 1;
    while (at > 0 && score[p] < score[order[at - 1]]) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = static_cast<uint8_t>(p);
  }
  return keep;
}

template <int C>
void try_ranked_partitions(const Block& block, int mode, const PartitionStatLanes<C>& lanes, const uint8_t* order,
                           int count, const Bc7Settings& settings, bool opaque, Candidate& best) {
  for (int k = 0; k < count && best.error > 0; ++k) {
    const SubsetStats<C> stats[2] = {subset_stats(lanes, order[k], 0), subset_stats(lanes, order[k], 1)};
    try_partitioned_mode<C>(block, mode, order[k], stats, settings.refinement_passes[mode], opaque, best);
  }
}

// Modes 1 and 3 (colour only) and, when alpha is encoded, mode 7.
void try_two_subset_modes(const Block& block, const Bc7Settings& settings, bool opaque, Candidate& best) {
  uint8_t order[64];
  const int colour_keep =
      settings.fast_skip_mode_1 > settings.fast_skip_mode_3 ? settings.fast_skip_mode_1 : settings.fast_skip_mode_3;
  if (colour_keep > 0) {
    // Modes 1 and 3 have no alpha: one ranking on colour serves both.
    PartitionStatLanes<3> lanes;
    partition_stat_lanes(block, 2, lanes);
    const int ranked = rank_partitions(lanes, colour_keep, order);
    for (int mode : {1, 3}) {
      const int keep = mode == 1 ? settings.fast_skip_mode_1 : settings.fast_skip_mode_3;
      try_ranked_partitions(block, mode, lanes, order, keep < ranked ? keep : ranked, settings, opaque, best);
    }
  }
  if (!opaque && settings.fast_skip_mode_7 > 0 && best.error > 0) {
    PartitionStatLanes<4> lanes;
    partition_stat_lanes(block, 2, lanes);
    const int ranked = rank_partitions(lanes, settings.fast_skip_mode_7, order);
    try_ranked_partitions(block, 7, lanes, order, ranked, settings, opaque, best);
  }
}

// Modes 0 and 2: every partition of their three-subset tables.
void try_three_subset_modes(const Block& block, const Bc7Settings& settings, bool opaque, Candidate& best) {
  PartitionStatLanes<3> lanes;
  partition_stat_lanes(block, 3, lanes);
  for (int mode : {0, 2}) {
    if (mode == 2 && settings.skip_mode_2) continue;
    const int partitions = 1 << kModes[mode].partition_bits;
    for (int p = 0; p < partitions && best.error > 0; ++p) {
      const SubsetStats<3> stats[3] = {subset_stats(lanes, p, 0), subset_stats(lanes, p, 1), subset_stats(lanes, p, 2)};
      try_partitioned_mode<3>(block, mode, p, stats, settings.refinement_passes[mode], opaque, best);
    }
  }
}

void try_mode_6(const Block& block, int passes, bool opaque, Candidate& best) {
  if (opaque) {
    const FitInput<3> input{{&block.row[0], &block.row[1], &block.row[2]}, 1, splat_int(0), masks_of(splat_int(0))};
    const SubsetStats<3> stats = stats_of(input);
    try_partitioned_mode<3>(block, 6, 0, &stats, passes, true, best);
  } else {
    const FitInput<4> input{
        {&block.row[0], &block.row[1], &block.row[2], &block.row[3]}, 1, splat_int(0), masks_of(splat_int(0))};
    const SubsetStats<4> stats = stats_of(input);
    try_partitioned_mode<4>(block, 6, 0, &stats, passes, false, best);
  }
}

// A block of one colour in mode 6: with both p-bits alike, a channel value of the p-bit's parity
// is an endpoint itself, and any other lies midway between two endpoints, which weight 30 of 64
// reaches exactly. Only a value that needs the other parity at the end of the range (0 with
// p-bit 1, 255 with p-bit 0) is one step off.
void try_solid_mode_6(const Block& block, bool opaque, Candidate& best) {
  int value[4];
  bool has_zero = false, has_full = false;
  for (int c = 0; c < 4; ++c) {
    value[c] = static_cast<int>(block.row[c][0]);
    for (int t = 1; t < kTexels; ++t) {
      if (block.row[c][t] != block.row[c][0]) return;
    }
    has_zero |= value[c] == 0;
    has_full |= value[c] == 255;
  }
  const int pbit = !opaque && has_zero && !has_full ? 0 : 1;
  Candidate candidate;
  candidate.mode = 6;
  candidate.error = 0;
  for (int c = 0; c < 4; ++c) {
    int high = value[c], low = value[c];
    if ((value[c] & 1) != pbit) {
      high = value[c] + 1 <= 255 ? value[c] + 1 : value[c] - 1;
      low = value[c] - 1 >= 0 ? value[c] - 1 : value[c] + 1;
    }
    const int decoded = interpolate(high, low, kWeights4[7]);
    candidate.error += static_cast<float>((decoded - value[c]) * (decoded - value[c]) * kTexels);
    if (c < 3) {
      candidate.colour[0][0][c] = high >> 1;
      candidate.colour[0][1][c] = low >> 1;
    } else {
      candidate.alpha[0][0] = high >> 1;
      candidate.alpha[0][1] = low >> 1;
    }
  }
  if (candidate.error >= best.error) return;
  candidate.pbit[0][0] = candidate.pbit[0][1] = pbit;
  for (int t = 0; t < kTexels; ++t) candidate.index[t] = 7;
  best = candidate;
}

void encode_bc7_block(const uint8_t* texels, uint8_t* out, const Bc7Settings& settings) {
  const bool opaque = settings.channel_count < 4;
  const Block block = load_block(texels, !opaque);
  Candidate best;
  if (settings.mode_group_enabled[3]) try_solid_mode_6(block, opaque, best);
  if (settings.mode_group_enabled[3] && best.error > 0) try_mode_6(block, settings.refinement_passes[6], opaque, best);
  if (settings.mode_group_enabled[1] && best.error > 0) try_two_subset_modes(block, settings, opaque, best);
  if (settings.mode_group_enabled[2] && best.error > 0) {
    for (int rotation = clamp_int(settings.mode_4_5_channel_option, 0, 3); rotation < 4; ++rotation) {
      for (int selection = 0; selection < 2; ++selection)
        try_rotated_mode(block, 4, rotation, selection, settings, best);
      try_rotated_mode(block, 5, rotation, 0, settings, best);
    }
  }
  if (settings.mode_group_enabled[0] && best.error > 0) try_three_subset_modes(block, settings, opaque, best);
  // With no group enabled, or none that applies, mode 6 unrefined still gives a valid block.
  if (best.error == kNoError) try_mode_6(block, 0, opaque, best);
  write_block(best, out);
}

}  // namespace bc7_encoder
}  // namespace
