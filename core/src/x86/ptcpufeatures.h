// What the processor can run: the processor-feature word, detected once per process from CPUID
// leaves 0, 1 and 7, and the instruction-set paths of the codec's kernels. Each kernel is written
// once and compiled for every path (the variant files beside this one); the widest path that the
// processor and its operating system run is chosen once, and every path gives the same bytes.
#pragma once

#include <atomic>
#include <cstdint>

enum : uint32_t {
  PT_CPU_DETECTED = 1u << 0,
  PT_CPU_SSE2 = 1u << 1,
  PT_CPU_SSSE3 = 1u << 2,
  PT_CPU_SSE41 = 1u << 3,
  PT_CPU_SSE42 = 1u << 4,
  PT_CPU_AVX = 1u << 5,
  PT_CPU_BMI1 = 1u << 6,
  PT_CPU_BMI2 = 1u << 7,
  PT_CPU_AVX2 = 1u << 8,  // BMI1, AVX2 and BMI2 together
  PT_CPU_AMD_ZEN = 1u << 9,
  PT_CPU_F16C = 1u << 10,
  PT_CPU_AVX512 = 1u << 11,
  PT_CPU_LEAF7_ECX6 = 1u << 12,
};

// Written once by detection, then only read. Atomic (relaxed) only so that a second detection
// racing the first is not undefined behaviour; it would store the same value.
extern std::atomic<uint32_t> ptCPUFeatures;

inline uint32_t pt_cpu_features() { return ptCPUFeatures.load(std::memory_order_relaxed); }

// The raw CPUID words detection reads, so the bit rules can be tested on made-up processors.
struct ptCPUIDWords {
  uint32_t max_leaf;
  bool vendor_amd;
  uint32_t leaf1_eax, leaf1_ecx, leaf1_edx;
  uint32_t leaf7_ebx, leaf7_ecx;  // only meaningful when max_leaf >= 7
};
uint32_t ptCPU_FeaturesFromCPUID(const ptCPUIDWords& words);

extern "C" void ptCPU_DetectFeatures(void);
extern "C" int32_t Pith_Core_InitOnce(void);

// ---- kernel paths --------------------------------------------------------------------------

enum ptCpuPath : int { ptCpuPath_Baseline, ptCpuPath_Avx2 };

inline constexpr ptCpuPath kPtCpuPaths[] = {ptCpuPath_Baseline, ptCpuPath_Avx2};

const char* ptCpuPath_Name(ptCpuPath path);
// The processor has the path's instructions and the operating system keeps their registers.
bool ptCpuPath_Supported(ptCpuPath path);
// The widest supported path, decided at the first call.
ptCpuPath ptCpuPath_Widest();
