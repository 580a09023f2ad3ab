#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tarvo/gui/window.hpp"

namespace tarvo {

// The window icon built into the program at build time.
std::span<const std::uint8_t> window_icon_png();

// PNG data to 8-bit RGBA pixels; nothing when the data is not a decodable PNG.
std::optional<gui::Icon> decode_window_icon(std::span<const std::uint8_t> png);

// The icon the window is opened with; a failure to decode it ends the process with
// "Failed to load icon!".
gui::Icon window_icon_or_die(std::span<const std::uint8_t> png);

}  // namespace tarvo
