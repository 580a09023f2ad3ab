#include "window_icon.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <spng.h>

#include "window_fatal.hpp"

namespace tarvo {

namespace {

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Far above any icon; keeps a damaged header from asking for a huge buffer.
constexpr std::uint32_t max_icon_side = 1024;

}  // namespace

std::optional<gui::Icon> decode_window_icon(std::span<const std::uint8_t> png) {
    if (png.size() < png_signature.size() || !std::equal(png_signature.begin(), png_signature.end(), png.begin()))
        return std::nullopt;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) return std::nullopt;
    spng_set_image_limits(ctx.get(), max_icon_side, max_icon_side);
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return std::nullopt;
    spng_ihdr ihdr{};
    std::size_t size = 0;
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
        return std::nullopt;
    gui::Icon icon;
    icon.rgba.resize(size);
    if (spng_decode_image(ctx.get(), icon.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
        return std::nullopt;
    icon.width = static_cast<int>(ihdr.width);
    icon.height = static_cast<int>(ihdr.height);
    return icon;
}

gui::Icon window_icon_or_die(std::span<const std::uint8_t> png) {
    auto icon = decode_window_icon(png);
    if (!icon) fatal("Failed to load icon!");
    return std::move(*icon);
}

}  // namespace tarvo
