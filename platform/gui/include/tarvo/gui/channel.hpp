#pragma once
// Multi-producer, single-consumer channels. Unbounded channels never block a sender; bounded ones
// make the sender wait while full, which is how a stream's output pushes back on its producer.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarvo::gui {

namespace detail {

template <class T>
struct ChannelCore {
  explicit ChannelCore(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> items;
  std::size_t capacity;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::function<void()> on_push;  // called outside the lock, from the sending thread

  bool full() const { return capacity != 0 && items.size() >= capacity; }
};

}  // namespace detail

template <class T>
class Receiver;

// A handle that can be copied freely; each copy keeps the channel open for the receiver.
template <class T>
class Sender {
 public:
  Sender(const Sender& other) : core_(other.core_) { attach(); }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when the receiver has gone: the value is dropped. Waits only on a bounded channel
  // that is full.
  bool send(T value) const {
    std::function<void()> notify;
    {
      std::unique_lock lock(core_->mutex);
      core_->writable.wait(lock, [&] { return !core_->receiver_alive || !core_->full(); });
      if (!core_->receiver_alive) return false;
      core_->items.push_back(std::move(value));
      notify = core_->on_push;
    }
    core_->readable.notify_one();
    if (notify) notify();
    return true;
  }

  // Two senders are equal when they feed the same channel.
  friend bool operator==(const Sender& a, const Sender& b) { return a.core_ == b.core_; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t, std::function<void()>);

  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }

  void attach() {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      --core_->senders;
    }
    core_->readable.notify_all();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    core_ = std::move(other.core_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for the next value; empty once every sender has gone and nothing is left.
  std::optional<T> recv() {
    std::unique_lock lock(core_->mutex);
    core_->readable.wait(lock, [&] { return !core_->items.empty() || core_->senders == 0; });
    return take(lock);
  }

  std::optional<T> try_recv() {
    std::unique_lock lock(core_->mutex);
    return take(lock);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t, std::function<void()>);

  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (core_->items.empty()) return std::nullopt;
    T value = std::move(core_->items.front());
    core_->items.pop_front();
    lock.unlock();
    core_->writable.notify_one();
    return value;
  }

  void close() {
    if (!core_) return;
    std::deque<T> dropped;  // destroyed outside the lock: a value may hold a sender of this channel
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->items);
    }
    core_->writable.notify_all();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// capacity 0 makes the channel unbounded; on_push runs after every accepted send.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity, std::function<void()> on_push = {}) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
  core->on_push = std::move(on_push);
  return {Sender<T>(core), Receiver<T>(core)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  return make_channel<T>(0);
}

}  // namespace tarvo::gui
