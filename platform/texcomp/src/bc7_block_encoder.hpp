// The BC7 block encoder, written once and compiled once per instruction set (see simd_*.cpp).
// Each including file has set its target options and its lane count before including this;
// everything here has internal linkage so the copies never meet.
//
// Per subset: a principal-axis line through its texels, endpoints at the extreme projections,
// quantised per channel, indices chosen by least squared error, then refinement passes that refit
// the endpoints by least squares to the chosen indices and choose again, kept per subset while
// they lower its error. Partitioned modes first rank every partition by the residual of the best
// line through each of its subsets, and fully encode only the best few.
//
// One block per lane (see block_lanes.hpp): each lane searches its own block exactly as a
// one-block encoder would, with its own partitions, fits and decisions. A step that such an
// encoder would skip for a block is computed in that lane all the same and its result dropped;
// a step is left out only when no lane of the vector needs it.
//
// Errors are sums of squared 8-bit differences: whole numbers below 2^24, exact in float in any
// order of summation.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bc7_tables.hpp"
#include "bits.hpp"
#include "block_lanes.hpp"
#include "tarvo/texcomp.hpp"

namespace {
namespace bc7_encoder {

using namespace tarvo::texcomp;
using namespace tarvo::texcomp::bc7;
using block_lanes::D;
using block_lanes::F;
using block_lanes::I;
using block_lanes::kBlockLanes;
using block_lanes::select;
using block_lanes::splat;
using block_lanes::splat_int;

constexpr int kTexels = 16;
constexpr int kMaxSubsets = 3;
constexpr float kNoError = 1e30f;
constexpr int kPowerIterations = 4;
constexpr float kHopeless = 2.0f;

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
inline F clamp_channel(const F& v) { return select(v < F{}, F{}, select(v > splat(255.0f), splat(255.0f), v)); }

// The blocks' channels, texel by texel; alpha is 255 throughout when only colour is encoded.
struct Blocks {
  F row[4][kTexels];
  F opaque_alpha_error;  // what a mode without alpha loses on each block's alpha
};

// texels: kBlockLanes blocks of 16 RGBA texels, one after the other.
Blocks load_blocks(const uint8_t* texels, bool encode_alpha) {
  Blocks blocks;
  for (int l = 0; l < kBlockLanes; ++l) {
    for (int t = 0; t < kTexels; ++t) {
      const uint8_t* texel = texels + 64 * l + 4 * t;
      for (int c = 0; c < 3; ++c) blocks.row[c][t][l] = texel[c];
      blocks.row[3][t][l] = encode_alpha ? texel[3] : 255.0f;
    }
  }
  blocks.opaque_alpha_error = F{};
  for (int t = 0; t < kTexels; ++t) {
    const F d = splat(255.0f) - blocks.row[3][t];
    blocks.opaque_alpha_error += d * d;
  }
  return blocks;
}

// Which texels of each lane's block lie in each subset: lane masks per texel.
template <int S>
struct Subsets {
  I in[S][kTexels];
  I anchor[S];  // the texel whose index drops its top bit
};

Subsets<1> one_subset() {
  Subsets<1> subsets;
  for (int t = 0; t < kTexels; ++t) subsets.in[0][t] = splat_int(-1);
  subsets.anchor[0] = I{};
  return subsets;
}

// Each lane its own two-subset partition.
Subsets<2> two_subsets(const I& partition) {
  Subsets<2> subsets;
  const I bits = block_lanes::gather(kPartitions2, partition);
  for (int t = 0; t < kTexels; ++t) {
    subsets.in[1][t] = ((bits >> t) & splat_int(1)) == splat_int(1);
    subsets.in[0][t] = ~subsets.in[1][t];
  }
  subsets.anchor[0] = I{};
  subsets.anchor[1] = block_lanes::gather(kAnchor2, partition);
  return subsets;
}

// The same three-subset partition in every lane.
Subsets<3> three_subsets(int partition) {
  Subsets<3> subsets;
  for (int t = 0; t < kTexels; ++t) {
    for (int s = 0; s < 3; ++s) subsets.in[s][t] = splat_int(kPartitions3[partition][t] == s ? -1 : 0);
  }
  subsets.anchor[0] = I{};
  subsets.anchor[1] = splat_int(kAnchor3Second[partition]);
  subsets.anchor[2] = splat_int(kAnchor3Third[partition]);
  return subsets;
}

template <int S>
inline F per_subset(const F (&v)[S], const Subsets<S>& subsets, int t) {
  F out = v[0];
  for (int s = 1; s < S; ++s) out = select(subsets.in[s][t], v[s], out);
  return out;
}

// The texels of one subset summed: count, per channel, and per pair of channels.
template <int C>
struct SubsetStats {
  F count;
  F sum[C];
  F product[C][C];
};

template <int C>
SubsetStats<C> operator-(SubsetStats<C> a, const SubsetStats<C>& b) {
  a.count -= b.count;
  for (int c = 0; c < C; ++c) {
    a.sum[c] -= b.sum[c];
    for (int d = 0; d < C; ++d) a.product[c][d] -= b.product[c][d];
  }
  return a;
}

// What a fit works on: C channel rows of the blocks, texel by texel.
template <int C>
struct Channels {
  const F* row[C];
};

// The channels with their products, texel by texel, for summing subsets.
template <int C>
struct Moments {
  Channels<C> channels;
  F product[C][C][kTexels];  // for d >= c
};

template <int C>
Moments<C> moments_of(const Channels<C>& channels) {
  Moments<C> moments;
  moments.channels = channels;
  for (int c = 0; c < C; ++c) {
    for (int d = c; d < C; ++d) {
      for (int t = 0; t < kTexels; ++t) moments.product[c][d][t] = channels.row[c][t] * channels.row[d][t];
    }
  }
  return moments;
}

template <int C>
void mirror_products(SubsetStats<C>& stats) {
  for (int c = 0; c < C; ++c) {
    for (int d = 0; d < c; ++d) stats.product[c][d] = stats.product[d][c];
  }
}

// Sums over the texels of one subset (all texels with no mask).
template <int C>
SubsetStats<C> stats_of(const Moments<C>& moments, const I* in) {
  SubsetStats<C> stats{};
  const auto masked = [in](int t, const F& v) { return in ? block_lanes::keep_where(in[t], v) : v; };
  for (int t = 0; t < kTexels; ++t) {
    stats.count += masked(t, splat(1.0f));
    for (int c = 0; c < C; ++c) {
      stats.sum[c] += masked(t, moments.channels.row[c][t]);
      for (int d = c; d < C; ++d) stats.product[c][d] += masked(t, moments.product[c][d][t]);
    }
  }
  mirror_products(stats);
  return stats;
}

// Every subset's sums; the first is what the others leave of the whole block.
template <int C, int S>
void subset_stats(const Moments<C>& moments, const Subsets<S>& subsets, const SubsetStats<C>& whole,
                  SubsetStats<C> (&stats)[S]) {
  stats[0] = whole;
  for (int s = 1; s < S; ++s) {
    stats[s] = stats_of(moments, subsets.in[s]);
    stats[0] = stats[0] - stats[s];
  }
}

// How endpoints are stored and fitted in one mode.
struct FitPlan {
  enum PbitKind { kNone, kPerEndpoint, kShared } pbits;
  bool pbit_forced_one;  // opaque modes with alpha: alpha must decode to 255
  int index_bits;
  int passes;
  const uint32_t* quantiser[4];  // per channel, see EndpointQuantiser
};

FitPlan make_plan(const int (&bits)[4], FitPlan::PbitKind pbits, bool pbit_forced_one, int index_bits, int passes) {
  FitPlan plan{pbits, pbit_forced_one, index_bits, passes, {}};
  for (int c = 0; c < 4; ++c) {
    if (bits[c] > 0) plan.quantiser[c] = endpoint_quantiser(bits[c], pbits != FitPlan::kNone).entry;
  }
  return plan;
}

template <int C, int S>
struct PartitionFit {
  F error[S];
  I code[S][2][C];
  I value[S][2][C];
  I pbit[S][2];
  I index[kTexels];
  F weight[kTexels];  // of each texel's index
  F total() const {
    F sum = F{};
    for (int s = 0; s < S; ++s) sum += error[s];
    return sum;
  }
};

// Mean and unit principal axis of one subset, by power iteration from the covariance row of the
// largest variance.
template <int C>
void principal_axis(const SubsetStats<C>& stats, F (&mean)[C], F (&axis)[C]) {
  F covariance[C][C];
  for (int c = 0; c < C; ++c) {
    mean[c] = stats.sum[c] / stats.count;
    for (int d = 0; d < C; ++d) covariance[c][d] = stats.count * stats.product[c][d] - stats.sum[c] * stats.sum[d];
  }
  F largest = covariance[0][0];
  for (int c = 0; c < C; ++c) axis[c] = covariance[0][c];
  for (int d = 1; d < C; ++d) {
    const I bigger = covariance[d][d] > largest;
    largest = select(bigger, covariance[d][d], largest);
    for (int c = 0; c < C; ++c) axis[c] = select(bigger, covariance[d][c], axis[c]);
  }
  for (int iteration = 0; iteration < kPowerIterations; ++iteration) {
    F next[C], scale = F{};
    for (int c = 0; c < C; ++c) {
      next[c] = F{};
      for (int d = 0; d < C; ++d) next[c] += covariance[c][d] * axis[d];
      scale = block_lanes::max_of(scale, block_lanes::abs_of(next[c]));
    }
    // A zero step leaves the axis where it is, now and in every later step.
    const I moves = scale != F{};
    const F divisor = select(moves, scale, splat(1.0f));
    for (int c = 0; c < C; ++c) axis[c] = select(moves, next[c] / divisor, axis[c]);
  }
  F norm = F{};
  for (int c = 0; c < C; ++c) norm += axis[c] * axis[c];
  norm = block_lanes::sqrt_of(norm);
  const I some = norm > F{};
  const F divisor = select(some, norm, splat(1.0f));
  for (int c = 0; c < C; ++c) axis[c] = select(some, axis[c] / divisor, F{});
}

// Endpoints of every subset at the extreme projections of its texels on its principal axis.
template <int C, int S>
void principal_endpoints(const Channels<C>& channels, const Subsets<S>& subsets, const SubsetStats<C> (&stats)[S],
                         F (&endpoint)[S][2][C]) {
  F mean[C][S], axis[C][S];
  for (int s = 0; s < S; ++s) {
    F m[C], a[C];
    principal_axis(stats[s], m, a);
    for (int c = 0; c < C; ++c) {
      mean[c][s] = m[c];
      axis[c][s] = a[c];
    }
  }
  F low[S], high[S];
  for (int s = 0; s < S; ++s) {
    low[s] = splat(1e30f);
    high[s] = splat(-1e30f);
  }
  for (int t = 0; t < kTexels; ++t) {
    F along = F{};
    for (int c = 0; c < C; ++c) {
      along += (channels.row[c][t] - per_subset(mean[c], subsets, t)) * per_subset(axis[c], subsets, t);
    }
    for (int s = 0; s < S; ++s) {
      low[s] = block_lanes::min_of(low[s], select(subsets.in[s][t], along, splat(1e30f)));
      high[s] = block_lanes::max_of(high[s], select(subsets.in[s][t], along, splat(-1e30f)));
    }
  }
  for (int s = 0; s < S; ++s) {
    for (int c = 0; c < C; ++c) {
      endpoint[s][0][c] = clamp_channel(mean[c][s] + low[s] * axis[c][s]);
      endpoint[s][1][c] = clamp_channel(mean[c][s] + high[s] * axis[c][s]);
    }
  }
}

// Quantises one subset's endpoints, choosing p-bits by the smaller quantisation error.
template <int C>
void quantise_endpoints(const F (&endpoint)[2][C], const FitPlan& plan, I (&code)[2][C], I (&value)[2][C],
                        I (&pbit)[2]) {
  const I byte = splat_int(0xff);
  I entry[2][C];
  for (int e = 0; e < 2; ++e) {
    for (int c = 0; c < C; ++c) {
      entry[e][c] = block_lanes::gather(plan.quantiser[c], block_lanes::to_int(endpoint[e][c] + splat(0.5f)));
    }
  }
  if (plan.pbits == FitPlan::kNone || plan.pbit_forced_one) {
    const int half = plan.pbits == FitPlan::kNone ? 0 : 16;
    pbit[0] = pbit[1] = splat_int(plan.pbits == FitPlan::kNone ? -1 : 1);
    for (int e = 0; e < 2; ++e) {
      for (int c = 0; c < C; ++c) {
        code[e][c] = (entry[e][c] >> half) & byte;
        value[e][c] = (entry[e][c] >> (half + 8)) & byte;
      }
    }
    return;
  }
  F error[2][2];  // [p-bit][endpoint]
  for (int p = 0; p < 2; ++p) {
    for (int e = 0; e < 2; ++e) {
      error[p][e] = F{};
      for (int c = 0; c < C; ++c) {
        const F d = block_lanes::to_float((entry[e][c] >> (16 * p + 8)) & byte) - endpoint[e][c];
        error[p][e] += d * d;
      }
    }
  }
  I one[2];
  if (plan.pbits == FitPlan::kPerEndpoint) {
    for (int e = 0; e < 2; ++e) one[e] = error[1][e] < error[0][e];
  } else {
    one[0] = one[1] = error[1][0] + error[1][1] < error[0][0] + error[0][1];
  }
  for (int e = 0; e < 2; ++e) {
    pbit[e] = one[e] & splat_int(1);
    const I half = one[e] & splat_int(16);
    for (int c = 0; c < C; ++c) {
      code[e][c] = (entry[e][c] >> half) & byte;
      value[e][c] = (entry[e][c] >> (half + splat_int(8))) & byte;
    }
  }
}

// Chooses for every texel an entry of its subset's palette: of the two weights around the texel's
// projection on the endpoint line, the one with the smaller error (the nearest entry but for the
// rounding of the palette). Errors are summed per subset.
template <int C, int S>
void select_indices(const Channels<C>& channels, const Subsets<S>& subsets, const I (&value)[S][2][C], int index_bits,
                    I (&index)[kTexels], F (&weight)[kTexels], F (&error)[S]) {
  const int entries = 1 << index_bits;
  const uint8_t* weights = weights_for(index_bits);
  // Per subset and channel: the first endpoint, the step to the second, and 64 e0 + 32, so that
  // a palette entry (64 - w) e0 + w e1 + 32 over 64 is (base + w step) over 64, in whole numbers
  // below 2^24 and so exact in float either way.
  F first[C][S], step[C][S], base[C][S], length[S];
  for (int s = 0; s < S; ++s) {
    length[s] = F{};
    for (int c = 0; c < C; ++c) {
      first[c][s] = block_lanes::to_float(value[s][0][c]);
      step[c][s] = block_lanes::to_float(value[s][1][c] - value[s][0][c]);
      base[c][s] = splat(64.0f) * first[c][s] + splat(32.0f);
      length[s] += step[c][s] * step[c][s];
    }
    length[s] = select(length[s] > F{}, splat(64.0f) / select(length[s] > F{}, length[s], splat(1.0f)), F{});
    error[s] = F{};
  }
  const F sixty_fourth = splat(1.0f / 64);
  for (int t = 0; t < kTexels; ++t) {
    F along = F{};
    for (int c = 0; c < C; ++c)
      along += (channels.row[c][t] - per_subset(first[c], subsets, t)) * per_subset(step[c], subsets, t);
    along *= per_subset(length, subsets, t);
    // The weights below and above the projection, and the lower one's index.
    I lower = I{};
    F low_weight = F{}, high_weight = splat(static_cast<float>(weights[1]));
    for (int k = 1; k + 1 < entries; ++k) {
      const I above = along >= splat(static_cast<float>(weights[k]));
      lower = select(above, splat_int(k), lower);
      low_weight = select(above, splat(static_cast<float>(weights[k])), low_weight);
      high_weight = select(above, splat(static_cast<float>(weights[k + 1])), high_weight);
    }
    F low_error = F{}, high_error = F{};
    for (int c = 0; c < C; ++c) {
      const F texel_base = per_subset(base[c], subsets, t), texel_step = per_subset(step[c], subsets, t);
      const F low = block_lanes::to_float(block_lanes::to_int((texel_base + low_weight * texel_step) * sixty_fourth));
      const F high = block_lanes::to_float(block_lanes::to_int((texel_base + high_weight * texel_step) * sixty_fourth));
      const F dl = channels.row[c][t] - low;
      const F dh = channels.row[c][t] - high;
      low_error += dl * dl;
      high_error += dh * dh;
    }
    const I take_high = high_error < low_error;
    index[t] = select(take_high, lower + splat_int(1), lower);
    weight[t] = select(take_high, high_weight, low_weight);
    const F best = select(take_high, high_error, low_error);
    for (int s = 0; s < S; ++s) error[s] += S == 1 ? best : block_lanes::keep_where(subsets.in[s][t], best);
  }
}

// Least-squares endpoints of every subset for the chosen weights; ok[s] is false in the lanes
// whose subset's texels all took the same weight, and there the endpoints stay as they were.
template <int C, int S>
void refit_endpoints(const Channels<C>& channels, const Subsets<S>& subsets, const F (&weight)[kTexels],
                     F (&endpoint)[S][2][C], I (&ok)[S]) {
  for (int s = 0; s < S; ++s) {
    F aa = F{}, ab = F{}, bb = F{}, xa[C] = {}, xb[C] = {};
    for (int t = 0; t < kTexels; ++t) {
      const F b = S == 1 ? weight[t] : block_lanes::keep_where(subsets.in[s][t], weight[t]);
      const F a =
          S == 1 ? splat(64.0f) - weight[t] : block_lanes::keep_where(subsets.in[s][t], splat(64.0f) - weight[t]);
      aa += a * a;
      ab += a * b;
      bb += b * b;
      for (int c = 0; c < C; ++c) {
        xa[c] += a * channels.row[c][t];
        xb[c] += b * channels.row[c][t];
      }
    }
    const D aa_d = block_lanes::to_double(aa), ab_d = block_lanes::to_double(ab), bb_d = block_lanes::to_double(bb);
    const D determinant = aa_d * bb_d - ab_d * ab_d;
    const D zero = D{};
    const I solvable = __builtin_convertvector(determinant != zero, I);
    ok[s] = solvable;
    if (!block_lanes::any(solvable)) continue;
    const D divisor = determinant != zero ? determinant : zero + 1.0;
    for (int c = 0; c < C; ++c) {
      const D xa_d = block_lanes::to_double(xa[c]), xb_d = block_lanes::to_double(xb[c]);
      const D e0 = (bb_d * xa_d - ab_d * xb_d) * 64.0 / divisor;
      const D e1 = (aa_d * xb_d - ab_d * xa_d) * 64.0 / divisor;
      endpoint[s][0][c] = select(solvable, clamp_channel(block_lanes::to_float(e0)), endpoint[s][0][c]);
      endpoint[s][1][c] = select(solvable, clamp_channel(block_lanes::to_float(e1)), endpoint[s][1][c]);
    }
  }
}

template <int C, int S>
void fit_partition(const Channels<C>& channels, const Subsets<S>& subsets, const SubsetStats<C> (&stats)[S],
                   const FitPlan& plan, const F& to_beat, PartitionFit<C, S>& fit) {
  F endpoint[S][2][C];
  principal_endpoints(channels, subsets, stats, endpoint);
  for (int s = 0; s < S; ++s) quantise_endpoints(endpoint[s], plan, fit.code[s], fit.value[s], fit.pbit[s]);
  select_indices(channels, subsets, fit.value, plan.index_bits, fit.index, fit.weight, fit.error);
  // Refinement lowers a fit's error by a fraction; one this far behind will not win. A lane whose
  // pass improves nothing would only repeat that pass, so it stops too.
  I active = fit.total() <= to_beat * splat(kHopeless);
  for (int pass = 0; pass < plan.passes && block_lanes::any(active); ++pass) {
    I ok[S];
    refit_endpoints(channels, subsets, fit.weight, endpoint, ok);
    PartitionFit<C, S> trial = fit;
    I moved = I{};  // lanes where some endpoint code changed
    for (int s = 0; s < S; ++s) {
      I code[2][C], value[2][C], pbit[2];
      quantise_endpoints(endpoint[s], plan, code, value, pbit);
      const I take = ok[s] & (fit.error[s] > F{});
      for (int e = 0; e < 2; ++e) {
        trial.pbit[s][e] = select(take, pbit[e], fit.pbit[s][e]);
        moved |= trial.pbit[s][e] != fit.pbit[s][e];
        for (int c = 0; c < C; ++c) {
          trial.code[s][e][c] = select(take, code[e][c], fit.code[s][e][c]);
          trial.value[s][e][c] = select(take, value[e][c], fit.value[s][e][c]);
          moved |= trial.code[s][e][c] != fit.code[s][e][c];
        }
      }
    }
    // Unchanged codes choose the same indices at the same error, which is no improvement.
    active &= moved;
    if (!block_lanes::any(active)) break;
    select_indices(channels, subsets, trial.value, plan.index_bits, trial.index, trial.weight, trial.error);
    I improved = I{};
    I accepted[S];
    for (int s = 0; s < S; ++s) {
      accepted[s] = active & (trial.error[s] < fit.error[s]);
      improved |= accepted[s];
      fit.error[s] = select(accepted[s], trial.error[s], fit.error[s]);
      for (int e = 0; e < 2; ++e) {
        fit.pbit[s][e] = select(accepted[s], trial.pbit[s][e], fit.pbit[s][e]);
        for (int c = 0; c < C; ++c) {
          fit.code[s][e][c] = select(accepted[s], trial.code[s][e][c], fit.code[s][e][c]);
          fit.value[s][e][c] = select(accepted[s], trial.value[s][e][c], fit.value[s][e][c]);
        }
      }
    }
    for (int t = 0; t < kTexels; ++t) {
      I take = accepted[0];
      for (int s = 1; s < S; ++s) take = select(subsets.in[s][t], accepted[s], take);
      fit.index[t] = select(take, trial.index[t], fit.index[t]);
      fit.weight[t] = select(take, trial.weight[t], fit.weight[t]);
    }
    active = improved;
  }
}

// Puts the anchor texel's index of subset s in the lower half of the palette by swapping ends.
template <int C, int S>
void orient_to_anchor(PartitionFit<C, S>& fit, const Subsets<S>& subsets, int s, int index_bits) {
  const I top = splat_int((1 << index_bits) - 1);
  I anchor_index;
  for (int l = 0; l < kBlockLanes; ++l) anchor_index[l] = fit.index[subsets.anchor[s][l]][l];
  const I flip = anchor_index > (top >> 1);
  if (!block_lanes::any(flip)) return;
  for (int c = 0; c < C; ++c) {
    const I code = fit.code[s][0][c], value = fit.value[s][0][c];
    fit.code[s][0][c] = select(flip, fit.code[s][1][c], code);
    fit.value[s][0][c] = select(flip, fit.value[s][1][c], value);
    fit.code[s][1][c] = select(flip, code, fit.code[s][1][c]);
    fit.value[s][1][c] = select(flip, value, fit.value[s][1][c]);
  }
  const I pbit = fit.pbit[s][0];
  fit.pbit[s][0] = select(flip, fit.pbit[s][1], pbit);
  fit.pbit[s][1] = select(flip, pbit, fit.pbit[s][1]);
  for (int t = 0; t < kTexels; ++t) {
    fit.index[t] = select(flip & subsets.in[s][t], top - fit.index[t], fit.index[t]);
  }
}

// One encoded candidate per lane, in the terms of the block layout.
struct Candidates {
  F error;
  I mode, partition, rotation, index_selection;
  I colour[kMaxSubsets][2][3];
  I alpha[kMaxSubsets][2];
  I pbit[kMaxSubsets][2];
  I index[kTexels];
  I second_index[kTexels];

