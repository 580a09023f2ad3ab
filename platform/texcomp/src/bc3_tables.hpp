// Endpoint pairs that reproduce a single colour channel value as closely as BC3 allows.
#pragma once

#include <cstdint>

namespace tarvo::texcomp::bc3 {

// Codes of the two endpoints whose two-thirds mix (palette entry 2) is nearest to the value.
struct SolidPair {
  uint8_t first;
  uint8_t second;
};

// bits: 5 (red, blue) or 6 (green); value 0 to 255.
SolidPair solid_pair(int bits, int value);

}  // namespace tarvo::texcomp::bc3
