/*
 * Unpacks one 16-byte BC7 block into sixteen RGBA texels of four bytes each, reading its fields in
 * stream order through one bit reader. The steps run in order: mode, partition, rotation and index
 * selection, then the endpoints and any p-bits, then the indices. The mode's `kModes` row sets
 * every field width. Endpoints are widened to 8 bits and blended per texel with the weight table
 * that matches each index width.
 */
#include <cstring>
#include <utility>

#include "bc7_tables.hpp"
#include "bits.hpp"
#include "tarvo/texcomp.hpp"

namespace tarvo::texcomp {

void decode_bc7_block(const uint8_t* block, uint8_t* rgba) {
  using namespace bc7;
  BlockBitReader bits(block);
  int mode = 0;
  while (mode < 8 && bits.read(1) == 0) ++mode;
  if (mode == 8) {
    // No mode bit set: the format defines such a block as transparent black.
    std::memset(rgba, 0, 64);
    return;
  }
  const ModeLayout& layout = kModes[mode];
  const int partition = bits.read(layout.partition_bits);
  const int rotation = bits.read(layout.rotation_bits);
  const int index_selection = bits.read(layout.index_selection_bits);

  const int endpoints = layout.subsets * 2;
  // Sized for the most endpoints any mode has: three subsets of two endpoints each.
  int endpoint[6][4];
  for (int channel = 0; channel < 3; ++channel) {
    for (int e = 0; e < endpoints; ++e) endpoint[e][channel] = bits.read(layout.colour_bits);
  }
  for (int e = 0; e < endpoints; ++e) endpoint[e][3] = bits.read(layout.alpha_bits);

  int colour_bits = layout.colour_bits;
  int alpha_bits = layout.alpha_bits;
  if (layout.endpoint_pbits || layout.shared_pbits) {
    int pbit[6];
    if (layout.endpoint_pbits) {
      for (int e = 0; e < endpoints; ++e) pbit[e] = bits.read(1);
    } else {
      for (int s = 0; s < layout.subsets; ++s) pbit[2 * s] = pbit[2 * s + 1] = bits.read(1);
    }
    for (int e = 0; e < endpoints; ++e) {
      for (int channel = 0; channel < 4; ++channel) {
        endpoint[e][channel] = (endpoint[e][channel] << 1) | pbit[e];
      }
    }
    ++colour_bits;
    if (alpha_bits) ++alpha_bits;
  }
  for (int e = 0; e < endpoints; ++e) {
    for (int channel = 0; channel < 3; ++channel) {
      // A 5-bit value 22 becomes 176 after the shift, then 176 | 5 = 181. Code 0 still maps to 0
      // and the top code maps to 255.
      endpoint[e][channel] = expand_bits(endpoint[e][channel], colour_bits);
    }
    endpoint[e][3] = alpha_bits ? expand_bits(endpoint[e][3], alpha_bits) : 255;
  }

  int index[16];
  int second_index[16] = {};
  for (int t = 0; t < 16; ++t) {
    // Each subset's anchor texel is stored with one bit fewer, because its top index bit is
    // implied to be zero.
    const bool anchor = t == anchor_of(layout.subsets, partition, subset_of(layout.subsets, partition, t));
    index[t] = bits.read(layout.index_bits - (anchor ? 1 : 0));
  }
  if (layout.second_index_bits) {
    for (int t = 0; t < 16; ++t) second_index[t] = bits.read(layout.second_index_bits - (t == 0 ? 1 : 0));
  }

  int colour_index_bits = layout.index_bits;
  int alpha_index_bits = layout.second_index_bits ? layout.second_index_bits : layout.index_bits;
  const int* colour_index = index;
  const int* alpha_index = layout.second_index_bits ? second_index : index;
  // With index selection set, the second index set drives colour and the first drives alpha, along
  // with their bit widths.
  if (index_selection) {
    std::swap(colour_index_bits, alpha_index_bits);
    std::swap(colour_index, alpha_index);
  }
  const uint8_t* colour_weights = weights_for(colour_index_bits);
  const uint8_t* alpha_weights = weights_for(alpha_index_bits);

  for (int t = 0; t < 16; ++t) {
    const int s = subset_of(layout.subsets, partition, t);
    const int* e0 = endpoint[2 * s];
    const int* e1 = endpoint[2 * s + 1];
    uint8_t* out = rgba + 4 * t;
    for (int channel = 0; channel < 3; ++channel) {
      out[channel] = static_cast<uint8_t>(interpolate(e0[channel], e1[channel], colour_weights[colour_index[t]]));
    }
    out[3] = static_cast<uint8_t>(interpolate(e0[3], e1[3], alpha_weights[alpha_index[t]]));
    // A rotation of 1, 2 or 3 swaps the decoded alpha with red, green or blue.
    if (rotation) std::swap(out[3], out[rotation - 1]);
  }
}

}  // namespace tarvo::texcomp
