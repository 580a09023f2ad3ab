#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <tarvo/parallel.hpp>
#include <thread>
#include <vector>

namespace tarvo::parallel {
namespace {

using namespace std::chrono_literals;

TEST(Pool, OneWorkerRunsEverythingOnTheWaitingThreadSmallestOrderFirst) {
  Pool pool(1);
  std::vector<int> ran;
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  const auto record = [&](int what) {
    return [&, what] {
      ran.push_back(what);
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
    };
  };
  pool.run(5, record(50));
  pool.run(1, record(10));
  pool.run(3, [&] {
    ran.push_back(30);
    pool.run(2, record(20));  // queued by a task, and more urgent than what is left
  });
  pool.run(1, record(11));  // equal orders keep their queueing order
  EXPECT_TRUE(ran.empty()) << "nothing runs before someone waits";
  pool.wait();
  EXPECT_EQ(ran, (std::vector<int>{10, 11, 30, 20, 50}));
  EXPECT_FALSE(elsewhere);
}

TEST(Pool, EveryTaskRunsOnceWhateverTheWorkers) {
  for (unsigned workers : {1u, 2u, 7u}) {
    SCOPED_TRACE(workers);
    std::vector<std::atomic<int>> runs(200);
    {
      Pool pool(workers);
      EXPECT_EQ(pool.workers(), workers);
      // A tree of tasks, each queueing its children, as the import's steps do.
      std::function<void(std::size_t)> visit = [&](std::size_t node) {
        ++runs[node];
        for (std::size_t child : {2 * node + 1, 2 * node + 2})
          if (child < runs.size()) pool.run(child, [&visit, child] { visit(child); });
      };
      pool.run(0, [&] { visit(0); });
      pool.wait_until([&] { return runs[0].load() == 1; });
      pool.wait();
    }
    for (std::size_t node = 0; node < runs.size(); ++node) EXPECT_EQ(runs[node].load(), 1) << node;
  }
  EXPECT_EQ(Pool(0).workers(), processors());
}

// Every bake makes a pool and ends it; an end that waits for good on a thread that was idle would
// leave the bake stuck at its last percent. (Would hang, not fail, if it broke.)
TEST(Pool, ManyPoolsEndTheirThreadsWhetherIdleOrBusy) {
  std::atomic<int> ran{0};
  for (int round = 0; round < 200; ++round) {
    Pool pool(7);
    if (round % 2 == 0) {
      for (int task = 0; task < 20; ++task) pool.run(task, [&] { ++ran; });
      pool.wait();
    }
  }
  EXPECT_EQ(ran.load(), 100 * 20);
}

TEST(OrderedResults, HandsOutResultsInIndexOrderAsALoopWould) {
  constexpr std::size_t kCount = 60;
  const auto make = [](std::size_t i) {
    // Later indices finish first, so order can only come from the hand-out.
    std::this_thread::sleep_for(std::chrono::microseconds((kCount - i) % 7 * 100));
    return std::vector<std::size_t>(i % 5 + 1, i);
  };
  std::vector<std::vector<std::size_t>> expected;
  for (std::size_t i = 0; i < kCount; ++i) expected.push_back(make(i));
  for (unsigned workers : {0u, 1u, 2u, 7u}) {
    SCOPED_TRACE(workers);
    std::optional<Pool> pool;
    if (workers != 0) pool.emplace(workers);
    OrderedResults<std::vector<std::size_t>> results(pool ? &*pool : nullptr, kCount, make);
    std::vector<std::vector<std::size_t>> got;
    for (std::size_t i = 0; i < kCount; ++i) got.push_back(results.next());
    EXPECT_EQ(got, expected);
  }
}

TEST(OrderedResults, DroppedEarlyItSkipsTheMakesNotBegunAndWaitsForTheRest) {
  for (unsigned workers : {1u, 2u, 7u}) {
    SCOPED_TRACE(workers);
    Pool pool(workers);
    std::atomic<std::size_t> made{0};
    std::atomic<std::size_t> running{0};
    {
      OrderedResults<std::size_t> results(&pool, 1000, [&](std::size_t i) {
        ++running;
        std::this_thread::sleep_for(200us);
        ++made;
        --running;
        return i;
      });
      EXPECT_EQ(results.next(), 0u);
      EXPECT_EQ(results.next(), 1u);
    }
    EXPECT_EQ(running.load(), 0u) << "no make outlives the results it fills";
    EXPECT_LE(made.load(), 2 + 4 * std::size_t{workers}) << "only the few made ahead";
  }
}

}  // namespace
}  // namespace tarvo::parallel