  Candidates()
      : error(splat(kNoError)),
        mode{},
        partition{},
        rotation{},
        index_selection{},
        colour{},
        alpha{},
        pbit{},
        index{},
        second_index{} {}

  // Takes the other's candidate in the lanes of `take`.
  void take(const I& mask, const Candidates& other) {
    error = select(mask, other.error, error);
    mode = select(mask, other.mode, mode);
    partition = select(mask, other.partition, partition);
    rotation = select(mask, other.rotation, rotation);
    index_selection = select(mask, other.index_selection, index_selection);
    for (int s = 0; s < kMaxSubsets; ++s) {
      for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 3; ++c) colour[s][e][c] = select(mask, other.colour[s][e][c], colour[s][e][c]);
        alpha[s][e] = select(mask, other.alpha[s][e], alpha[s][e]);
        pbit[s][e] = select(mask, other.pbit[s][e], pbit[s][e]);
      }
    }
    for (int t = 0; t < kTexels; ++t) {
      index[t] = select(mask, other.index[t], index[t]);
      second_index[t] = select(mask, other.second_index[t], second_index[t]);
    }
  }
};

void write_block(const Candidates& candidates, int l, uint8_t* out) {
  const int mode = candidates.mode[l], partition = candidates.partition[l];
  const ModeLayout& layout = kModes[mode];
  BlockBitWriter bits(out);
  bits.write(1u << mode, mode + 1);
  bits.write(partition, layout.partition_bits);
  bits.write(candidates.rotation[l], layout.rotation_bits);
  bits.write(candidates.index_selection[l], layout.index_selection_bits);
  for (int c = 0; c < 3; ++c) {
    for (int s = 0; s < layout.subsets; ++s) {
      for (int e = 0; e < 2; ++e) bits.write(candidates.colour[s][e][c][l], layout.colour_bits);
    }
  }
  if (layout.alpha_bits) {
    for (int s = 0; s < layout.subsets; ++s) {
      for (int e = 0; e < 2; ++e) bits.write(candidates.alpha[s][e][l], layout.alpha_bits);
    }
  }
  if (layout.endpoint_pbits) {
    for (int s = 0; s < layout.subsets; ++s) {
      for (int e = 0; e < 2; ++e) bits.write(candidates.pbit[s][e][l], 1);
    }
  }
  if (layout.shared_pbits) {
    for (int s = 0; s < layout.subsets; ++s) bits.write(candidates.pbit[s][0][l], 1);
  }
  for (int t = 0; t < kTexels; ++t) {
    const int subset = subset_of(layout.subsets, partition, t);
    const bool anchor = t == anchor_of(layout.subsets, partition, subset);
    bits.write(candidates.index[t][l], layout.index_bits - (anchor ? 1 : 0));
  }
  if (layout.second_index_bits) {
    for (int t = 0; t < kTexels; ++t)
      bits.write(candidates.second_index[t][l], layout.second_index_bits - (t == 0 ? 1 : 0));
  }
}

