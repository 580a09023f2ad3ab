// The processor-feature word (bit rules on made-up processors, detection on this one) and the
// choice of kernel path that reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "x86/ptcpufeatures.h"

namespace {

constexpr uint32_t kLeaf1EcxAll = (1u << 9) | (1u << 19) | (1u << 20) | (1u << 23) | (1u << 28) | (1u << 29);
constexpr uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr uint32_t kLeaf7Bmi = (1u << 3) | (1u << 5) | (1u << 8);
constexpr uint32_t kAmdFamily17 = (0xFu << 8) | (8u << 20);

TEST(CPUFeatures, BitRulesOnMadeUpProcessors) {
  const struct {
    const char* what;
    ptCPUIDWords words;
    uint32_t expect;
  } cases[] = {
      {"nothing", {0, false, 0, 0, 0, 0, 0}, PT_CPU_DETECTED},
      {"full intel",
       {7, false, 0, kLeaf1EcxAll, kLeaf1EdxSse2, kLeaf7Bmi | (0xC003u << 16), 1u << 6},
       0x1DFF & ~PT_CPU_AMD_ZEN},
      {"no popcnt hides leaf 7",
       {7, false, 0, kLeaf1EcxAll & ~(1u << 23), kLeaf1EdxSse2, kLeaf7Bmi | (0xC003u << 16), 1u << 6},
       0x043F},
      {"no avx hides leaf 7", {7, false, 0, kLeaf1EcxAll & ~(1u << 28), kLeaf1EdxSse2, kLeaf7Bmi, 0}, 0x041F},
      {"max leaf 6 hides leaf 7", {6, false, 0, kLeaf1EcxAll, kLeaf1EdxSse2, kLeaf7Bmi, 0}, 0x043F},
      {"amd zen keeps bit 9", {7, true, kAmdFamily17, kLeaf1EcxAll, kLeaf1EdxSse2, kLeaf7Bmi, 0}, 0x07FF},
      {"amd zen without avx2 drops bit 9",
       {7, true, kAmdFamily17, kLeaf1EcxAll, kLeaf1EdxSse2, (1u << 3) | (1u << 8), 0},
       0x04FF},
      {"amd family 0x16 has no bit 9",
       {7, true, (0xFu << 8) | (7u << 20), kLeaf1EcxAll, kLeaf1EdxSse2, kLeaf7Bmi, 0},
       0x05FF},
  };
  for (const auto& c : cases) EXPECT_EQ(ptCPU_FeaturesFromCPUID(c.words), c.expect) << c.what;
}

bool cpuinfo_has(const std::string& flag) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("flags", 0) == 0) return (line + " ").find(" " + flag + " ") != std::string::npos;
  return false;
}

TEST(CPUFeatures, DetectionRunsOnceAndAgreesWithTheKernel) {
  EXPECT_EQ(Pith_Core_InitOnce(), 1);
  const uint32_t f = pt_cpu_features();
  ASSERT_NE(f & PT_CPU_DETECTED, 0u);
  EXPECT_EQ((f & PT_CPU_SSE2) != 0, cpuinfo_has("sse2"));
  EXPECT_EQ((f & PT_CPU_SSSE3) != 0, cpuinfo_has("ssse3"));
  EXPECT_EQ((f & PT_CPU_SSE41) != 0, cpuinfo_has("sse4_1"));
  EXPECT_EQ((f & PT_CPU_SSE42) != 0, cpuinfo_has("sse4_2"));
  ptCPU_DetectFeatures();  // a second detection changes nothing
  EXPECT_EQ(pt_cpu_features(), f);
}

// The kernel of a path runs only where the processor has its instructions and the kernel keeps
// their registers (Linux lists avx2 only when it saves the wide registers).
TEST(CPUFeatures, KernelPathsFollowTheProcessorAndTheKernel) {
  EXPECT_TRUE(ptCpuPath_Supported(ptCpuPath_Baseline));
  EXPECT_EQ(ptCpuPath_Supported(ptCpuPath_Avx2), cpuinfo_has("avx2"));
  EXPECT_TRUE(ptCpuPath_Supported(ptCpuPath_Widest()));
  for (ptCpuPath path : kPtCpuPaths) {
    if (ptCpuPath_Supported(path)) {
      EXPECT_GE(ptCpuPath_Widest(), path) << ptCpuPath_Name(path);
    }
  }
}

}  // namespace
