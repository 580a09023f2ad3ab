// What the built-in hooks ask of the operating system: the process heap, the debugger output and
// a debugger break. pithmalloc_posix.cpp and pithmalloc_windows.cpp each give them for one system.
#pragma once

#include <cstddef>

// A block of `bytes` from the process heap, or null when the heap refuses.
void* pith_host_heap_alloc(size_t bytes);
void pith_host_heap_free(void* raw);
// One text, already formatted, to the debugger (standard error where there is none).
void pith_host_debugger_output(const char* text);
