// Runtime services every codec file uses: the hook table, the error-report convention,
// assertions, the processor-feature word, the scratch arena and a few memory helpers.
// The codec reaches the operating system only through these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pithlz.h"

// The hook table in force (defaults unless a host installed its own).
extern "C" PithCore_Plugins g_PithCore_Plugins;

// ---- error reporting -------------------------------------------------------------------

extern "C" void Pith_Core_Error_Begin(void);
extern "C" void Pith_Core_Error_End(void);

// The process-wide usage-warning switch: clear at load, never set by the system.
extern std::atomic<bool> g_pith_usage_warnings_disabled;

// One failure report: error-begin, one level-0 log call with the format and its arguments as
// they stand, error-end. The format starts with "PITH ERROR : "; the caller then returns its own
// failure value.
#define PITH_ERROR(...)                                                                                             \
  do {                                                                                                              \
    Pith_Core_Error_Begin();                                                                                        \
    if (g_PithCore_Plugins.pfn_log != nullptr) g_PithCore_Plugins.pfn_log(0, __FILE_NAME__, __LINE__, __VA_ARGS__); \
    Pith_Core_Error_End();                                                                                          \
  } while (0)

// A level-0 "PITH USAGE WARNING : " text, unless usage warnings are switched off.
#define PITH_USAGE_WARNING(...)                                                                                   \
  do {                                                                                                            \
    if (!g_pith_usage_warnings_disabled.load(std::memory_order_relaxed) && g_PithCore_Plugins.pfn_log != nullptr) \
      g_PithCore_Plugins.pfn_log(0, __FILE_NAME__, __LINE__, __VA_ARGS__);                                        \
  } while (0)

// Level-1 trace output (decoder trace level 3 and above).
#define PITH_TRACE(...)                                                                                             \
  do {                                                                                                              \
    if (g_PithCore_Plugins.pfn_log != nullptr) g_PithCore_Plugins.pfn_log(1, __FILE_NAME__, __LINE__, __VA_ARGS__); \
  } while (0)

// ---- assertions ------------------------------------------------------------------------

// Calls the assertion hook; 0 when it is null.
extern "C" int32_t Pith_Core_Assert_Failed(const char* file, int32_t line, const char* function, const char* condition);

// Stops at a debugger breakpoint, which ends the process when no debugger is attached.
[[noreturn]] void pith_debug_break();

// Assertions guard internal assumptions only; nothing a stream contains may reach one.
#define PITH_ASSERT_MSG(cond, text)                                                                           \
  do {                                                                                                        \
    if (!(cond) && Pith_Core_Assert_Failed(__FILE_NAME__, __LINE__, __func__, text) != 0) pith_debug_break(); \
  } while (0)
#define PITH_ASSERT(cond) PITH_ASSERT_MSG(cond, #cond)

// The out-of-memory report. Does not return.
extern "C" [[noreturn]] void Pith_Core_Malloc_Failed(int64_t size);

// Allocation through the hook with the out-of-memory report on failure; never null.
void* pith_alloc_or_die(int64_t size, int32_t alignment);
void pith_free(void* ptr);

// ---- processor features ----------------------------------------------------------------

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

// ---- profiler scope --------------------------------------------------------------------

struct ptProfileScope {
  explicit ptProfileScope(const char* name);
  ~ptProfileScope();
  ptProfileScope(const ptProfileScope&) = delete;
  ptProfileScope& operator=(const ptProfileScope&) = delete;
  int64_t token;
};

// ---- scratch arena ---------------------------------------------------------------------

struct ptArenaAllocator {
  uint8_t* base = nullptr;
  uint8_t* top = nullptr;
  uint8_t* high_water = nullptr;
  int64_t size = 0;
  // When set, blocks allocated at or above it carry a 16-byte trailer {rounded size, freed}
  // and may be freed out of order.
  uint8_t* headered_start = nullptr;
  int32_t heap_fallback = 0;

  // Sets the arena over [base, base + size); base must be 16-byte aligned.
  void Init(void* memory, int64_t bytes, bool fallback);
  // Switches to headered mode from the current top on.
  void BeginHeadered() { headered_start = top; }

  void* Alloc(int64_t bytes, int32_t noFallback);
  void Free(void* ptr, int64_t bytes);
};

// A block that lives for one scope; scopes of one arena must end in reverse order.
class ptScopeArenaAlloc {
 public:
  ptScopeArenaAlloc(ptArenaAllocator* arena, int64_t size);
  ~ptScopeArenaAlloc() { Release(); }
  ptScopeArenaAlloc(const ptScopeArenaAlloc&) = delete;
  ptScopeArenaAlloc& operator=(const ptScopeArenaAlloc&) = delete;

  void* Alloc();
  void Release();
  void* get() const { return m_ptr; }

 private:
  ptArenaAllocator* m_arena;
  void* m_ptr = nullptr;
  int64_t m_size;
};

// ---- small memory helpers --------------------------------------------------------------

inline void ptMemFill(void* dest, uint8_t value, int64_t count) {
  std::memset(dest, value, static_cast<size_t>(count));
}
inline void ptMemClear(void* dest, int64_t count) { std::memset(dest, 0, static_cast<size_t>(count)); }

// Smallest power of two at least n; 1 for 0 and 1.
// 0 when no 32-bit power of two is that large.
inline uint32_t ptRoundUpToPow2(uint32_t n) {
  if (n <= 1) return 1;
  if (n > 0x80000000u) return 0;
  return 1u << (32 - __builtin_clz(n - 1));
}
