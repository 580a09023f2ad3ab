#pragma once

#include <cstdint>
#include <string>

namespace tarvo::gui {

enum class EventKind : std::uint8_t {
  window_close_requested,
  window_closed,
  window_resized,
  window_moved,
  window_focused,
  window_unfocused,
  window_redraw_requested,
  key_pressed,
  key_released,
  text_input,
  mouse_moved,
  mouse_pressed,
  mouse_released,
  mouse_wheel,
  touch,
};

// One input or window event. x/y hold a size, position or wheel delta depending on the kind;
// code holds the platform key code or mouse button.
struct Event {
  EventKind kind = EventKind::window_redraw_requested;
  int x = 0;
  int y = 0;
  int code = 0;
  std::string text;

  friend bool operator==(const Event&, const Event&) = default;
};

// Whether a widget consumed the event (a key typed into a focused field, a click on a button).
enum class EventStatus { ignored, captured };

}  // namespace tarvo::gui
