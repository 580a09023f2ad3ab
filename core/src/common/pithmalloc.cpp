// The hook table with its built-in defaults, the error-report convention and the
// out-of-memory report.
#include <cstdarg>
#include <cstdio>

#include "common/pith_runtime.h"
#include "common/pithmalloc_host.h"

namespace {

constexpr size_t kLogBufferBytes = 4096;

// Runs the job on the caller's thread and returns handle 0, so default_wait_job has nothing to
// wait for.
uint64_t default_run_job(PithJobFunction* function, void* data) {
  function(data);
  return 0;
}

void default_wait_job(uint64_t) {}

// Null hooks of the table's neighbours; nothing in the system sets them.
void (*g_error_begin)() = nullptr;
void (*g_error_end)() = nullptr;
int64_t (*g_profile_enter)(const char* name, int64_t zero) = nullptr;
void (*g_profile_leave)(int64_t token) = nullptr;

}  // namespace

extern "C" {

// Filled at static initialization, so the hooks work before any setter is called.
PithCore_Plugins g_PithCore_Plugins = {
    Pith_Core_Default_Alloc, Pith_Core_Default_Free, Pith_Core_Default_Assert,
    Pith_Core_Default_Log,   default_run_job,        default_wait_job,
};

void* Pith_Core_Default_Alloc(int64_t size, int32_t alignment) {
  // Rejects negative sizes and alignments that are not a power of two.
  if (size < 0 || alignment <= 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // Room for the 8-byte saved heap pointer plus alignment - 1 bytes of rounding.
  const uint64_t extra = 8 + static_cast<uint64_t>(alignment) - 1;
  // Keeps size + extra from overflowing.
  if (static_cast<uint64_t>(size) > UINT64_MAX / 2 - extra) return nullptr;
  void* raw = pith_host_heap_alloc(static_cast<size_t>(size + extra));
  if (raw == nullptr) return nullptr;
  // With raw at 0x1000 and alignment 16, extra is 23 and 0x1017 rounds down to 0x1010. The heap
  // pointer is saved at 0x1008, which always lies at or above raw because aligned is at least raw
  // + 8.
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + extra) & ~static_cast<uintptr_t>(alignment - 1);
  std::memcpy(reinterpret_cast<void*>(aligned - 8), &raw, sizeof raw);
  return reinterpret_cast<void*>(aligned);
}

void Pith_Core_Default_Free(void* ptr) {
  if (ptr == nullptr) return;
  void* raw;
  // Reads back the pointer that Pith_Core_Default_Alloc saved just below the block, so only its
  // blocks may come here.
  std::memcpy(&raw, static_cast<uint8_t*>(ptr) - 8, sizeof raw);
  pith_host_heap_free(raw);
}

void Pith_Core_Default_Log(int32_t level, const char*, int32_t, const char* format, ...) {
  // Only levels 0 (errors and warnings) and 1 (trace) are printed.
  if (level >= 2) return;
  char text[kLogBufferBytes];
  va_list args;
  va_start(args, format);
  // Text longer than the buffer is cut off by vsnprintf.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  pith_host_debugger_output(text);
}

int32_t Pith_Core_Default_Assert(const char* file, int32_t line, const char*, const char* condition) {
  char text[kLogBufferBytes];
  std::snprintf(text, sizeof text, "%s (%d) : %s\n", file, line, condition);
  pith_host_debugger_output(text);
  // Answering 1 makes PITH_ASSERT call pith_debug_break.
  return 1;
}

PithCore_Plugins PithCore_Plugins_Get(void) { return g_PithCore_Plugins; }

void PithCore_Plugins_SetAllocators(PithCore_AllocFn* alloc, PithCore_FreeFn* free_fn) {
  // A pair only: a block must go back to the allocator it came from.
  const bool custom = alloc != nullptr && free_fn != nullptr;
  // If either argument is null, both hooks go back to the defaults.
  g_PithCore_Plugins.pfn_alloc = custom ? alloc : Pith_Core_Default_Alloc;
  g_PithCore_Plugins.pfn_free = custom ? free_fn : Pith_Core_Default_Free;
}

void PithCore_Plugins_SetAssertion(PithCore_AssertFn* assert_fn) {
  g_PithCore_Plugins.pfn_assert = assert_fn != nullptr ? assert_fn : Pith_Core_Default_Assert;
}

void PithCore_Plugins_SetLogging(PithCore_LogFn* log) {
  g_PithCore_Plugins.pfn_log = log != nullptr ? log : Pith_Core_Default_Log;
}

void PithCore_Plugins_SetJobSystem(PithCore_RunJobFn* run_job, PithCore_WaitJobFn* wait_job) {
  const bool custom = run_job != nullptr && wait_job != nullptr;
  g_PithCore_Plugins.pfn_run_job = custom ? run_job : default_run_job;
  g_PithCore_Plugins.pfn_wait_job = custom ? wait_job : default_wait_job;
}

void Pith_Core_Error_Begin(void) {
  if (g_error_begin != nullptr) g_error_begin();
}

void Pith_Core_Error_End(void) {
  if (g_error_end != nullptr) g_error_end();
}

int32_t Pith_Core_Assert_Failed(const char* file, int32_t line, const char* function, const char* condition) {
  PithCore_AssertFn* hook = g_PithCore_Plugins.pfn_assert;
  // With no hook, the failure is reported as 0 and the assertion goes on.
  return hook != nullptr ? hook(file, line, function, condition) : 0;
}

void Pith_Core_Malloc_Failed(int64_t size) {
  PITH_ERROR("PITH ERROR : Pith_Core_Malloc_Failed ; %lld bytes\n", static_cast<long long>(size));
  Pith_Core_Assert_Failed(__FILE_NAME__, __LINE__, "pith::Pith_Core_Malloc_Failed", "false");
  // Stops whatever the assertion hook answered: the callers cannot go on without the memory.
  pith_debug_break();
}

}  // extern "C"

std::atomic<bool> g_pith_usage_warnings_disabled{false};

void* pith_alloc_or_die(int64_t size, int32_t alignment) {
  // A null allocation hook counts as a failed allocation.
  void* ptr = g_PithCore_Plugins.pfn_alloc != nullptr ? g_PithCore_Plugins.pfn_alloc(size, alignment) : nullptr;
  if (ptr == nullptr) Pith_Core_Malloc_Failed(size);
  return ptr;
}

void pith_free(void* ptr) {
  if (ptr != nullptr && g_PithCore_Plugins.pfn_free != nullptr) g_PithCore_Plugins.pfn_free(ptr);
}

// The token is -1 when there is no profiler hook.
ptProfileScope::ptProfileScope(const char* name) : token(g_profile_enter != nullptr ? g_profile_enter(name, 0) : -1) {}

ptProfileScope::~ptProfileScope() {
  if (g_profile_leave != nullptr) g_profile_leave(token);
}
