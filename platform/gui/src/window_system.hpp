#pragma once
// What the runtime needs from a window system: one window with its renderer, its events, a way
// to wake the loop from any thread, and the frame's start and presentation. The runtime itself
// (frame scheduling, fonts, driven input, the frame's widgets) is shared; each system gives one
// implementation (window_system_sdl.cpp, window_system_win32.cpp).

#include <imgui.h>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/gui/event.hpp"
#include "tarvo/gui/window.hpp"

namespace tarvo::gui::detail {

// What the widgets of the last frame held on to; an event is judged captured by it.
struct Captures {
  bool mouse = false;
  bool keyboard = false;
  bool text = false;
};

// Wakes the event loop. A wake-up may come from any thread at any time, also while the window
// system shuts down; once retired it does nothing.
class Waker {
 public:
  void arm(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }
  void wake() {
    std::lock_guard lock(mutex_);
    if (wake_) wake_();
  }
  void retire() { arm(nullptr); }

 private:
  std::mutex mutex_;
  std::function<void()> wake_;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Before the ImGui context exists.
  virtual std::expected<void, std::string> start() = 0;
  // With the ImGui context in place; the window shows once it can be drawn.
  virtual std::expected<void, std::string> open_window(const WindowSettings& settings, const std::string& title) = 0;
  virtual bool window_open() const = 0;
  virtual std::optional<NativeHandle> native_handle() const = 0;
  virtual void set_title(const std::string& title) = 0;

  // Waits up to timeout_ms for the first event or wake-up, then takes what is pending. Events
  // are appended with their status as `captures` judges them; answers whether anything reached
  // the window (so that frames are due).
  virtual bool poll(int timeout_ms, const Captures& captures, std::vector<std::pair<Event, EventStatus>>& out) = 0;
  // Safe to call from any thread, also after the window system has gone.
  std::function<void()> waker() const {
    return [waker = waker_] { waker->wake(); };
  }
  // The platform's close request, as a window manager sends it (for a driven test).
  virtual void post_close_request() = 0;

  virtual void begin_frame() = 0;
  virtual void end_frame(ImDrawData* draw_data) = 0;
  // The font atlas changed: the renderer uploads it again before the next frame.
  virtual void fonts_changed() = 0;

 protected:
  // Each system arms it in start() and retires it before it shuts down.
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
};

std::unique_ptr<WindowSystem> make_window_system();

}  // namespace tarvo::gui::detail
