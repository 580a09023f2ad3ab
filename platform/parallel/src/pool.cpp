#include <algorithm>
#include <tarvo/parallel.hpp>

namespace tarvo::parallel {
namespace {

// The heap's order: a later entry sorts below, so the most urgent stands at the front.
struct LessUrgent {
  template <class Queued>
  bool operator()(const Queued& a, const Queued& b) const {
    return a.order != b.order ? a.order > b.order : a.sequence > b.sequence;
  }
};

}  // namespace

unsigned processors() { return std::max(1u, std::thread::hardware_concurrency()); }

Pool::Pool(unsigned workers) : workers_(workers != 0 ? workers : processors()) {
  // The waiting caller is the last worker.
  threads_.reserve(workers_ - 1);
  try {
    for (unsigned i = 1; i < workers_; ++i) threads_.emplace_back([this] { serve(); });
  } catch (...) {
    end_threads();  // those already started, or their destruction would end the program
    throw;
  }
}

Pool::~Pool() {
  wait();
  end_threads();
}

// The threads' end is a flag under the pool's own lock, not a stop token: waiting on a condition
// with a stop token can hang for good in the standard library of the Windows build, in the stop
// callback's removal as the thread is asked to stop.
void Pool::end_threads() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Pool::run(std::uint64_t order, std::move_only_function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({order, next_sequence_++, std::move(task)});
    std::push_heap(queue_.begin(), queue_.end(), LessUrgent{});
    ++unfinished_;
  }
  queued_.notify_one();
  changed_.notify_all();
}

std::move_only_function<void()> Pool::take_next() {
  std::pop_heap(queue_.begin(), queue_.end(), LessUrgent{});
  std::move_only_function<void()> task = std::move(queue_.back().task);
  queue_.pop_back();
  return task;
}

void Pool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // the end: the pool waited for every task before
    std::move_only_function<void()> task = take_next();
    lock.unlock();
    task();
    task = nullptr;  // what the task holds goes before the caller hears that it ended
    lock.lock();
    --unfinished_;
    changed_.notify_all();
  }
}

void Pool::wait_until(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  while (!done()) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    std::move_only_function<void()> task = take_next();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    --unfinished_;
  }
}

void Pool::wait() {
  wait_until([this] { return unfinished_ == 0; });
}

}  // namespace tarvo::parallel
