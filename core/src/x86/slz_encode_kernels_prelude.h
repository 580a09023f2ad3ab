// Everything the kernel bodies use from outside, included by each variant file before it switches
// its target options, so that no shared inline function is compiled for a wider instruction set.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/ptbits.h"
#include "compress/slz_encode_kernels.h"
