#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo::gui {

// Identifies one window for the whole process; drawn before the window exists so that the
// application can keep it in its state from the start.
struct WindowId {
  std::uint64_t value = 0;

  static WindowId unique();
  friend auto operator<=>(const WindowId&, const WindowId&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// 8-bit RGBA pixels, row by row.
struct Icon {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
  friend bool operator==(const Icon&, const Icon&) = default;
};

enum class Position { platform_default, centred };

struct WindowSettings {
  Size size{1024, 768};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  Position position = Position::platform_default;
  std::optional<Icon> icon;
  bool resizable = true;
  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// What a platform dialog needs to attach itself to the window.
struct NativeHandle {
  enum class System { unknown, x11, wayland, windows };
  System system = System::unknown;
  std::uintptr_t window = 0;       // X11 window id or HWND
  void* display = nullptr;         // X11 Display*, when system is x11
  void* toolkit_window = nullptr;  // the SDL_Window*, for SDL's own dialogs
};

}  // namespace tarvo::gui
