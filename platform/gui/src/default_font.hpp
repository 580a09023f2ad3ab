#pragma once

#include <cstdint>
#include <span>

namespace tarvo::gui::detail {

// The toolkit's sans-serif face, built into the library at build time.
std::span<const std::uint8_t> default_font_ttf();

}  // namespace tarvo::gui::detail
