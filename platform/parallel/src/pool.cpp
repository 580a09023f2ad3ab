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
  for (unsigned i = 1; i < workers_; ++i) threads_.emplace_back([this](std::stop_token stop) { serve(stop); });
}

// The threads, the last members, are asked to stop and joined first, as they are destroyed; their
// wait for tasks ends at that request.
Pool::~Pool() { wait(); }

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

void Pool::serve(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (queued_.wait(lock, stop, [this] { return !queue_.empty(); })) {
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
