#pragma once
// The part of the runtime that does not depend on the application's types: the window system,
// the renderer and the conversion of platform events.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/gui/detail/node.hpp"
#include "tarvo/gui/event.hpp"
#include "tarvo/gui/settings.hpp"
#include "tarvo/gui/window.hpp"

namespace tarvo::gui::detail {

struct PolledEvent {
  Event event;
  EventStatus status = EventStatus::ignored;
  WindowId window;
};

class Runtime {
 public:
  explicit Runtime(Settings settings);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  std::expected<void, std::string> start();
  std::expected<void, std::string> open_window(WindowId id, const WindowSettings& settings);
  std::optional<NativeHandle> native_handle(WindowId id) const;
  void set_title(const std::string& title);

  // Waits up to timeout_ms for the first event or wake-up, then takes every pending event.
  std::vector<PolledEvent> poll(int timeout_ms);
  // Safe to call from any thread, also after the runtime has gone.
  std::function<void()> waker() const;

  void set_tree(Node root);
  // Draws one frame when one is due; returns the indices of the messages that widgets produced.
  std::vector<int> frame();
  bool frame_due() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::gui::detail
