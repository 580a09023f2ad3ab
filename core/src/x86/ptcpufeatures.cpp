// The processor-feature word, detected once per process from CPUID leaves 0, 1 and 7, and the
// choice among the kernel paths.
#include "x86/ptcpufeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Zero until detection stores a word, so a clear PT_CPU_DETECTED bit means detection has not run.
std::atomic<uint32_t> ptCPUFeatures{0};

namespace {

// Relaxed, so two threads entering Pith_Core_InitOnce together may both detect; both store the
// same word.
std::atomic<bool> g_init_done{false};

constexpr bool bit(uint32_t word, int n) { return ((word >> n) & 1u) != 0; }

// The feature word says what the processor has; 256-bit code also needs the operating system to
// save the wide registers on a switch (OSXSAVE, and XCR0 keeping the SSE and AVX state).
bool os_keeps_avx_state() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // Leaf 1 ECX bit 27 (OSXSAVE) must be set before xgetbv is issued, or that instruction would
  // fault.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !bit(c, 27)) return false;
  uint32_t xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  // Mask 6 is XCR0 bits 1 and 2, the SSE and AVX register state; both must be kept.
  return (xcr0_low & 6u) == 6u;
#else
  return false;
#endif
}

// kPtCpuPaths runs narrowest to widest, so the last supported entry wins; without AVX2, Baseline
// stays.
ptCpuPath widest_supported() {
  ptCpuPath widest = ptCpuPath_Baseline;
  for (ptCpuPath path : kPtCpuPaths)
    if (ptCpuPath_Supported(path)) widest = path;
  return widest;
}

}  // namespace

uint32_t ptCPU_FeaturesFromCPUID(const ptCPUIDWords& w) {
  uint32_t f = 0;
  if (bit(w.leaf1_edx, 26)) f |= PT_CPU_SSE2;
  if (bit(w.leaf1_ecx, 9)) f |= PT_CPU_SSSE3;
  if (bit(w.leaf1_ecx, 19)) f |= PT_CPU_SSE41;
  if (bit(w.leaf1_ecx, 20)) f |= PT_CPU_SSE42;
  if (bit(w.leaf1_ecx, 28)) f |= PT_CPU_AVX;
  if (bit(w.leaf1_ecx, 29)) f |= PT_CPU_F16C;
  const bool popcnt = bit(w.leaf1_ecx, 23);

  const uint32_t base_family = (w.leaf1_eax >> 8) & 0xF;
  const uint32_t ext_family = (w.leaf1_eax >> 20) & 0xFF;
  // Base family 0xF with extended family 8 or more (8 gives family 0x17) sets the Zen bit, checked
  // again below.
  if (w.vendor_amd && base_family == 0xF && ext_family >= 8) f |= PT_CPU_AMD_ZEN;

  // Leaf-7 bits count only when the leaf exists, AVX is set and POPCNT is present; otherwise BMI1,
  // BMI2, AVX2, AVX512 and LEAF7_ECX6 all stay clear.
  if (w.max_leaf >= 7 && (f & PT_CPU_AVX) != 0 && popcnt) {
    if (bit(w.leaf7_ebx, 3)) f |= PT_CPU_BMI1;
    if (bit(w.leaf7_ebx, 8)) f |= PT_CPU_BMI2;
    if (bit(w.leaf7_ebx, 3) && bit(w.leaf7_ebx, 5) && bit(w.leaf7_ebx, 8)) f |= PT_CPU_AVX2;
    if (bit(w.leaf7_ebx, 16) && bit(w.leaf7_ebx, 17) && bit(w.leaf7_ebx, 30) && bit(w.leaf7_ebx, 31))
      f |= PT_CPU_AVX512;
    if (bit(w.leaf7_ecx, 6)) f |= PT_CPU_LEAF7_ECX6;
  }

  constexpr uint32_t kZenNeeds = PT_CPU_SSE2 | PT_CPU_SSSE3 | PT_CPU_SSE41 | PT_CPU_SSE42 | PT_CPU_AVX | PT_CPU_BMI1 |
                                 PT_CPU_BMI2 | PT_CPU_AVX2 | PT_CPU_F16C;
  // A Zen part missing any bit of kZenNeeds loses the Zen bit, so that bit implies the whole set.
  if ((f & PT_CPU_AMD_ZEN) != 0 && (f & kZenNeeds) != kZenNeeds) f &= ~PT_CPU_AMD_ZEN;
  // Set even when every word is zero, so ptCPU_DetectFeatures returns early on every later call.
  return f | PT_CPU_DETECTED;
}

extern "C" void ptCPU_DetectFeatures(void) {
  if ((pt_cpu_features() & PT_CPU_DETECTED) != 0) return;
  ptCPUIDWords w{};
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    w.max_leaf = a;
    // "AuthenticAMD" in EBX, EDX, ECX order.
    w.vendor_amd = b == 0x68747541u && d == 0x69746E65u && c == 0x444D4163u;
  }
  // Leaves above max_leaf are never queried; their words stay zero from the value-initialised
  // struct.
  if (w.max_leaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    w.leaf1_eax = a;
    w.leaf1_ecx = c;
    w.leaf1_edx = d;
  }
  if (w.max_leaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    w.leaf7_ebx = b;
    w.leaf7_ecx = c;
  }
#endif
  ptCPUFeatures.store(ptCPU_FeaturesFromCPUID(w), std::memory_order_relaxed);
}

extern "C" int32_t Pith_Core_InitOnce(void) {
  if (!g_init_done.load(std::memory_order_relaxed)) {
    ptCPU_DetectFeatures();
    g_init_done.store(true, std::memory_order_relaxed);
  }
  return 1;
}

const char* ptCpuPath_Name(ptCpuPath path) {
  switch (path) {
    case ptCpuPath_Avx2:
      return "avx2";
    case ptCpuPath_Baseline:
      break;
  }
  return "baseline";
}

bool ptCpuPath_Supported(ptCpuPath path) {
  switch (path) {
    case ptCpuPath_Avx2:
      ptCPU_DetectFeatures();
      // Detection runs first in case Pith_Core_InitOnce has not; the path also needs the operating
      // system's AVX state support.
      return (pt_cpu_features() & PT_CPU_AVX2) != 0 && os_keeps_avx_state();
    case ptCpuPath_Baseline:
      break;
  }
  return true;
}

ptCpuPath ptCpuPath_Widest() {
  // Decided once, on the first call; static initialisation guards against two first callers.
  static const ptCpuPath widest = widest_supported();
  return widest;
}
