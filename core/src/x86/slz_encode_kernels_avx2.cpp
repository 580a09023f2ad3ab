// The encoder's kernels for processors with AVX2 (and with it BMI1, BMI2 and the population count):
// the baseline's source in 256-bit registers.
#include "x86/slz_encode_kernels_prelude.h"

// The kernel source goes between the target switches; the include sorter must leave it there,
// and the kernel header refuses to be compiled for this path outside them.
#define SLZ_KERNEL_PATH_AVX2
// clang-format off
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
#define SLZ_KERNEL_TARGET_ACTIVE
#include "compress/slz_estimate_kernel.h"
#undef SLZ_KERNEL_TARGET_ACTIVE
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
// clang-format on

const slz_encode_kernel_table kSlzEncodeKernels_Avx2{slz_estimate::estimate_terms, slz_estimate::run_list_bits};
