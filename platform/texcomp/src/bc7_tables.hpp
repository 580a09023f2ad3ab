// The fixed tables of the BC7 format: partition shapes, anchor texels, interpolation weights and
// the layout of each mode.
#pragma once

#include <cstdint>

namespace tarvo::texcomp::bc7 {

struct ModeLayout {
  int subsets;
  int partition_bits;
  int rotation_bits;
  int index_selection_bits;
  int colour_bits;
  int alpha_bits;
  int endpoint_pbits;  // one p-bit per endpoint
  int shared_pbits;    // one p-bit per subset, shared by its two endpoints
  int index_bits;
  int second_index_bits;
};

inline constexpr ModeLayout kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Bit t of entry p is the subset (0 or 1) of texel t in two-subset partition p.
extern const uint16_t kPartitions2[64];
// Subset (0, 1 or 2) of each texel in three-subset partition p.
extern const uint8_t kPartitions3[64][16];
// The texel whose index drops its top bit, for subset 1 of two-subset partitions, and for
// subsets 1 and 2 of three-subset partitions. Subset 0's anchor is always texel 0.
extern const uint8_t kAnchor2[64];
extern const uint8_t kAnchor3Second[64];
extern const uint8_t kAnchor3Third[64];

extern const uint8_t kWeights2[4];
extern const uint8_t kWeights3[8];
extern const uint8_t kWeights4[16];

inline const uint8_t* weights_for(int index_bits) {
  return index_bits == 2 ? kWeights2 : index_bits == 3 ? kWeights3 : kWeights4;
}

inline int subset_of(int subsets, int partition, int texel) {
  if (subsets == 1) return 0;
  if (subsets == 2) return (kPartitions2[partition] >> texel) & 1;
  return kPartitions3[partition][texel];
}

inline int anchor_of(int subsets, int partition, int subset) {
  if (subset == 0) return 0;
  if (subsets == 2) return kAnchor2[partition];
  return subset == 1 ? kAnchor3Second[partition] : kAnchor3Third[partition];
}

// Widens an endpoint of `bits` bits (p-bit included) to 8 bits by repeating its top bits.
inline int expand_bits(int value, int bits) {
  value <<= 8 - bits;
  return value | (value >> bits);
}

inline int interpolate(int e0, int e1, int weight) { return ((64 - weight) * e0 + weight * e1 + 32) >> 6; }

}  // namespace tarvo::texcomp::bc7

namespace tarvo::texcomp::bc7 {

// The nearest code to every 8-bit value for an endpoint channel of `bits` bits, and what that
// code decodes to, packed as code | value << 8 so that one look-up finds both. With p-bits, the
// low half is for p-bit 0 and the high half for p-bit 1; without, only the low half is used.
struct EndpointQuantiser {
  uint32_t entry[256];
};

// with_pbits needs bits < 8.
const EndpointQuantiser& endpoint_quantiser(int bits, bool with_pbits);

}  // namespace tarvo::texcomp::bc7
