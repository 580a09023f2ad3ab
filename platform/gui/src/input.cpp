/*
 * Test-side calls append requests under one mutex and wake the runtime. The runtime peeks at the
 * front request, carries it out over several frames, pops it, and publishes each frame's widgets
 * for widgets() to copy.
 */
#include "tarvo/gui/input.hpp"

namespace tarvo::gui {

void InputQueue::click(std::string label, int occurrence) {
  push({Request::Kind::click, std::move(label), occurrence});
}
void InputQueue::type(std::string utf8) { push({Request::Kind::type, std::move(utf8), 0}); }
void InputQueue::press(Key key) { push({Request::Kind::press, {}, static_cast<int>(key)}); }
void InputQueue::request_close() { push({Request::Kind::close, {}, 0}); }

std::vector<WidgetInfo> InputQueue::widgets() const {
  std::lock_guard lock(mutex_);
  return widgets_;
}

bool InputQueue::done() const {
  std::lock_guard lock(mutex_);
  // A request counts until the runtime pops it, so done stays false while the last one is still
  // being carried out.
  return requests_.empty();
}

void InputQueue::attach(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::optional<InputQueue::Request> InputQueue::peek() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  return requests_.front();
}

void InputQueue::pop() {
  std::lock_guard lock(mutex_);
  if (!requests_.empty()) requests_.pop_front();
}

void InputQueue::publish(std::vector<WidgetInfo> widgets) {
  std::lock_guard lock(mutex_);
  widgets_ = std::move(widgets);
}

void InputQueue::push(Request request) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    // The waker is copied under the lock and called after it, so it may call back into the queue
    // without deadlock; requests pushed before attach wake nothing.
    wake = wake_;
  }
  if (wake) wake();
}

}  // namespace tarvo::gui
