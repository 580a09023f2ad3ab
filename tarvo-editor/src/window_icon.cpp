/*
 * Turns PNG bytes into the window's icon. The data must start with the PNG signature and decode,
 * under a memory cap, to a non-empty image; its pixels are then converted to 8-bit RGBA and copied
 * into a gui::Icon. window_icon_or_die wraps this for start-up and ends in fatal when decoding
 * gives nothing.
 */
#include "window_icon.hpp"

#include <algorithm>
#include <array>

#include "fatal.hpp"
#include "tarvo/image.hpp"

namespace tarvo {

namespace {

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Far above what an icon needs; a damaged header cannot make the decoder reserve more.
constexpr std::size_t icon_memory_limit = std::size_t{16} << 20;

}  // namespace

std::optional<gui::Icon> decode_window_icon(std::span<const std::uint8_t> png) {
  if (png.size() < png_signature.size() || !std::equal(png_signature.begin(), png_signature.end(), png.begin()))
    return std::nullopt;
  auto decoded = image::decode_png(png, icon_memory_limit);
  if (!decoded || decoded->width() == 0 || decoded->height() == 0) return std::nullopt;
  // The region spans the whole image, so the conversion keeps every pixel.
  image::Image rgba = image::rgba8_region(*decoded, 0, 0, decoded->width(), decoded->height());
  auto samples = rgba.samples8();
  return gui::Icon{std::vector<std::uint8_t>(samples.begin(), samples.end()), static_cast<int>(rgba.width()),
                   static_cast<int>(rgba.height())};
}

gui::Icon window_icon_or_die(std::span<const std::uint8_t> png) {
  auto icon = decode_window_icon(png);
  if (!icon) fatal("Failed to load icon!");
  return std::move(*icon);
}

}  // namespace tarvo
