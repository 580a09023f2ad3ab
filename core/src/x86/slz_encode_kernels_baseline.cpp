// The encoder's kernels for every x86-64 processor.
#include "compress/slz_estimate_kernel.h"

const slz_encode_kernel_table kSlzEncodeKernels_Baseline{slz_estimate::estimate_terms, slz_estimate::run_list_bits};
