// Runtime services every codec file uses: the hook table, the error-report convention,
// assertions and the scratch arena. The codec reaches the operating system
// only through these and, for what the processor can run, x86/ptcpufeatures.h.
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
