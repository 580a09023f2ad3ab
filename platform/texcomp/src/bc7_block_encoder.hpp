// The BC7 block encoder, written once and compiled once per instruction set (see simd_*.cpp).
// Each including file has set its target options before including this; everything here has
// internal linkage so the copies never meet. The hot loops run over all 16 texels of a block with
// a subset mask and in integers wherever the result feeds a choice, so every instruction set
// reaches the same bytes.
//
// Per subset: a principal-axis line through the texels, endpoints at the extreme projections,
// quantised per channel, indices chosen by least squared error, then refinement passes that refit
// the endpoints by least squares to the chosen indices and choose again. Partitioned modes first
// rank every partition by the residual of the best line through each subset.

#include "bc7_tables.hpp"
#include "bits.hpp"
#include "tarvo/texcomp.hpp"

#include <cmath>
#include <cstdint>

namespace {
namespace bc7_encoder {

using namespace tarvo::texcomp;
using namespace tarvo::texcomp::bc7;

constexpr int kTexels = 16;
constexpr int64_t kNoError = INT64_MAX;

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// How an endpoint channel is stored: `bits` bits of code, plus a p-bit as lowest bit when
// `with_pbit`.
struct Quantiser {
    int bits;
    bool with_pbit;
};

// The code nearest to `target` and what it decodes to, for a channel of `bits` bits with the
// given p-bit (or none when pbit < 0).
struct Quantised {
    int code;
    int value;
};

inline Quantised quantise(float target, int bits, int pbit) {
    const int total = pbit < 0 ? bits : bits + 1;
    const int max_code = (1 << bits) - 1;
    const float scaled = target * static_cast<float>((1 << total) - 1) / 255.0f;
    int code = pbit < 0 ? static_cast<int>(scaled + 0.5f) : static_cast<int>((scaled - static_cast<float>(pbit)) * 0.5f + 0.5f);
    code = clamp_int(code, 0, max_code);
    Quantised best{code, 0};
    int best_error = 1 << 30;
    // The scaled rounding lands on the nearest code or next to it; look at both neighbours.
    for (int c = clamp_int(code - 1, 0, max_code); c <= clamp_int(code + 1, 0, max_code); ++c) {
        const int stored = pbit < 0 ? c : (c << 1) | pbit;
        const int value = expand_bits(stored, total);
        const float d = static_cast<float>(value) - target;
        const int error = static_cast<int>(d * d * 16.0f);
        if (error < best_error) {
            best_error = error;
            best = {c, value};
        }
    }
    return best;
}

// Texel values, channel-major, as one fit sees them.
template <int C>
struct Rows {
    const int32_t* row[C];
};

template <int C>
struct SubsetFit {
    int code[2][C];
    int pbit[2];  // -1 when the mode has none
    int value[2][C];
    int64_t error = kNoError;
};

struct FitSpec {
    int bits[4];
    enum PbitKind { kNone, kPerEndpoint, kShared } pbits;
    bool pbit_forced_one;  // opaque modes whose alpha must decode to 255
    int index_bits;
    int passes;
};

// Chooses, for each texel in `mask`, the palette entry nearest to it; returns the summed error.
template <int C>
int64_t select_indices(const Rows<C>& rows, uint32_t mask, const int (&value)[2][C], int index_bits, int32_t* index) {
    const int entries = 1 << index_bits;
    const uint8_t* weights = weights_for(index_bits);
    int32_t best_error[kTexels];
    int32_t best_index[kTexels];
    for (int t = 0; t < kTexels; ++t) {
        best_error[t] = INT32_MAX;
        best_index[t] = 0;
    }
    for (int k = 0; k < entries; ++k) {
        int32_t palette[C];
        for (int c = 0; c < C; ++c) palette[c] = interpolate(value[0][c], value[1][c], weights[k]);
        int32_t error[kTexels];
        for (int t = 0; t < kTexels; ++t) error[t] = 0;
        for (int c = 0; c < C; ++c) {
            const int32_t* row = rows.row[c];
            for (int t = 0; t < kTexels; ++t) {
                const int32_t d = row[t] - palette[c];
                error[t] += d * d;
            }
        }
        for (int t = 0; t < kTexels; ++t) {
            const bool better = error[t] < best_error[t];
            best_error[t] = better ? error[t] : best_error[t];
            best_index[t] = better ? k : best_index[t];
        }
    }
    int64_t total = 0;
    for (int t = 0; t < kTexels; ++t) {
        const int32_t in = static_cast<int32_t>((mask >> t) & 1);
        total += best_error[t] * in;
        index[t] = best_index[t];
    }
    return total;
}

template <int C>
void quantise_endpoints(const float (&endpoint)[2][C], const FitSpec& spec, SubsetFit<C>& fit) {
    auto quantise_one = [&](int e, int pbit, float* error) {
        *error = 0;
        for (int c = 0; c < C; ++c) {
            const Quantised q = quantise(endpoint[e][c], spec.bits[c], pbit);
            fit.code[e][c] = q.code;
            fit.value[e][c] = q.value;
            const float d = static_cast<float>(q.value) - endpoint[e][c];
            *error += d * d;
        }
    };
    float error0, error1;
    if (spec.pbits == FitSpec::kNone || spec.pbit_forced_one) {
        const int pbit = spec.pbits == FitSpec::kNone ? -1 : 1;
        for (int e = 0; e < 2; ++e) {
            quantise_one(e, pbit, &error0);
            fit.pbit[e] = pbit;
        }
        return;
    }
    if (spec.pbits == FitSpec::kPerEndpoint) {
        for (int e = 0; e < 2; ++e) {
            quantise_one(e, 1, &error1);
            quantise_one(e, 0, &error0);
            fit.pbit[e] = 0;
            if (error1 < error0) {
                quantise_one(e, 1, &error1);
                fit.pbit[e] = 1;
            }
        }
        return;
    }
    float shared0, shared1;
    quantise_one(0, 1, &error0);
    quantise_one(1, 1, &error1);
    shared1 = error0 + error1;
    quantise_one(0, 0, &error0);
    quantise_one(1, 0, &error1);
    shared0 = error0 + error1;
    fit.pbit[0] = fit.pbit[1] = 0;
    if (shared1 < shared0) {
        quantise_one(0, 1, &error0);
        quantise_one(1, 1, &error1);
        fit.pbit[0] = fit.pbit[1] = 1;
    }
}

// Endpoints on the principal axis of the texels in `mask`, at their extreme projections.
template <int C>
void principal_endpoints(const Rows<C>& rows, uint32_t mask, float (&endpoint)[2][C]) {
    int32_t count = 0;
    int32_t sum[C] = {};
    for (int t = 0; t < kTexels; ++t) count += static_cast<int32_t>((mask >> t) & 1);
    for (int c = 0; c < C; ++c) {
        for (int t = 0; t < kTexels; ++t) sum[c] += rows.row[c][t] * static_cast<int32_t>((mask >> t) & 1);
    }
    float mean[C];
    for (int c = 0; c < C; ++c) mean[c] = static_cast<float>(sum[c]) / static_cast<float>(count);
    // Covariance times count squared, exact in integers.
    float covariance[C][C];
    for (int c = 0; c < C; ++c) {
        for (int d = c; d < C; ++d) {
            int32_t product = 0;
            for (int t = 0; t < kTexels; ++t) {
                product += rows.row[c][t] * rows.row[d][t] * static_cast<int32_t>((mask >> t) & 1);
            }
            const int64_t scaled = static_cast<int64_t>(product) * count - static_cast<int64_t>(sum[c]) * sum[d];
            covariance[c][d] = covariance[d][c] = static_cast<float>(scaled);
        }
    }
    int largest = 0;
    for (int c = 1; c < C; ++c) {
        if (covariance[c][c] > covariance[largest][largest]) largest = c;
    }
    float axis[C];
    for (int c = 0; c < C; ++c) axis[c] = covariance[largest][c];
    for (int iteration = 0; iteration < 4; ++iteration) {
        float next[C];
        float length = 0;
        for (int c = 0; c < C; ++c) {
            next[c] = 0;
            for (int d = 0; d < C; ++d) next[c] += covariance[c][d] * axis[d];
            length = std::fmax(length, std::fabs(next[c]));
        }
        if (length == 0) break;
        for (int c = 0; c < C; ++c) axis[c] = next[c] / length;
    }
    float norm = 0;
    for (int c = 0; c < C; ++c) norm += axis[c] * axis[c];
    if (norm == 0) {
        for (int c = 0; c < C; ++c) endpoint[0][c] = endpoint[1][c] = mean[c];
        return;
    }
    norm = std::sqrt(norm);
    for (int c = 0; c < C; ++c) axis[c] /= norm;
    float low = 1e30f, high = -1e30f;
    for (int t = 0; t < kTexels; ++t) {
        if (!((mask >> t) & 1)) continue;
        float along = 0;
        for (int c = 0; c < C; ++c) along += (static_cast<float>(rows.row[c][t]) - mean[c]) * axis[c];
        low = std::fmin(low, along);
        high = std::fmax(high, along);
    }
    for (int c = 0; c < C; ++c) {
        endpoint[0][c] = std::fmin(255.0f, std::fmax(0.0f, mean[c] + low * axis[c]));
        endpoint[1][c] = std::fmin(255.0f, std::fmax(0.0f, mean[c] + high * axis[c]));
    }
}

// Least-squares endpoints for the given indices; false when every texel took the same weight.
template <int C>
bool refit_endpoints(const Rows<C>& rows, uint32_t mask, const int32_t* index, int index_bits, float (&endpoint)[2][C]) {
    const uint8_t* weights = weights_for(index_bits);
    int32_t aa = 0, ab = 0, bb = 0;
    int32_t weight_of[kTexels];
    for (int t = 0; t < kTexels; ++t) {
        const int32_t in = static_cast<int32_t>((mask >> t) & 1);
        const int32_t w = weights[index[t]] * in;
        const int32_t v = (64 - weights[index[t]]) * in;
        weight_of[t] = w;
        aa += v * v;
        ab += v * w;
        bb += w * w;
    }
    const double determinant = static_cast<double>(aa) * bb - static_cast<double>(ab) * ab;
    if (determinant == 0) return false;
    for (int c = 0; c < C; ++c) {
        int32_t xa = 0, xb = 0;
        for (int t = 0; t < kTexels; ++t) {
            const int32_t in = static_cast<int32_t>((mask >> t) & 1);
            const int32_t w = weight_of[t];
            xa += (64 * in - w) * rows.row[c][t];
            xb += w * rows.row[c][t];
        }
        const double e0 = (static_cast<double>(bb) * xa - static_cast<double>(ab) * xb) * 64.0 / determinant;
        const double e1 = (static_cast<double>(aa) * xb - static_cast<double>(ab) * xa) * 64.0 / determinant;
        endpoint[0][c] = static_cast<float>(e0 < 0 ? 0 : e0 > 255 ? 255 : e0);
        endpoint[1][c] = static_cast<float>(e1 < 0 ? 0 : e1 > 255 ? 255 : e1);
    }
    return true;
}

// Fits one subset; `index` receives the indices of the texels in `mask`.
template <int C>
SubsetFit<C> fit_subset(const Rows<C>& rows, uint32_t mask, const FitSpec& spec, int32_t* index) {
    SubsetFit<C> best;
    float endpoint[2][C];
    principal_endpoints(rows, mask, endpoint);
    quantise_endpoints(endpoint, spec, best);
    best.error = select_indices(rows, mask, best.value, spec.index_bits, index);
    int32_t trial_index[kTexels];
    for (int pass = 0; pass < spec.passes && best.error > 0; ++pass) {
        if (!refit_endpoints(rows, mask, index, spec.index_bits, endpoint)) break;
        SubsetFit<C> trial;
        quantise_endpoints(endpoint, spec, trial);
        trial.error = select_indices(rows, mask, trial.value, spec.index_bits, trial_index);
        if (trial.error >= best.error) break;
        best = trial;
        for (int t = 0; t < kTexels; ++t) index[t] = trial_index[t];
    }
    return best;
}

// Puts the anchor texel's index in the lower half of the palette by swapping the endpoints.
template <int C>
void orient_to_anchor(SubsetFit<C>& fit, uint32_t mask, int anchor, int index_bits, int32_t* index) {
    const int top = (1 << index_bits) - 1;
    if (index[anchor] <= top / 2) return;
    for (int c = 0; c < C; ++c) {
        const int code = fit.code[0][c];
        fit.code[0][c] = fit.code[1][c];
        fit.code[1][c] = code;
        const int value = fit.value[0][c];
        fit.value[0][c] = fit.value[1][c];
        fit.value[1][c] = value;
    }
    const int pbit = fit.pbit[0];
    fit.pbit[0] = fit.pbit[1];
    fit.pbit[1] = pbit;
    for (int t = 0; t < kTexels; ++t) {
        if ((mask >> t) & 1) index[t] = top - index[t];
    }
}

// One encoded candidate, in the terms of the block layout.
struct Candidate {
    int64_t error = kNoError;
    int mode = 0;
    int partition = 0;
    int rotation = 0;
    int index_selection = 0;
    int colour[3][2][3] = {};
    int alpha[2] = {};
    int pbit[3][2] = {};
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
            for (int e = 0; e < 2; ++e) bits.write(candidate.alpha[2 * s + e], layout.alpha_bits);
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
        for (int t = 0; t < kTexels; ++t) bits.write(candidate.second_index[t], layout.second_index_bits - (t == 0 ? 1 : 0));
    }
}

// The block as channel-major rows; alpha is 255 throughout when only colour is encoded.
struct BlockTexels {
    int32_t row[4][kTexels];
    int64_t opaque_alpha_error;  // what a mode without alpha loses on this block's alpha
};

BlockTexels load_block(const uint8_t* texels, bool encode_alpha) {
    BlockTexels block;
    block.opaque_alpha_error = 0;
    for (int t = 0; t < kTexels; ++t) {
        for (int c = 0; c < 3; ++c) block.row[c][t] = texels[4 * t + c];
        block.row[3][t] = encode_alpha ? texels[4 * t + 3] : 255;
        const int d = 255 - block.row[3][t];
        block.opaque_alpha_error += d * d;
    }
    return block;
}

uint32_t subset_mask(int subsets, int partition, int subset) {
    uint32_t mask = 0;
    for (int t = 0; t < kTexels; ++t) {
        if (subset_of(subsets, partition, t) == subset) mask |= 1u << t;
    }
    return mask;
}

// Partitions of a mode ordered by the summed residual of the best line through each subset.
// Estimate over `C` channels; ties keep the lower partition number.
template <int C>
int rank_partitions(const BlockTexels& block, int subsets, int partitions, int keep, uint8_t* order) {
    if (keep > partitions) keep = partitions;
    float score[64];
    for (int p = 0; p < partitions; ++p) {
        float total = 0;
        for (int s = 0; s < subsets; ++s) {
            const uint32_t mask = subset_mask(subsets, p, s);
            int32_t count = 0, sum[C] = {}, product[C][C] = {};
            for (int t = 0; t < kTexels; ++t) {
                const int32_t in = static_cast<int32_t>((mask >> t) & 1);
                count += in;
                for (int c = 0; c < C; ++c) {
                    sum[c] += block.row[c][t] * in;
                    for (int d = c; d < C; ++d) product[c][d] += block.row[c][t] * block.row[d][t] * in;
                }
            }
            if (count < 2) continue;
            float covariance[C][C];
            float trace = 0;
            for (int c = 0; c < C; ++c) {
                for (int d = c; d < C; ++d) {
                    covariance[c][d] = covariance[d][c] = static_cast<float>(
                        static_cast<int64_t>(product[c][d]) * count - static_cast<int64_t>(sum[c]) * sum[d]);
                }
                trace += covariance[c][c];
            }
            if (trace == 0) continue;
            int largest = 0;
            for (int c = 1; c < C; ++c) {
                if (covariance[c][c] > covariance[largest][largest]) largest = c;
            }
            float axis[C];
            for (int c = 0; c < C; ++c) axis[c] = covariance[largest][c];
            float along = 0, norm = 0;
            for (int iteration = 0; iteration < 2; ++iteration) {
                float next[C];
                for (int c = 0; c < C; ++c) {
                    next[c] = 0;
                    for (int d = 0; d < C; ++d) next[c] += covariance[c][d] * axis[d];
                }
                along = 0;
                norm = 0;
                for (int c = 0; c < C; ++c) {
                    along += next[c] * axis[c];
                    norm += axis[c] * axis[c];
                }
                float scale = 0;
                for (int c = 0; c < C; ++c) scale = std::fmax(scale, std::fabs(next[c]));
                if (scale == 0) break;
                for (int c = 0; c < C; ++c) axis[c] = next[c] / scale;
            }
            const float explained = norm > 0 ? along / norm : 0;
            total += (trace - explained) / static_cast<float>(count);
        }
        score[p] = total;
    }
    for (int k = 0; k < keep; ++k) {
        int best = -1;
        for (int p = 0; p < partitions; ++p) {
            bool taken = false;
            for (int j = 0; j < k; ++j) taken |= order[j] == p;
            if (!taken && (best < 0 || score[p] < score[best])) best = p;
        }
        order[k] = static_cast<uint8_t>(best);
    }
    return keep;
}

// Modes 0, 1, 2, 3 and 7: one to three subsets, one index per texel.
template <int C>
void try_partitioned_mode(const BlockTexels& block, int mode, int partition, int passes, bool opaque, Candidate& best) {
    const ModeLayout& layout = kModes[mode];
    FitSpec spec{};
    for (int c = 0; c < C; ++c) spec.bits[c] = c < 3 ? layout.colour_bits : layout.alpha_bits;
    spec.pbits = layout.endpoint_pbits ? FitSpec::kPerEndpoint : layout.shared_pbits ? FitSpec::kShared : FitSpec::kNone;
    spec.pbit_forced_one = opaque && layout.alpha_bits > 0;
    spec.index_bits = layout.index_bits;
    spec.passes = passes;
    Rows<C> rows;
    for (int c = 0; c < C; ++c) rows.row[c] = block.row[c];

    Candidate candidate;
    candidate.mode = mode;
    candidate.partition = partition;
    candidate.error = C == 3 && layout.alpha_bits == 0 ? block.opaque_alpha_error : 0;
    for (int s = 0; s < layout.subsets; ++s) {
        const uint32_t mask = subset_mask(layout.subsets, partition, s);
        int32_t index[kTexels];
        SubsetFit<C> fit = fit_subset(rows, mask, spec, index);
        orient_to_anchor(fit, mask, anchor_of(layout.subsets, partition, s), layout.index_bits, index);
        candidate.error += fit.error;
        if (candidate.error >= best.error) return;
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 3; ++c) candidate.colour[s][e][c] = fit.code[e][c];
            candidate.pbit[s][e] = fit.pbit[e] < 0 ? 0 : fit.pbit[e];
            if (layout.alpha_bits) candidate.alpha[2 * s + e] = C == 4 ? fit.code[e][C - 1] : (1 << layout.alpha_bits) - 1;
        }
        for (int t = 0; t < kTexels; ++t) {
            if ((mask >> t) & 1) candidate.index[t] = index[t];
        }
    }
    best = candidate;
}

