// The four texture slots of a mega texture, and the names they travel by in messages.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tarvo {

// The texture slots, in the order they are always handled.
enum class TextureSlot { diffuse, specular, lightmap, colormask };
inline constexpr std::array<TextureSlot, 4> TEXTURE_SLOTS{TextureSlot::diffuse, TextureSlot::specular,
                                                          TextureSlot::lightmap, TextureSlot::colormask};

// "diffuse", "specular", "lightmap", "colormask": how a slot travels in messages.
std::string_view texture_slot_name(TextureSlot slot);
// Nothing for a text that names no slot exactly.
std::optional<TextureSlot> texture_slot_from_name(std::string_view name);
// The colour mask is stored as opaque BC7, every other slot as BC3.
bool texture_slot_uses_bc7(TextureSlot slot);

}  // namespace tarvo
