// Everything the block encoder bodies use from outside, included before a variant file switches
// its target options, so that no shared inline function is compiled for a wider instruction set.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bc3_tables.hpp"
#include "bc7_tables.hpp"
#include "bits.hpp"
#include "simd_variants.hpp"
#include "tarvo/texcomp.hpp"