// Modes 4 and 5: three channels on one index set, the fourth (chosen by the rotation) on its own.
void try_rotated_mode(const BlockTexels& block, int mode, int rotation, int index_selection, const Bc7Settings& settings,
                      Candidate& best) {
    const ModeLayout& layout = kModes[mode];
    const int scalar_channel = rotation == 0 ? 3 : rotation - 1;
    Rows<3> vector_rows;
    for (int c = 0; c < 3; ++c) vector_rows.row[c] = block.row[c == scalar_channel ? 3 : c];
    Rows<1> scalar_rows{{block.row[scalar_channel]}};
    const int vector_index_bits = index_selection ? layout.second_index_bits : layout.index_bits;
    const int scalar_index_bits = index_selection ? layout.index_bits : layout.second_index_bits;

    FitSpec vector_spec{{layout.colour_bits, layout.colour_bits, layout.colour_bits, 0}, FitSpec::kNone, false,
                        vector_index_bits, settings.refinement_passes[mode]};
    FitSpec scalar_spec{{layout.alpha_bits, 0, 0, 0}, FitSpec::kNone, false, scalar_index_bits,
                        settings.channel_refinement_passes};
    constexpr uint32_t kAll = 0xFFFF;
    int32_t vector_index[kTexels], scalar_index[kTexels];
    SubsetFit<3> vector_fit = fit_subset(vector_rows, kAll, vector_spec, vector_index);
    if (vector_fit.error >= best.error) return;
    SubsetFit<1> scalar_fit = fit_subset(scalar_rows, kAll, scalar_spec, scalar_index);
    if (vector_fit.error + scalar_fit.error >= best.error) return;
    orient_to_anchor(vector_fit, kAll, 0, vector_index_bits, vector_index);
    orient_to_anchor(scalar_fit, kAll, 0, scalar_index_bits, scalar_index);

    Candidate candidate;
    candidate.error = vector_fit.error + scalar_fit.error;
    candidate.mode = mode;
    candidate.rotation = rotation;
    candidate.index_selection = index_selection;
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 3; ++c) candidate.colour[0][e][c] = vector_fit.code[e][c];
        candidate.alpha[e] = scalar_fit.code[e][0];
    }
    for (int t = 0; t < kTexels; ++t) {
        candidate.index[t] = index_selection ? scalar_index[t] : vector_index[t];
        candidate.second_index[t] = index_selection ? vector_index[t] : scalar_index[t];
    }
    best = candidate;
}

