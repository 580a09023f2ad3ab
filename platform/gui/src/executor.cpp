/*
 * Detached workers each hold a copy of the shared state, so its mutex, queue and flag outlive the
 * Executor. spawn appends a job and wakes one worker; the destructor sets the stopping flag and
 * wakes them all.
 */
#include "tarvo/gui/executor.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tarvo::gui {

struct Executor::Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::move_only_function<void()>> jobs;
  bool stopping = false;
};

Executor::Executor(std::size_t threads) : shared_(std::make_shared<Shared>()) {
  // hardware_concurrency may report 0, so at least one thread starts.
  const std::size_t count = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < count; ++i) {
    std::thread([shared = shared_] {
      for (;;) {
        std::move_only_function<void()> job;
        {
          std::unique_lock lock(shared->mutex);
          shared->ready.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
          // Stopping is checked before the queue, so workers quit without running anything left in
          // it.
          if (shared->stopping) return;
          job = std::move(shared->jobs.front());
          shared->jobs.pop_front();
        }
        job();
      }
    }).detach();
  }
}

Executor::~Executor() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    // Pending jobs are swapped out under the lock and destroyed only when dropped goes out of
    // scope, after the lock is released.
    dropped.swap(shared_->jobs);
  }
  shared_->ready.notify_all();
}

void Executor::spawn(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
  }
  shared_->ready.notify_one();
}

}  // namespace tarvo::gui
