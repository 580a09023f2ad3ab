#pragma once

namespace tarvo {

// A violated internal assumption: the text goes to standard error and the process ends at once,
// without unwinding and without a message box.
[[noreturn]] void fatal(const char* text);

}  // namespace tarvo
