// The encoder's kernels that have a build per processor path (x86/): one table of them per path,
// each compiled from the one source in slz_estimate_kernel.h, and the table of the widest
// supported path chosen once.
#pragma once

#include <cstdint>

#include "x86/ptcpufeatures.h"

// The per-symbol sums of the entropy estimate: code-length bits, entropy in 1/8,192 bit (wider
// than 32 bits for long arrays) and the number of present symbols.
struct slz_estimate_terms {
  uint32_t length_bits;
  uint64_t entropy;
  uint32_t present;
};

struct slz_encode_kernel_table {
  // Sums over counts[0, num_counts) that add up to total; `scale` is 2^30 / total and `table` the
  // entropy estimate table.
  void (*estimate_terms)(const uint32_t* counts, int num_counts, uint32_t total, uint32_t scale, const uint32_t* table,
                         slz_estimate_terms* terms);
  // The bits of the list of runs of present and absent symbols over counts[0, num_counts), at
  // most 256 of them.
  uint32_t (*run_list_bits)(const uint32_t* counts, int num_counts);
};

extern const slz_encode_kernel_table kSlzEncodeKernels_Baseline;
extern const slz_encode_kernel_table kSlzEncodeKernels_Avx2;

// The kernels of one path, which must be supported.
const slz_encode_kernel_table& slz_encode_kernels_on(ptCpuPath path);
// The kernels of the widest supported path.
const slz_encode_kernel_table& slz_encode_kernels();
