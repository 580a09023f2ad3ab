// Texture import: one PNG into per-level lists of 128x128 block-compressed tiles, each carrying
// 120x120 texels of its level and a 4-texel border repeated from its own edge, so that filtering
// in the game never blends in a neighbouring tile.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tarvo/mega/error.hpp>
#include <tarvo/mega/tiles.hpp>
#include <vector>

#include "window.hpp"

namespace tarvo {

inline constexpr std::uint32_t TILE_CONTENT_SIZE = 120;
inline constexpr std::uint32_t TILE_SIZE = 128;
inline constexpr std::uint32_t TILE_BORDER = 4;
static_assert(TILE_CONTENT_SIZE + 2 * TILE_BORDER == TILE_SIZE);
static_assert(TILE_BYTES == (TILE_SIZE / 4) * (TILE_SIZE / 4) * 16);

// The texture slots, in the order they are always handled.
enum class TextureSlot { diffuse, specular, lightmap, colormask };
inline constexpr std::array<TextureSlot, 4> TEXTURE_SLOTS{TextureSlot::diffuse, TextureSlot::specular,
                                                          TextureSlot::lightmap, TextureSlot::colormask};

// "diffuse", "specular", "lightmap", "colormask": how a slot travels in messages.
std::string_view texture_slot_name(TextureSlot slot);
std::optional<TextureSlot> texture_slot_from_name(std::string_view name);
// The colour mask is stored as opaque BC7, every other slot as BC3.
bool texture_slot_uses_bc7(TextureSlot slot);

// Decodes the PNG at `path`, which must be `width` x `height` texels, and cuts level 0 and each
// halved level after it into tiles, row by row. Sends Progress after every tile when a sender is
// given: tiles made in this call / remaining_work * 100. An image under 120 texels on a side gives
// no level. Every level must be a whole multiple of 120 on both sides, else nothing is made.
Result<std::vector<TileList>> import_texture(std::uint32_t width, std::uint32_t height, std::filesystem::path path,
                                             bool use_bc7, std::uint32_t remaining_work,
                                             std::optional<MessageSender> sender);

}  // namespace tarvo