// Modes 0, 1, 2, 3, 6 and 7: one index per texel; C is 3 for colour alone, 4 with alpha.
template <int C, int S>
void try_partitioned_mode(const Blocks& blocks, int mode, const I& partition, const Subsets<S>& subsets,
                          const SubsetStats<C> (&stats)[S], int passes, bool opaque, Candidates& best) {
  const ModeLayout& layout = kModes[mode];
  int bits[4] = {};
  for (int c = 0; c < C; ++c) bits[c] = c < 3 ? layout.colour_bits : layout.alpha_bits;
  const FitPlan plan = make_plan(bits,
                                 layout.endpoint_pbits ? FitPlan::kPerEndpoint
                                 : layout.shared_pbits ? FitPlan::kShared
                                                       : FitPlan::kNone,
                                 opaque && layout.alpha_bits > 0, layout.index_bits, passes);
  Channels<C> channels;
  for (int c = 0; c < C; ++c) channels.row[c] = blocks.row[c];

  PartitionFit<C, S> fit;
  fit_partition(channels, subsets, stats, plan, best.error, fit);
  const F error = layout.alpha_bits == 0 ? fit.total() + blocks.opaque_alpha_error : fit.total() + F{};
  const I better = error < best.error;
  if (!block_lanes::any(better)) return;
  for (int s = 0; s < S; ++s) orient_to_anchor(fit, subsets, s, layout.index_bits);
  Candidates candidate;
  candidate.error = error;
  candidate.mode = splat_int(mode);
  candidate.partition = partition;
  const I opaque_alpha = splat_int((1 << layout.alpha_bits) - 1);
  for (int s = 0; s < S; ++s) {
    for (int e = 0; e < 2; ++e) {
      for (int c = 0; c < 3; ++c) candidate.colour[s][e][c] = fit.code[s][e][c];
      candidate.pbit[s][e] = select(fit.pbit[s][e] < I{}, I{}, fit.pbit[s][e]);
      candidate.alpha[s][e] = C == 4 ? fit.code[s][e][C - 1] : opaque_alpha;
    }
  }
  for (int t = 0; t < kTexels; ++t) candidate.index[t] = fit.index[t];
  best.take(better, candidate);
}

