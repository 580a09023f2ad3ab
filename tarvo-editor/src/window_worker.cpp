#include "window.hpp"

namespace tarvo {

Subscription subscription(const Editor&) {
  return Subscription::batch({
      Subscription::events(event_filter),
      Subscription::stream(std::string(WORKER_ID), WORKER_OUTPUT_CAPACITY, worker),
  });
}

std::optional<Message> event_filter(const gui::Event& event, gui::EventStatus status, gui::WindowId window) {
  if (status == gui::EventStatus::captured) return std::nullopt;
  return msg::Event{event, window};
}

void worker(gui::Output<Message> output) {
  auto [sender, receiver] = gui::unbounded_channel<Message>();
  if (!output.send(msg::WorkerReady{std::move(sender)})) return;
  // Ends when the runtime drops the output, or once every sender (the editor's included) is gone.
  while (auto message = receiver.recv())
    if (!output.send(std::move(*message))) return;
}

}  // namespace tarvo
