// The encoder's kernels for processors with AVX2: the baseline's source in 256-bit registers.
#include "x86/slz_encode_kernels_prelude.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "compress/slz_estimate_kernel.h"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const slz_encode_kernel_table kSlzEncodeKernels_Avx2{slz_estimate::estimate_terms};
