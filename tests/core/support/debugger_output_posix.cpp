/*
 * On POSIX the debugger output is standard error, so gtest's stderr capture collects it and
 * echoing has nothing to do.
 */
#include <gtest/gtest.h>

#include "debugger_output.hpp"

namespace tarvo::test {

DebuggerOutputCapture::DebuggerOutputCapture() { testing::internal::CaptureStderr(); }

DebuggerOutputCapture::~DebuggerOutputCapture() {
  if (!taken_) take();
}

std::string DebuggerOutputCapture::take() {
  taken_ = true;
  return testing::internal::GetCapturedStderr();
}

void echo_debugger_output_to_stderr() {}

}  // namespace tarvo::test