template <int C>
void try_two_subset_modes(const BlockTexels& block, const Bc7Settings& settings, Candidate& best) {
    const bool opaque = C == 3;
    struct Entry {
        int mode;
        int keep;
    };
    const Entry entries[3] = {{1, settings.fast_skip_mode_1}, {3, settings.fast_skip_mode_3}, {7, opaque ? 0 : settings.fast_skip_mode_7}};
    int most = 0;
    for (const Entry& entry : entries) most = entry.keep > most ? entry.keep : most;
    if (most <= 0) return;
    // Modes 1 and 3 have no alpha: rank them on colour alone.
    uint8_t colour_order[64], full_order[64];
    const int colour_kept = rank_partitions<3>(block, 2, 64, most, colour_order);
    int full_kept = colour_kept;
    const uint8_t* order7 = colour_order;
    if (!opaque && entries[2].keep > 0) {
        full_kept = rank_partitions<4>(block, 2, 64, entries[2].keep, full_order);
        order7 = full_order;
    }
    for (const Entry& entry : entries) {
        const int kept = entry.mode == 7 ? full_kept : colour_kept;
        const uint8_t* order = entry.mode == 7 ? order7 : colour_order;
        const int count = entry.keep < kept ? entry.keep : kept;
        for (int k = 0; k < count && best.error > 0; ++k) {
            if (entry.mode == 7) try_partitioned_mode<C>(block, 7, order[k], settings.refinement_passes[7], opaque, best);
            else try_partitioned_mode<3>(block, entry.mode, order[k], settings.refinement_passes[entry.mode], opaque, best);
        }
    }
}

