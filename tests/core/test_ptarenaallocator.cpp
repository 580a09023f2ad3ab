// Bump allocation, reverse-order and out-of-order frees, and the heap fallback.
#include <gtest/gtest.h>

#include <vector>

#include "common/pith_runtime.h"

namespace {

// The 16-aligned buffer makes the arena's first block 16-aligned. A size below sizeof memory makes
// the arena fill early.
struct Arena {
  alignas(16) uint8_t memory[1024];
  ptArenaAllocator arena;
  explicit Arena(int64_t size = sizeof memory, bool fallback = true) { arena.Init(memory, size, fallback); }
};

// Counts the hook traffic so a test can tell arena blocks from heap blocks.
int g_allocs = 0, g_frees = 0;
// These counters let a test tell blocks served by the hook from blocks served by the arena.
void* counting_alloc(int64_t size, int32_t alignment) {
  ++g_allocs;
  return Pith_Core_Default_Alloc(size, alignment);
}
void counting_free(void* p) {
  ++g_frees;
  Pith_Core_Default_Free(p);
}

// The counting hooks are installed before each test and the defaults restored after it, so other
// tests see the default hooks.
class ArenaHooks : public testing::Test {
 protected:
  void SetUp() override {
    g_allocs = g_frees = 0;
    PithCore_Plugins_SetAllocators(counting_alloc, counting_free);
  }
  void TearDown() override { PithCore_Plugins_SetAllocators(nullptr, nullptr); }
};

// Sizes round up to 16: 0 takes nothing, 1 takes 16, and 17 takes 32, so top reaches 48. Reverse
// frees bring top back while high_water keeps 48.
TEST(ArenaAlloc, RoundsToSixteenAndKeepsTheHighWaterMark) {
  Arena a;
  void* zero = a.arena.Alloc(0, 0);
  EXPECT_EQ(zero, a.memory);
  EXPECT_EQ(a.arena.top, a.memory);
  void* one = a.arena.Alloc(1, 0);
  EXPECT_EQ(one, a.memory);
  EXPECT_EQ(a.arena.top, a.memory + 16);
  void* more = a.arena.Alloc(17, 0);
  EXPECT_EQ(more, a.memory + 16);
  EXPECT_EQ(a.arena.top, a.memory + 48);
  a.arena.Free(more, 17);
  a.arena.Free(one, 1);
  EXPECT_EQ(a.arena.top, a.memory);
  EXPECT_EQ(a.arena.high_water, a.memory + 48);
}

// In a 64-byte arena, 64 bytes fit exactly and one more byte fails when fallback is off.
TEST(ArenaAlloc, FullArenaAnswersNullWithoutFallback) {
  Arena a(64, false);
  EXPECT_NE(a.arena.Alloc(64, 0), nullptr);
  EXPECT_EQ(a.arena.Alloc(1, 0), nullptr);
  Arena b(64, true);
  EXPECT_EQ(b.arena.Alloc(65, 1), nullptr);  // noFallback wins over the arena's flag
}

// Two 32-byte blocks fill the 64 bytes, so the third request goes to the hook. Freeing it goes
// back to the hook; the arena frees call no hook.
TEST_F(ArenaHooks, PlainModeFreesInReverseAndSendsHeapBlocksBack) {
  Arena a(64);
  void* A = a.arena.Alloc(32, 0);
  void* B = a.arena.Alloc(32, 0);
  void* heap = a.arena.Alloc(32, 0);  // does not fit: served by the hook
  EXPECT_EQ(g_allocs, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(heap) % 16, 0u);
  a.arena.Free(heap, 32);
  EXPECT_EQ(g_frees, 1);
  a.arena.Free(B, 32);
  a.arena.Free(A, 32);
  EXPECT_EQ(a.arena.top, a.memory);
  EXPECT_EQ(g_frees, 1);
}

// Each headered block adds 16 bytes: 16 becomes 32, 20 becomes 48, and 1 becomes 32, for 112 in
// all. Freeing non-top blocks only marks them, and freeing C then pops C, B and A.
TEST_F(ArenaHooks, HeaderedModeFreesOutOfOrderAndPopsWhenTheTopIsFree) {
  Arena a;
  a.arena.BeginHeadered();
  void* A = a.arena.Alloc(16, 0);
  void* B = a.arena.Alloc(20, 0);
  void* C = a.arena.Alloc(1, 0);
  uint8_t* after_c = a.arena.top;
  EXPECT_EQ(after_c, a.memory + (16 + 16) + (32 + 16) + (16 + 16));
  a.arena.Free(B, 20);
  a.arena.Free(A, 16);
  EXPECT_EQ(a.arena.top, after_c);
  a.arena.Free(C, 1);
  EXPECT_EQ(a.arena.top, a.memory);
  EXPECT_EQ(g_frees, 0);
}

// Popping goes down from the top only while the blocks are free, so freeing C and B stops at A,
// which is still in use.
TEST_F(ArenaHooks, HeaderedModeStopsPoppingAtABlockInUse) {
  Arena a;
  a.arena.BeginHeadered();
  void* A = a.arena.Alloc(16, 0);
  uint8_t* after_a = a.arena.top;
  void* B = a.arena.Alloc(16, 0);
  void* C = a.arena.Alloc(16, 0);
  a.arena.Free(C, 16);
  a.arena.Free(B, 16);
  EXPECT_EQ(a.arena.top, after_a);
  a.arena.Free(A, 16);
  EXPECT_EQ(a.arena.top, a.memory);
}

TEST_F(ArenaHooks, ScopesReleaseInReverseOrderAndUseTheHookWithoutAnArena) {
  Arena a;
  {
    // 40 rounds to 48, so inner starts at memory + 48. Destruction in reverse order returns top to
    // memory.
    ptScopeArenaAlloc outer(&a.arena, 40);
    ptScopeArenaAlloc inner(&a.arena, 8);
    EXPECT_EQ(outer.get(), a.memory);
    EXPECT_EQ(inner.get(), a.memory + 48);
  }
  EXPECT_EQ(a.arena.top, a.memory);
  {
    // With no arena, the scope takes its block from the hook and frees it there on exit.
    ptScopeArenaAlloc heap(nullptr, 100);
    EXPECT_NE(heap.get(), nullptr);
    EXPECT_EQ(g_allocs, 1);
  }
  EXPECT_EQ(g_frees, 1);
}

}  // namespace
