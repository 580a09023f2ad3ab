// Work spread over threads: a pool whose threads run the queued task of smallest order first, and
// a way to consume results in index order while they are made ahead. A caller that waits on the
// pool runs queued tasks itself meanwhile, so a pool of n workers starts n - 1 threads of its own,
// and a pool of one worker runs every task on the waiting thread, smallest order first, as a plain
// loop over the same work would.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarvo::parallel {

// One worker per processor: at least 1.
unsigned processors();

class Pool {
 public:
  // 0 workers means one per processor.
  explicit Pool(unsigned workers = 0);
  // Waits for the queued tasks, then ends the pool's threads.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  unsigned workers() const { return workers_; }

  // Queues the task. Of the queued tasks, the one with the smallest order runs first; equal orders
  // run in the order they were queued. A task may queue further tasks; it must not wait on the pool.
  void run(std::uint64_t order, std::move_only_function<void()> task);

  // Returns once `done` holds, running queued tasks meanwhile. `done` is asked with the pool's lock
  // held, after every task that ends, so it must be quick and must not use the pool.
  void wait_until(const std::function<bool()>& done);
  // Returns once every queued task has run.
  void wait();

 private:
  struct Queued {
    std::uint64_t order;
    std::uint64_t sequence;
    std::move_only_function<void()> task;
  };
  // The most urgent queued task; the lock must be held and the queue not empty.
  std::move_only_function<void()> take_next();
  void serve();
  void end_threads();

  unsigned workers_;
  std::mutex mutex_;
  std::condition_variable queued_;   // the pool's threads wait here for tasks and for the end
  std::condition_variable changed_;  // a waiting caller waits here for tasks and for their ends
  std::vector<Queued> queue_;        // a heap, most urgent at the front
  std::uint64_t next_sequence_ = 0;
  std::size_t unfinished_ = 0;  // queued or running
  bool ending_ = false;         // the pool's threads are to return
  std::vector<std::thread> threads_;
};

// Results handed out in index order while later ones are made ahead: next() gives make(0), then
// make(1), and so on. With a pool the makes run on its workers, smallest index first and a few per
// worker ahead of next(); without one, next() makes its result on the calling thread. Dropping it
// skips the makes not yet begun and waits for the pool's tasks to end.
template <class T>
class OrderedResults {
 public:
  OrderedResults(Pool* pool, std::size_t count, std::function<T(std::size_t)> make)
      : pool_(pool), count_(count), make_(std::move(make)), results_(pool ? count : 0), made_(pool ? count : 0) {}
  ~OrderedResults() {
    if (!pool_) return;
    stopped_.store(true, std::memory_order_relaxed);
    pool_->wait();
  }
  OrderedResults(const OrderedResults&) = delete;
  OrderedResults& operator=(const OrderedResults&) = delete;

  // At most `count` times.
  T next() {
    const std::size_t i = next_++;
    if (!pool_) return make_(i);
    queue_up_to(i + kAheadPerWorker * pool_->workers());
    pool_->wait_until([&] { return made_[i].load(std::memory_order_acquire); });
    T result = std::move(*results_[i]);
    results_[i].reset();
    return result;
  }

 private:
  // Enough that no worker waits for a slow consumer, few enough that results do not pile up.
  static constexpr std::size_t kAheadPerWorker = 4;

  void queue_up_to(std::size_t end) {
    for (; queued_ < std::min(end, count_); ++queued_) {
      pool_->run(queued_, [this, i = queued_] {
        if (!stopped_.load(std::memory_order_relaxed)) results_[i].emplace(make_(i));
        made_[i].store(true, std::memory_order_release);
      });
    }
  }

  Pool* pool_;
  std::size_t count_;
  std::function<T(std::size_t)> make_;
  std::vector<std::optional<T>> results_;
  std::vector<std::atomic<bool>> made_;
  std::atomic<bool> stopped_{false};
  std::size_t next_ = 0;
  std::size_t queued_ = 0;
};

}  // namespace tarvo::parallel
