/*
 * Maps a processor path to its encoder kernel table, with the baseline table for any path other
 * than AVX2, and keeps the widest supported path's table.
 */
#include "compress/slz_encode_kernels.h"

const slz_encode_kernel_table& slz_encode_kernels_on(ptCpuPath path) {
  switch (path) {
    case ptCpuPath_Avx2:
      return kSlzEncodeKernels_Avx2;
    case ptCpuPath_Baseline:
      break;
  }
  return kSlzEncodeKernels_Baseline;
}

const slz_encode_kernel_table& slz_encode_kernels() {
  // A function-local static, so the widest path is looked up and its table chosen once, on the
  // first call, and reused after.
  static const slz_encode_kernel_table& widest = slz_encode_kernels_on(ptCpuPath_Widest());
  return widest;
}
