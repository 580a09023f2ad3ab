// Everything the kernel bodies use from outside, included by each variant file before it switches
// its target options, so that no shared inline function is compiled for a wider instruction set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ptbits.h"
#include "compress/slz_encode_kernels.h"