// Modes 4 and 5: three channels on one index set, the fourth (chosen by the rotation) on its own.
void try_rotated_mode(const Blocks& blocks, int mode, int rotation, int index_selection, const Bc7Settings& settings,
                      Candidates& best) {
  const ModeLayout& layout = kModes[mode];
  const int scalar_channel = rotation == 0 ? 3 : rotation - 1;
  Channels<3> vector_channels;
  for (int c = 0; c < 3; ++c) vector_channels.row[c] = blocks.row[c == scalar_channel ? 3 : c];
  const Channels<1> scalar_channels{{blocks.row[scalar_channel]}};
  const Subsets<1> subsets = one_subset();
  const int vector_index_bits = index_selection ? layout.second_index_bits : layout.index_bits;
  const int scalar_index_bits = index_selection ? layout.index_bits : layout.second_index_bits;

  const int vector_bits[4] = {layout.colour_bits, layout.colour_bits, layout.colour_bits, 0};
  const int scalar_bits[4] = {layout.alpha_bits, 0, 0, 0};
  const FitPlan vector_plan =
      make_plan(vector_bits, FitPlan::kNone, false, vector_index_bits, settings.refinement_passes[mode]);
  const FitPlan scalar_plan =
      make_plan(scalar_bits, FitPlan::kNone, false, scalar_index_bits, settings.channel_refinement_passes);
  const SubsetStats<3> vector_stats[1] = {stats_of(moments_of(vector_channels), nullptr)};
  PartitionFit<3, 1> vector_fit;
  fit_partition(vector_channels, subsets, vector_stats, vector_plan, best.error, vector_fit);
  if (!block_lanes::any(vector_fit.total() < best.error)) return;
  const SubsetStats<1> scalar_stats[1] = {stats_of(moments_of(scalar_channels), nullptr)};
  PartitionFit<1, 1> scalar_fit;
  fit_partition(scalar_channels, subsets, scalar_stats, scalar_plan, best.error - vector_fit.total(), scalar_fit);
  // A lane whose colour fit alone reaches the best error ends up at or above it here too.
  const F error = vector_fit.total() + scalar_fit.total();
  const I better = error < best.error;
  if (!block_lanes::any(better)) return;
  orient_to_anchor(vector_fit, subsets, 0, vector_index_bits);
  orient_to_anchor(scalar_fit, subsets, 0, scalar_index_bits);

  Candidates candidate;
  candidate.error = error;
  candidate.mode = splat_int(mode);
  candidate.rotation = splat_int(rotation);
  candidate.index_selection = splat_int(index_selection);
  for (int e = 0; e < 2; ++e) {
    for (int c = 0; c < 3; ++c) candidate.colour[0][e][c] = vector_fit.code[0][e][c];
    candidate.alpha[0][e] = scalar_fit.code[0][e][0];
  }
  for (int t = 0; t < kTexels; ++t) {
    (index_selection ? candidate.index : candidate.second_index)[t] = scalar_fit.index[t];
    (index_selection ? candidate.second_index : candidate.index)[t] = vector_fit.index[t];
  }
  best.take(better, candidate);
}