void encode_bc7_block(const uint8_t* texels, uint8_t* out, const Bc7Settings& settings) {
    const bool opaque = settings.channel_count < 4;
    const BlockTexels block = load_block(texels, !opaque);
    Candidate best;
    if (settings.mode_group_enabled[3]) {
        if (opaque) try_partitioned_mode<3>(block, 6, 0, settings.refinement_passes[6], true, best);
        else try_partitioned_mode<4>(block, 6, 0, settings.refinement_passes[6], false, best);
    }
    if (settings.mode_group_enabled[1] && best.error > 0) {
        if (opaque) try_two_subset_modes<3>(block, settings, best);
        else try_two_subset_modes<4>(block, settings, best);
    }
    if (settings.mode_group_enabled[2] && best.error > 0) {
        const int first = clamp_int(settings.mode_4_5_channel_option, 0, 3);
        for (int rotation = first; rotation < 4; ++rotation) {
            for (int selection = 0; selection < 2; ++selection) try_rotated_mode(block, 4, rotation, selection, settings, best);
            try_rotated_mode(block, 5, rotation, 0, settings, best);
        }
    }
    if (settings.mode_group_enabled[0] && best.error > 0) {
        for (int partition = 0; partition < 16 && best.error > 0; ++partition) {
            try_partitioned_mode<3>(block, 0, partition, settings.refinement_passes[0], opaque, best);
        }
        for (int partition = 0; partition < 64 && !settings.skip_mode_2 && best.error > 0; ++partition) {
            try_partitioned_mode<3>(block, 2, partition, settings.refinement_passes[2], opaque, best);
        }
    }
    if (best.error == kNoError) {
        // No mode group enabled: mode 6 with no refinement still gives a valid block.
        if (opaque) try_partitioned_mode<3>(block, 6, 0, 0, true, best);
        else try_partitioned_mode<4>(block, 6, 0, 0, false, best);
    }
    write_block(best, out);
}

}  // namespace bc7_encoder
}  // namespace
