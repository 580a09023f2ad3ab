// The built-in hooks' system services on Windows: the process heap, the debugger output, and a
// breakpoint that ends the process when no debugger is attached.
#include <windows.h>

#include "common/pith_runtime.h"
#include "common/pithmalloc_host.h"

void* pith_host_heap_alloc(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void pith_host_heap_free(void* raw) { HeapFree(GetProcessHeap(), 0, raw); }

void pith_host_debugger_output(const char* text) { OutputDebugStringA(text); }

void pith_debug_break() {
  DebugBreak();
  // A debugger may let the program go on past the breakpoint; the caller cannot.
  __builtin_trap();
}
