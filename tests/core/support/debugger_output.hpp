// What the codec's built-in hooks send to the debugger output: standard error on Linux, the
// system's debugger channel (OutputDebugStringA) on Windows. One file per system gives it.
#pragma once

#include <string>

namespace tarvo::test {

// Collects the debugger output from construction until take(); one at a time.
class DebuggerOutputCapture {
 public:
  DebuggerOutputCapture();
  ~DebuggerOutputCapture();
  DebuggerOutputCapture(const DebuggerOutputCapture&) = delete;
  DebuggerOutputCapture& operator=(const DebuggerOutputCapture&) = delete;

  // Everything sent so far; ends the capture.
  std::string take();

 private:
  bool taken_ = false;
};

// For a death test's child: copies the debugger output to standard error, where the death test
// looks for its text. Nothing to do where the output already is standard error.
void echo_debugger_output_to_stderr();

}  // namespace tarvo::test
