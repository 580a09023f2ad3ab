/*
 * Picks, for each instruction-set path, which compiled encoder variant compresses a surface, and
 * detects once per process the widest path this CPU runs. The functions ending in `_on` take the
 * path from the caller, the plain ones use the detected widest; both hand the surface to
 * for_each_batch, which passes up to sixteen blocks of texels at a time to the chosen encoder. A
 * path counts as supported when its enum value is no greater than the widest one's.
 */
#include "simd_variants.hpp"
#include "surface_blocks.hpp"
#include "tarvo/texcomp.hpp"
#include "tarvo/texcomp_simd.hpp"

namespace tarvo::texcomp {
namespace {

// There is no AVX2 BC3 encoder, so an AVX2 request gets the baseline one.
simd::Bc3Encoder bc3_encoder_for(SimdPath path) {
  return path == SimdPath::kAvx512 ? simd::kAvx512Bc3 : simd::kBaselineBc3;
}

simd::Bc7Encoder bc7_encoder_for(SimdPath path) {
  switch (path) {
    case SimdPath::kAvx512:
      return simd::kAvx512Bc7;
    case SimdPath::kAvx2:
      return simd::kAvx2Bc7;
    case SimdPath::kBaseline:
      break;
  }
  // Reached by kBaseline and by any value outside the listed paths.
  return simd::kBaselineBc7;
}

SimdPath detect_widest() {
  // Lets the feature queries answer correctly even if this runs during static initialization.
  __builtin_cpu_init();
  // The AVX-512 variant is compiled for all four of these feature sets, so a CPU missing any one
  // of them falls through to the AVX2 check.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq")) {
    return SimdPath::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return SimdPath::kAvx2;
  return SimdPath::kBaseline;
}

}  // namespace

const char* simd_path_name(SimdPath path) {
  switch (path) {
    case SimdPath::kAvx512:
      return "avx512";
    case SimdPath::kAvx2:
      return "avx2";
    case SimdPath::kBaseline:
      break;
  }
  return "baseline";
}

SimdPath widest_simd_path() {
  // A function-local static: detection runs once, on the first call, and later calls only read the
  // stored path.
  static const SimdPath widest = detect_widest();
  return widest;
}

bool simd_path_supported(SimdPath path) { return static_cast<int>(path) <= static_cast<int>(widest_simd_path()); }

void compress_bc3_blocks_on(SimdPath path, const BlockSurface& surface, uint8_t* output) {
  for_each_batch(surface, output, bc3_encoder_for(path));
}

void compress_bc7_blocks_on(SimdPath path, const BlockSurface& surface, uint8_t* output, const Bc7Settings& settings) {
  const auto encode = bc7_encoder_for(path);
  // Capturing settings by reference holds because for_each_batch calls the encoder only before it
  // returns.
  for_each_batch(surface, output, [encode, &settings](const uint8_t* texels, int count, uint8_t* out) {
    encode(texels, count, out, settings);
  });
}

void compress_bc3_blocks(const BlockSurface& surface, uint8_t* output) {
  compress_bc3_blocks_on(widest_simd_path(), surface, output);
}

void compress_bc7_blocks(const BlockSurface& surface, uint8_t* output, const Bc7Settings& settings) {
  compress_bc7_blocks_on(widest_simd_path(), surface, output, settings);
}

}  // namespace tarvo::texcomp
