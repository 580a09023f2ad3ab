// The built-in hooks on Windows reach the process heap and the debugger output, not the C runtime.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "debugger_output.hpp"
#include "common/pith_runtime.h"

namespace {

using tarvo::test::DebuggerOutputCapture;

TEST(WindowsDefaultAlloc, BlocksComeFromTheProcessHeap) {
  for (int32_t alignment : {1, 16, 4096}) {
    void* p = Pith_Core_Default_Alloc(1000, alignment);
    ASSERT_NE(p, nullptr);
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(p) - 8, sizeof raw);
    // Only a block of this heap passes its check and has a size there.
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, raw)) << alignment;
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, raw), static_cast<SIZE_T>(1000 + 8 + alignment - 1)) << alignment;
    Pith_Core_Default_Free(p);
  }
}

TEST(WindowsDefaultHooks, TextsGoToTheDebuggerOutputAndNotToStandardError) {
  testing::internal::CaptureStderr();
  DebuggerOutputCapture debugger;
  Pith_Core_Default_Log(0, "f.cpp", 1, "PITH ERROR : %s %lld\n", "size", 1234LL);
  EXPECT_EQ(Pith_Core_Default_Assert("slz.cpp", 7, "fn", "x"), 1);
  EXPECT_EQ(debugger.take(), "PITH ERROR : size 1234\nslz.cpp (7) : x\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

using WindowsRuntimeDeathTest = testing::Test;

// A breakpoint with no debugger attached ends the process (wine's or Windows' crash handling).
TEST_F(WindowsRuntimeDeathTest, FailedAssertionEndsTheProcessAtABreakpoint) {
  EXPECT_EXIT(
      PITH_ASSERT(1 + 1 == 3), [](int code) { return static_cast<DWORD>(code) == EXCEPTION_BREAKPOINT; }, "");
}

}  // namespace
