#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tarvo::gui {

// A pool of worker threads (one per processor unless told otherwise) that runs jobs in the order
// they were spawned. The threads are detached: a job still running when the pool goes away
// finishes on its own, and the pool's queue is dropped.
class Executor {
 public:
  explicit Executor(std::size_t threads = 0);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void spawn(std::move_only_function<void()> job);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tarvo::gui
