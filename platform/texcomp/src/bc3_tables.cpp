/*
 * Builds, per channel width, a table giving each 8-bit value the endpoint code pair whose
 * two-thirds mix (2 e0 + e1 + 1) / 3 decodes nearest to it. Each table is computed by exhaustive
 * search on the first call of solid_pair and cached.
 */
#include "bc3_tables.hpp"

#include <array>
#include <cstdlib>

namespace tarvo::texcomp::bc3 {
namespace {

using PairTable = std::array<SolidPair, 256>;

PairTable build_pairs(int bits) {
  PairTable table{};
  const int codes = 1 << bits;
  auto expand = [bits](int code) { return bits == 5 ? (code << 3) | (code >> 2) : (code << 2) | (code >> 4); };
  for (int value = 0; value < 256; ++value) {
    int best_error = 1 << 30;
    for (int first = 0; first < codes; ++first) {
      for (int second = 0; second < codes; ++second) {
        const int e0 = expand(first), e1 = expand(second);
        const int mixed = (2 * e0 + e1 + 1) / 3;
        // Near endpoints first: decoders that round the mix differently then land close.
        const int error = std::abs(mixed - value) * 1024 + std::abs(e0 - e1);
        // Strict comparison keeps the first pair found among equal errors.
        if (error < best_error) {
          best_error = error;
          table[value] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
        }
      }
    }
  }
  return table;
}

}  // namespace

SolidPair solid_pair(int bits, int value) {
  static const PairTable five = build_pairs(5);
  static const PairTable six = build_pairs(6);
  // Any width other than 5 reads the six-bit table, and value indexes the table directly.
  return (bits == 5 ? five : six)[value];
}

}  // namespace tarvo::texcomp::bc3
