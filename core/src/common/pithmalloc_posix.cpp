// The built-in hooks' system services on Linux: the C heap, standard error in place of a
// debugger's output, and a trap for the debugger break.
#include <cstdio>
#include <cstdlib>

#include "common/pith_runtime.h"
#include "common/pithmalloc_host.h"

void* pith_host_heap_alloc(size_t bytes) { return std::malloc(bytes); }

void pith_host_heap_free(void* raw) { std::free(raw); }

void pith_host_debugger_output(const char* text) { std::fputs(text, stderr); }

// Ends the process with SIGILL when no debugger is attached.
void pith_debug_break() { __builtin_trap(); }
