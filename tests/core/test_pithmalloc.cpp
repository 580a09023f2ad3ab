// Hook table defaults, the error-report convention and the out-of-memory report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/pith_runtime.h"
#include "common/ptbits.h"
#include "debugger_output.hpp"
#include "log_capture.hpp"

namespace {

using tarvo::test::DebuggerOutputCapture;
using tarvo::test::echo_debugger_output_to_stderr;
using tarvo::test::LogCapture;

// The 8 bytes just before the returned pointer must hold the raw heap pointer. The gap from raw to
// p lies between 8 and 8 + alignment - 1, e.g. 8 to 71 for alignment 64.
TEST(DefaultAlloc, AlignsAndKeepsTheRawPointerJustBeforeTheBlock) {
  for (int32_t alignment : {1, 8, 16, 64, 4096}) {
    void* p = Pith_Core_Default_Alloc(100, alignment);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
    void* raw;
    // memcpy rather than a pointer load, since with alignment 1 the slot at p - 8 need not be
    // aligned for a pointer.
    std::memcpy(&raw, static_cast<uint8_t*>(p) - 8, sizeof raw);
    // The raw block must hold the back-pointer and the whole request behind it.
    EXPECT_LE(static_cast<uint8_t*>(raw) + 8, static_cast<uint8_t*>(p));
    EXPECT_LE(static_cast<uint8_t*>(p) - static_cast<uint8_t*>(raw), 8 + alignment - 1);
    // Touching all 100 bytes lets ASan catch a block too short for the request.
    std::memset(p, 0xA5, 100);
    Pith_Core_Default_Free(p);  // ASan reports a wrong heap block here
  }
}

// A negative size, an alignment that is not a power of two, and a size that would overflow once
// the header and padding are added all must yield null.
TEST(DefaultAlloc, RefusesImpossibleRequests) {
  EXPECT_EQ(Pith_Core_Default_Alloc(-1, 16), nullptr);
  EXPECT_EQ(Pith_Core_Default_Alloc(16, 3), nullptr);
  EXPECT_EQ(Pith_Core_Default_Alloc(INT64_MAX, 16), nullptr);
}

// File and line are not part of the written text, and level 2 produces no output at all.
TEST(DefaultLog, WritesLevelsZeroAndOneAndDropsTheRest) {
  DebuggerOutputCapture output;
  Pith_Core_Default_Log(0, "f.cpp", 1, "zero %d\n", 0);
  Pith_Core_Default_Log(1, "f.cpp", 2, "one %s\n", "x");
  Pith_Core_Default_Log(2, "f.cpp", 3, "two\n");
  EXPECT_EQ(output.take(), "zero 0\none x\n");
}

TEST(DefaultLog, CutsLongTextsToTheBuffer) {
  const std::string longer(5000, 'x');
  DebuggerOutputCapture output;
  Pith_Core_Default_Log(0, "f.cpp", 1, "%s", longer.c_str());
  // The format buffer is cut to 4095 characters plus the terminator, whatever the input length.
  EXPECT_EQ(output.take().size(), 4095u);
}

// The function name is not printed. A return of 1 asks the caller to stop.
TEST(DefaultAssert, PrintsFileLineAndConditionAndAsksToStop) {
  DebuggerOutputCapture output;
  EXPECT_EQ(Pith_Core_Default_Assert("slz.cpp", 42, "fn", "a < b"), 1);
  EXPECT_EQ(output.take(), "slz.cpp (42) : a < b\n");
}

// texts(level) filters by level: errors and usage warnings arrive at level 0 and traces at level
// 1, each already formatted with its arguments.
TEST(ErrorReport, GoesToTheLogHookAtLevelZeroWithItsArguments) {
  LogCapture log;
  PITH_ERROR("PITH ERROR : LZ corruption : PithLZ_Decompress failed (%d != %d)\n", 5, 16384);
  PITH_USAGE_WARNING("PITH USAGE WARNING : %s\n", "w");
  PITH_TRACE("QH : %d\n", 3);
  ASSERT_EQ(log.entries().size(), 3u);
  EXPECT_EQ(log.texts(0),
            (std::vector<std::string>{"PITH ERROR : LZ corruption : PithLZ_Decompress failed (5 != 16384)\n",
                                      "PITH USAGE WARNING : w\n"}));
  EXPECT_EQ(log.texts(1), (std::vector<std::string>{"QH : 3\n"}));
}

// Passing null for either hook puts back both defaults, alloc and free.
TEST(Hooks, SettersInstallAndNullRestoresTheDefaults) {
  PithCore_Plugins_SetAllocators([](int64_t, int32_t) -> void* { return nullptr; }, [](void*) {});
  EXPECT_NE(PithCore_Plugins_Get().pfn_alloc, &Pith_Core_Default_Alloc);
  PithCore_Plugins_SetAllocators(nullptr, nullptr);
  EXPECT_EQ(PithCore_Plugins_Get().pfn_alloc, &Pith_Core_Default_Alloc);
  EXPECT_EQ(PithCore_Plugins_Get().pfn_free, &Pith_Core_Default_Free);

  int ran = 0;
  const PithCore_Plugins p = PithCore_Plugins_Get();
  // The default job runner answers 0 and has already run the job by the time it returns.
  EXPECT_EQ(p.pfn_run_job([](void* d) { ++*static_cast<int*>(d); }, &ran), 0u);
  EXPECT_EQ(ran, 1);  // the default runs the job at once on the caller's thread
}

// 0 rounds up to 1 and exact powers stay unchanged. 0x80000001 has no 32-bit power above it, so
// the result wraps to 0.
TEST(RoundUpToPow2, Table) {
  const struct {
    uint32_t n, expect;
  } cases[] = {{0, 1},
               {1, 1},
               {2, 2},
               {3, 4},
               {4, 4},
               {5, 8},
               {0x40000, 0x40000},
               {0x40001, 0x80000},
               {0x80000000u, 0x80000000u},
               {0x80000001u, 0}};
  for (const auto& c : cases) EXPECT_EQ(ptRoundUpToPow2(c.n), c.expect) << c.n;
}

using RuntimeDeathTest = testing::Test;

TEST_F(RuntimeDeathTest, FailedAssertionStopsWithTheDefaultHook) {
  // The default hook writes to the debugger output, so it is echoed to stderr for EXPECT_DEATH to
  // match. The '+' signs are escaped for the regex.
  EXPECT_DEATH(
      {
        echo_debugger_output_to_stderr();
        PITH_ASSERT(1 + 1 == 3);
      },
      "1 \\+ 1 == 3");
}

TEST_F(RuntimeDeathTest, AssertionHookAnsweringZeroLetsTheCallerGoOn) {
  // The assertion hook is reset to the default afterwards so later tests see the stopping
  // behaviour again.
  PithCore_Plugins_SetAssertion([](const char*, int32_t, const char*, const char*) -> int32_t { return 0; });
  PITH_ASSERT(1 + 1 == 3);
  PithCore_Plugins_SetAssertion(nullptr);
  SUCCEED();
}

// The installed allocator always fails, so pith_alloc_or_die must log the requested size and stop
// the process.
TEST_F(RuntimeDeathTest, OutOfMemoryReportsTheSizeAndNeverReturns) {
  EXPECT_DEATH(
      {
        echo_debugger_output_to_stderr();
        PithCore_Plugins_SetAllocators([](int64_t, int32_t) -> void* { return nullptr; }, [](void*) {});
        pith_alloc_or_die(1234, 16);
      },
      "PITH ERROR : Pith_Core_Malloc_Failed ; 1234 bytes");
}

}  // namespace