// Squared distance of a subset's texels from its best line, estimated with two power steps.
// The covariance is scaled down by a power of two (exactly) so that the steps cannot overflow.
constexpr float kCovarianceScale = 65536.0f;

template <int C>
F line_residual(const SubsetStats<C>& stats) {
  F covariance[C][C];
  F trace = F{};
  for (int c = 0; c < C; ++c) {
    for (int d = c; d < C; ++d) {
      covariance[c][d] = covariance[d][c] =
          (stats.count * stats.product[c][d] - stats.sum[c] * stats.sum[d]) * splat(1.0f / kCovarianceScale);
    }
    trace += covariance[c][c];
  }
  F start[C];
  for (int c = 0; c < C; ++c) start[c] = covariance[0][c];
  F largest = covariance[0][0];
  for (int d = 1; d < C; ++d) {
    const I bigger = largest < covariance[d][d];
    largest = select(bigger, covariance[d][d], largest);
    for (int c = 0; c < C; ++c) start[c] = select(bigger, covariance[d][c], start[c]);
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
  const I flat = ~(F{} < length);
  const F explained = select(flat, F{}, along / select(flat, splat(1.0f), length));
  return (trace - explained) * splat(kCovarianceScale) / stats.count;
}

constexpr int kTwoSubsetPartitions = 64;

// Each lane's `keep` best two-subset partitions, lowest estimated error first; equal estimates
// keep the lower partition first.
template <int C>
void rank_partitions(const Moments<C>& moments, const SubsetStats<C>& whole, int keep, I* order) {
  F score[kTwoSubsetPartitions];
  for (int k = 0; k < keep; ++k) {
    score[k] = splat(__builtin_inff());
    order[k] = I{};
  }
  for (int p = 0; p < kTwoSubsetPartitions; ++p) {
    SubsetStats<C> second{};
    for (int t = 0; t < kTexels; ++t) {
      if (!((kPartitions2[p] >> t) & 1)) continue;
      second.count += splat(1.0f);
      for (int c = 0; c < C; ++c) {
        second.sum[c] += moments.channels.row[c][t];
        for (int d = c; d < C; ++d) second.product[c][d] += moments.product[c][d][t];
      }
    }
    mirror_products(second);
    // Insertion into the sorted best: the partition goes ahead of the first strictly worse one,
    // and from there on every kept one moves down a place.
    F candidate = line_residual(whole - second) + line_residual(second);
    I partition = splat_int(p);
    I ahead = I{};
    for (int k = 0; k < keep; ++k) {
      ahead |= candidate < score[k];
      const F displaced = score[k];
      const I displaced_partition = order[k];
      score[k] = select(ahead, candidate, displaced);
      order[k] = select(ahead, partition, displaced_partition);
      candidate = select(ahead, displaced, candidate);
      partition = select(ahead, displaced_partition, partition);
    }
  }
}

template <int C>
void try_ranked_partitions(const Blocks& blocks, int mode, const Moments<C>& moments, const SubsetStats<C>& whole,
                           const I* order, int count, const Bc7Settings& settings, bool opaque, Candidates& best) {
  for (int k = 0; k < count; ++k) {
    const Subsets<2> subsets = two_subsets(order[k]);
    SubsetStats<C> stats[2];
    subset_stats(moments, subsets, whole, stats);
    try_partitioned_mode<C, 2>(blocks, mode, order[k], subsets, stats, settings.refinement_passes[mode], opaque, best);
  }
}

// Modes 1 and 3 (colour only) and, when alpha is encoded, mode 7.
void try_two_subset_modes(const Blocks& blocks, const Bc7Settings& settings, bool opaque, Candidates& best) {
  I order[kTwoSubsetPartitions];
  const int colour_keep = clamp_int(
      settings.fast_skip_mode_1 > settings.fast_skip_mode_3 ? settings.fast_skip_mode_1 : settings.fast_skip_mode_3, 0,
      kTwoSubsetPartitions);
  if (colour_keep > 0) {
    // Modes 1 and 3 have no alpha: one ranking on colour serves both.
    const Moments<3> moments = moments_of(Channels<3>{{blocks.row[0], blocks.row[1], blocks.row[2]}});
    const SubsetStats<3> whole = stats_of(moments, nullptr);
    rank_partitions(moments, whole, colour_keep, order);
    for (int mode : {1, 3}) {
      const int keep = clamp_int(mode == 1 ? settings.fast_skip_mode_1 : settings.fast_skip_mode_3, 0, colour_keep);
      try_ranked_partitions(blocks, mode, moments, whole, order, keep, settings, opaque, best);
    }
  }
  const int alpha_keep = clamp_int(settings.fast_skip_mode_7, 0, kTwoSubsetPartitions);
  if (!opaque && alpha_keep > 0) {
    const Moments<4> moments = moments_of(Channels<4>{{blocks.row[0], blocks.row[1], blocks.row[2], blocks.row[3]}});
    const SubsetStats<4> whole = stats_of(moments, nullptr);
    rank_partitions(moments, whole, alpha_keep, order);
    try_ranked_partitions(blocks, 7, moments, whole, order, alpha_keep, settings, opaque, best);
  }
}

// Modes 0 and 2: every partition of their three-subset tables.
void try_three_subset_modes(const Blocks& blocks, const Bc7Settings& settings, bool opaque, Candidates& best) {
  const Moments<3> moments = moments_of(Channels<3>{{blocks.row[0], blocks.row[1], blocks.row[2]}});
  const SubsetStats<3> whole = stats_of(moments, nullptr);
  for (int mode : {0, 2}) {
    if (mode == 2 && settings.skip_mode_2) continue;
    const int partitions = 1 << kModes[mode].partition_bits;
    for (int p = 0; p < partitions; ++p) {
      const Subsets<3> subsets = three_subsets(p);
      SubsetStats<3> stats[3];
      subset_stats(moments, subsets, whole, stats);
      try_partitioned_mode<3, 3>(blocks, mode, splat_int(p), subsets, stats, settings.refinement_passes[mode], opaque,
                                 best);
    }
  }
}

template <int C>
void try_mode_6_with(const Blocks& blocks, int passes, bool opaque, Candidates& best) {
  Channels<C> channels;
  for (int c = 0; c < C; ++c) channels.row[c] = blocks.row[c];
  const SubsetStats<C> stats[1] = {stats_of(moments_of(channels), nullptr)};
  try_partitioned_mode<C, 1>(blocks, 6, I{}, one_subset(), stats, passes, opaque, best);
}

void try_mode_6(const Blocks& blocks, int passes, bool opaque, Candidates& best) {
  if (opaque)
    try_mode_6_with<3>(blocks, passes, true, best);
  else
    try_mode_6_with<4>(blocks, passes, false, best);
}

// A block of one colour in mode 6: with both p-bits alike, a channel value of the p-bit's parity
// is an endpoint itself, and any other lies midway between two endpoints, which weight 30 of 64
// reaches exactly. Only a value that needs the other parity at the end of the range (0 with
// p-bit 1, 255 with p-bit 0) is one step off.
void try_solid_mode_6(const Blocks& blocks, bool opaque, Candidates& best) {
  I solid = splat_int(-1);
  for (int c = 0; c < 4; ++c) {
    for (int t = 1; t < kTexels; ++t) solid &= blocks.row[c][t] == blocks.row[c][0];
  }
  if (!block_lanes::any(solid)) return;
  I value[4];
  I has_zero = I{}, has_full = I{};
  for (int c = 0; c < 4; ++c) {
    value[c] = block_lanes::to_int(blocks.row[c][0]);
    has_zero |= value[c] == I{};
    has_full |= value[c] == splat_int(255);
  }
  const I one = splat_int(1);
  const I pbit = opaque ? one : select(has_zero & ~has_full, I{}, one);
  Candidates candidate;
  candidate.mode = splat_int(6);
  candidate.error = F{};
  for (int c = 0; c < 4; ++c) {
    const I other_parity = (value[c] & one) != pbit;
    const I up = select(value[c] + one <= splat_int(255), value[c] + one, value[c] - one);
    const I down = select(value[c] - one >= I{}, value[c] - one, value[c] + one);
    const I high = select(other_parity, up, value[c]);
    const I low = select(other_parity, down, value[c]);
    const int weight = kWeights4[7];
    const I decoded = ((splat_int(64 - weight) * high + splat_int(weight) * low + splat_int(32)) >> 6);
    const I off = decoded - value[c];
    candidate.error += block_lanes::to_float(off * off * splat_int(kTexels));
    if (c < 3) {
      candidate.colour[0][0][c] = high >> 1;
      candidate.colour[0][1][c] = low >> 1;
    } else {
      candidate.alpha[0][0] = high >> 1;
      candidate.alpha[0][1] = low >> 1;
    }
  }
  candidate.pbit[0][0] = candidate.pbit[0][1] = pbit;
  for (int t = 0; t < kTexels; ++t) candidate.index[t] = splat_int(7);
  best.take(solid & (candidate.error < best.error), candidate);
}

void encode_lanes(const uint8_t* texels, uint8_t* out, int count, const Bc7Settings& settings) {
  const bool opaque = settings.channel_count < 4;
  const Blocks blocks = load_blocks(texels, !opaque);
  Candidates best;
  // A lane whose best error is already 0 keeps its candidate: nothing can be strictly better.
  if (settings.mode_group_enabled[3]) try_solid_mode_6(blocks, opaque, best);
  if (settings.mode_group_enabled[3]) try_mode_6(blocks, settings.refinement_passes[6], opaque, best);
  if (settings.mode_group_enabled[1]) try_two_subset_modes(blocks, settings, opaque, best);
  if (settings.mode_group_enabled[2]) {
    for (int rotation = clamp_int(settings.mode_4_5_channel_option, 0, 3); rotation < 4; ++rotation) {
      for (int selection = 0; selection < 2; ++selection)
        try_rotated_mode(blocks, 4, rotation, selection, settings, best);
      try_rotated_mode(blocks, 5, rotation, 0, settings, best);
    }
  }
  if (settings.mode_group_enabled[0]) try_three_subset_modes(blocks, settings, opaque, best);
  // With no group enabled, or none that applies, mode 6 unrefined still gives a valid block.
  if (block_lanes::any(best.error == splat(kNoError))) {
    Candidates fallback;
    try_mode_6(blocks, 0, opaque, fallback);
    best.take(best.error == splat(kNoError), fallback);
  }
  for (int l = 0; l < count; ++l) write_block(best, l, out + kBlockBytes * l);
}

// count blocks of 16 RGBA texels (64 bytes each) into count blocks of 16 bytes, kBlockLanes at a
// time; a last, partial group repeats its last block in the spare lanes.
void encode_bc7_blocks(const uint8_t* texels, int count, uint8_t* out, const Bc7Settings& settings) {
  for (int first = 0; first < count; first += kBlockLanes) {
    const int here = count - first < kBlockLanes ? count - first : kBlockLanes;
    if (here == kBlockLanes) {
      encode_lanes(texels + 64 * first, out + kBlockBytes * first, here, settings);
      continue;
    }
    uint8_t group[64 * kBlockLanes];
    for (int l = 0; l < kBlockLanes; ++l)
      std::memcpy(group + 64 * l, texels + 64 * (first + (l < here ? l : here - 1)), 64);
    encode_lanes(group, out + kBlockBytes * first, here, settings);
  }
}

}  // namespace bc7_encoder
}  // namespace
