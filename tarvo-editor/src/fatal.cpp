/*
 * Prints the text to standard error, flushes it, then aborts.
 */
#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarvo {

void fatal(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tarvo
